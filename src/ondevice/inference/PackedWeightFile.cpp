#include "ondevice/inference/PackedWeightFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velka::inference {

namespace {

// The file: each matrix's packed bytes at a page-aligned offset, then the table (the source
// identity and one record per matrix), then the footer.
constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'A', 'P', 'W', 'F'};
constexpr uint64_t kAlignment = 4096;
constexpr uint64_t kMaxTableBytes = uint64_t(64) << 20;

struct Footer {
    char magic[8];
    uint32_t version;
    uint32_t entries;
    uint64_t tableOffset;
    uint64_t tableBytes;
    uint64_t fileBytes;
    uint64_t checksum;
    uint64_t reserved[2];
};
static_assert(sizeof(Footer) == 64);

uint64_t fnv1a(const char* data, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= uint8_t(data[i]);
        h *= 0x100000001b3ull;
    }
    return h;
}

template <class T>
void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void putText(std::string& out, const std::string& text)
{
    put(out, uint32_t(text.size()));
    out += text;
}

// Reads fields of the table, never past its end.
class TableReader {
public:
    TableReader(const std::string& data) : m_data(data) {}
    template <class T>
    bool get(T& value)
    {
        if (m_data.size() - m_at < sizeof(T))
            return false;
        std::memcpy(&value, m_data.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    bool getText(std::string& text)
    {
        uint32_t n = 0;
        if (!get(n) || m_data.size() - m_at < n)
            return false;
        text.assign(m_data, m_at, n);
        m_at += n;
        return true;
    }
    bool done() const { return m_at == m_data.size(); }

private:
    const std::string& m_data;
    size_t m_at = 0;
};

// All n bytes at `offset` of the file through pread or pwrite, in as many calls as it takes.
template <class Byte, class Io>
bool transferAt(Io io, int fd, Byte* p, size_t n, uint64_t offset)
{
    while (n > 0) {
        const ssize_t done = io(fd, p, n, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

bool readAt(int fd, void* out, size_t n, uint64_t offset)
{
    return transferAt(::pread, fd, static_cast<char*>(out), n, offset);
}

bool writeAt(int fd, const void* data, size_t n, uint64_t offset)
{
    return transferAt(::pwrite, fd, static_cast<const char*>(data), n, offset);
}

// A mapping of a file's bytes that unmaps when its last user lets go.
std::shared_ptr<void> mapFile(int fd, uint64_t offset, uint64_t bytes, bool writable)
{
    void* p = mmap(nullptr, size_t(bytes), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, off_t(offset));
    if (p == MAP_FAILED)
        return {};
    return std::shared_ptr<void>(p, [bytes](void* q) { munmap(q, size_t(bytes)); });
}

struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

bool validType(uint32_t t)
{
    return t == uint32_t(TensorDType::F32) || t == uint32_t(TensorDType::F16) || t == uint32_t(TensorDType::BF16);
}

} // namespace

PackedWeightFile::PackedWeightFile(QString path, QStringList sources)
    : m_path(std::move(path))
    , m_sources(std::move(sources))
{
    if (openExisting())
        return;
    m_entries.clear();
    // Packed into a new file beside the old one; the rename in commit() replaces it whole. The
    // writer holds a lock on it, so a file nobody holds is what a load that died left behind.
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return;
    removeAbandonedFiles();
    QByteArray pattern = QFile::encodeName(m_path + QStringLiteral(".XXXXXX"));
    m_writeFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_writeFd < 0)
        return;
    m_writePath = QFile::decodeName(pattern);
    if (flock(m_writeFd, LOCK_EX | LOCK_NB) != 0)
        dropWriting();
}

void PackedWeightFile::removeAbandonedFiles() const
{
    const QFileInfo info(m_path);
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files)) {
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            QFile::remove(path);
        ::close(fd);
    }
}

PackedWeightFile::~PackedWeightFile()
{
    dropWriting();
}

void PackedWeightFile::dropWriting()
{
    if (m_writeFd < 0)
        return;
    // Mappings of it stay valid: the matrices packed so far keep their pages.
    ::close(m_writeFd);
    m_writeFd = -1;
    QFile::remove(m_writePath);
}

QString PackedWeightFile::sourceIdentity() const
{
    QString identity = QStringLiteral("layout %1, panels of %2 rows\n").arg(kLayoutVersion).arg(PackedView::kPanelRows);
    for (const QString& source : m_sources) {
        struct stat st{};
        const QString absolute = QFileInfo(source).absoluteFilePath();
        if (::stat(QFile::encodeName(absolute).constData(), &st) != 0)
            return {};
        identity += QStringLiteral("%1\t%2\t%3.%4\n")
                        .arg(absolute)
                        .arg(qint64(st.st_size))
                        .arg(qint64(st.st_mtim.tv_sec))
                        .arg(qint64(st.st_mtim.tv_nsec));
    }
    return identity;
}

bool PackedWeightFile::openExisting()
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ClosedAtEnd closed{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < sizeof(Footer))
        return false;
    const uint64_t size = uint64_t(st.st_size);
    Footer footer{};
    if (!readAt(fd, &footer, sizeof footer, size - sizeof footer))
        return false;
    if (std::memcmp(footer.magic, kMagic, sizeof kMagic) != 0 || footer.version != kLayoutVersion
        || footer.fileBytes != size || footer.tableBytes > kMaxTableBytes || footer.tableOffset > size
        || size - footer.tableOffset != footer.tableBytes + sizeof(Footer))
        return false;
    std::string table(size_t(footer.tableBytes), '\0');
    if (!readAt(fd, table.data(), table.size(), footer.tableOffset) || fnv1a(table.data(), table.size()) != footer.checksum)
        return false;
    TableReader reader(table);
    std::string identity;
    if (!reader.getText(identity) || identity.empty() || identity != sourceIdentity().toStdString())
        return false;
    std::map<std::string, Entry> entries;
    for (uint32_t i = 0; i < footer.entries; ++i) {
        std::string name;
        uint32_t dtype = 0;
        Entry e;
        if (!reader.getText(name) || !reader.get(dtype) || !reader.get(e.rows) || !reader.get(e.cols)
            || !reader.get(e.offset) || !reader.get(e.bytes))
            return false;
        if (!validType(dtype) || e.rows <= 0 || e.cols <= 0)
            return false;
        e.dtype = TensorDType(dtype);
        if (e.bytes != packedBytes(e.dtype, e.rows, e.cols) || e.offset % kAlignment != 0
            || e.offset > footer.tableOffset || footer.tableOffset - e.offset < e.bytes || !entries.emplace(name, e).second)
            return false;
    }
    if (!reader.done())
        return false;
    auto mapping = mapFile(fd, 0, size, false);
    if (!mapping)
        return false;
    m_reading = std::move(mapping);
    m_entries = std::move(entries);
    return true;
}

PackedMatrix PackedWeightFile::matrix(const std::string& name, const TensorView& view, int rows, int cols)
{
    if (m_reading) {
        const auto it = m_entries.find(name);
        if (it != m_entries.end() && it->second.dtype == view.dtype && it->second.rows == rows && it->second.cols == cols)
            return PackedMatrix::packedAt(view.dtype, static_cast<const std::byte*>(m_reading.get()) + it->second.offset,
                                          rows, cols, m_reading);
        // Not the matrix asked for: packed again now, and the file replaced on the next load.
        m_stale = true;
        return PackedMatrix::fromTensor(view, rows, cols);
    }
    const uint64_t bytes = packedBytes(view.dtype, rows, cols);
    if (m_writeFd < 0 || bytes == 0 || m_written.count(name))
        return PackedMatrix::fromTensor(view, rows, cols);
    const uint64_t offset = (m_writeEnd + kAlignment - 1) / kAlignment * kAlignment;
    // Blocks reserved first: writing through a mapping into a file the disk has no room for
    // would fault.
    std::shared_ptr<void> region;
    if (posix_fallocate(m_writeFd, off_t(offset), off_t(bytes)) == 0)
        region = mapFile(m_writeFd, offset, bytes, true);
    if (!region) {
        dropWriting();
        return PackedMatrix::fromTensor(view, rows, cols);
    }
    m_writeEnd = offset + bytes;
    m_written.emplace(name, Entry{view.dtype, rows, cols, offset, bytes});
    void* out = region.get();
    return PackedMatrix::fromTensorInto(view, rows, cols, out, std::move(region));
}

bool PackedWeightFile::commit(Sync sync)
{
    if (m_reading) {
        if (m_stale)
            QFile::remove(m_path);
        return !m_stale;
    }
    if (m_writeFd < 0)
        return false;
    std::string table;
    putText(table, sourceIdentity().toStdString());
    for (const auto& [name, e] : m_written) {
        putText(table, name);
        put(table, uint32_t(e.dtype));
        put(table, e.rows);
        put(table, e.cols);
        put(table, e.offset);
        put(table, e.bytes);
    }
    Footer footer{};
    std::memcpy(footer.magic, kMagic, sizeof kMagic);
    footer.version = kLayoutVersion;
    footer.entries = uint32_t(m_written.size());
    footer.tableOffset = m_writeEnd;
    footer.tableBytes = table.size();
    footer.fileBytes = m_writeEnd + table.size() + sizeof(Footer);
    footer.checksum = fnv1a(table.data(), table.size());
    if (table.size() > kMaxTableBytes || !writeAt(m_writeFd, table.data(), table.size(), m_writeEnd)
        || !writeAt(m_writeFd, &footer, sizeof footer, footer.tableOffset + footer.tableBytes)
        || ftruncate(m_writeFd, off_t(footer.fileBytes)) != 0) {
        dropWriting();
        return false;
    }
    // The matrices' pages reach the disk (and turn clean) before the file takes the cache's name,
    // so a crash never leaves a cache whose footer vouches for pages that were never written.
    // Writing gigabytes back takes a while; the mappings serve the model meanwhile.
    auto finish = [fd = m_writeFd, from = QFile::encodeName(m_writePath), to = QFile::encodeName(m_path)] {
        const bool done = fsync(fd) == 0 && ::rename(from.constData(), to.constData()) == 0;
        if (!done)
            ::unlink(from.constData());
        ::close(fd);
        return done;
    };
    m_writeFd = -1;
    if (sync == Sync::Now)
        return finish();
    std::thread(finish).detach();
    return true;
}

QString PackedWeightFile::cachePathFor(const QString& weightsPath, const QString& kind)
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                               .filePath(QStringLiteral("Velka/PackedWeights"));
    const QByteArray key = QCryptographicHash::hash(QFileInfo(weightsPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    return QDir(folder).filePath(kind + QLatin1Char('-') + QString::fromLatin1(key) + QStringLiteral(".packed"));
}

} // namespace velka::inference
