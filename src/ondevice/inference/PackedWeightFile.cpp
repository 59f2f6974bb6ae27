#include "ondevice/inference/PackedWeightFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace velka::inference {

namespace {

// The file: each matrix's packed bytes at a page-aligned offset, then the table (the source
// identity and one record per matrix), then the footer. A file still being written carries
// another mark, and records how many bytes of matrices are on the disk; it becomes the cache only
// once complete, with the cache's mark.
constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'A', 'P', 'W', 'F'};
constexpr char kUnfinishedMagic[8] = {'V', 'E', 'L', 'K', 'A', 'P', 'W', 'U'};
constexpr uint64_t kAlignment = 4096;
constexpr uint64_t kMaxTableBytes = uint64_t(64) << 20;
// Matrices are written this many bytes at a time, at offsets of the same alignment, so the
// system keeps the file's pages in whole 2 MB blocks it can map as such.
constexpr uint64_t kPieceBytes = uint64_t(4) << 20;
// How often an unfinished file records how far it is on the disk.
constexpr uint64_t kRecordEvery = uint64_t(256) << 20;

struct Footer {
    char magic[8];
    uint32_t version;
    uint32_t entries;
    uint64_t tableOffset;
    uint64_t tableBytes;
    uint64_t fileBytes;
    uint64_t checksum;
    // The file system device of the first source plus one (0: not known), so that a clean-up can
    // tell weights that are gone from a file system that is not mounted.
    uint64_t sourceDevice;
    // Bytes of matrices on the disk: tableOffset once complete.
    uint64_t onDisk;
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

// Writes the buffers `parts` back to back at `offset`, in as many calls as it takes.
bool writeGathered(int fd, std::vector<iovec>& parts, uint64_t offset)
{
    size_t first = 0;
    while (first < parts.size()) {
        const int count = int(std::min<size_t>(parts.size() - first, IOV_MAX));
        const ssize_t done = ::pwritev(fd, parts.data() + first, count, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        offset += uint64_t(done);
        size_t left = size_t(done);
        while (first < parts.size() && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (left > 0) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

// The whole file mapped read-only at a 2 MB boundary, marked for huge pages: where the system keeps
// the file's pages in 2 MB blocks it then maps each block with one entry, so a fresh mapping costs
// a few hundred page faults and first touches instead of hundreds of thousands. Unmapped when its
// last user lets go.
std::shared_ptr<void> mapWhole(int fd, uint64_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const size_t length = size_t(bytes);
    const size_t reservedLength = (length + kHuge + page - 1) / page * page;
    void* reserved = mmap(nullptr, reservedLength, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return {};
    const auto from = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t start = (from + kHuge - 1) / kHuge * kHuge;
    void* p = mmap(reinterpret_cast<void*>(start), length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
    if (p == MAP_FAILED) {
        munmap(reserved, reservedLength);
        return {};
    }
    if (start > from)
        munmap(reserved, start - from);
    const uintptr_t tail = (start + length + page - 1) / page * page;
    if (from + reservedLength > tail)
        munmap(reinterpret_cast<void*>(tail), from + reservedLength - tail);
    madvise(p, length, MADV_HUGEPAGE);
    return std::shared_ptr<void>(p, [length](void* q) { munmap(q, length); });
}

struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { ::close(fd); }
};

bool validType(uint32_t t)
{
    return t == uint32_t(TensorDType::F32) || t == uint32_t(TensorDType::F16) || t == uint32_t(TensorDType::BF16);
}

// A file's footer and table, checked: the mark asked for, the layout version, sizes that fit the
// file, the table's checksum, every record's type, shape, size and place.
struct FileTable {
    Footer footer{};
    std::string table, identity;
    std::map<std::string, PackedWeightFile::Entry> entries;
};

bool readTable(int fd, const char (&magic)[8], FileTable& out)
{
    struct stat st{};
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) < sizeof(Footer))
        return false;
    const uint64_t size = uint64_t(st.st_size);
    Footer& footer = out.footer;
    if (!readAt(fd, &footer, sizeof footer, size - sizeof footer))
        return false;
    if (std::memcmp(footer.magic, magic, sizeof kMagic) != 0 || footer.version != PackedWeightFile::kLayoutVersion
        || footer.fileBytes != size || footer.tableBytes > kMaxTableBytes || footer.tableOffset > size
        || size - footer.tableOffset != footer.tableBytes + sizeof(Footer))
        return false;
    out.table.assign(size_t(footer.tableBytes), '\0');
    if (!readAt(fd, out.table.data(), out.table.size(), footer.tableOffset)
        || fnv1a(out.table.data(), out.table.size()) != footer.checksum)
        return false;
    TableReader reader(out.table);
    if (!reader.getText(out.identity) || out.identity.empty())
        return false;
    for (uint32_t i = 0; i < footer.entries; ++i) {
        std::string name;
        uint32_t dtype = 0;
        PackedWeightFile::Entry e;
        if (!reader.getText(name) || !reader.get(dtype) || !reader.get(e.rows) || !reader.get(e.cols)
            || !reader.get(e.offset) || !reader.get(e.bytes))
            return false;
        if (!validType(dtype) || e.rows <= 0 || e.cols <= 0)
            return false;
        e.dtype = TensorDType(dtype);
        if (e.bytes != packedBytes(e.dtype, e.rows, e.cols) || e.offset % kAlignment != 0
            || e.offset > footer.tableOffset || footer.tableOffset - e.offset < e.bytes
            || !out.entries.emplace(name, e).second)
            return false;
    }
    return reader.done();
}

// The identity text of a cache made from `sources` now: the layout and the absolute path, size
// and modification time of each; empty when one cannot be looked at.
QString identityOf(const QStringList& sources)
{
    QString identity = QStringLiteral("layout %1, panels of %2 rows\n")
                           .arg(PackedWeightFile::kLayoutVersion)
                           .arg(PackedView::kPanelRows);
    for (const QString& source : sources) {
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

// The source paths an identity names.
QStringList sourcesOf(const std::string& identity)
{
    QStringList sources;
    const QStringList lines = QString::fromStdString(identity).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        sources << lines[i].section(QLatin1Char('\t'), 0, 0);
    return sources;
}

enum class SourceState { Present, Gone, Unknown };

// A source that exists is present. One that does not is gone only when the nearest folder above it
// that exists is on the very file system the source was on; otherwise (a file system not mounted,
// a folder that cannot be looked into) nothing can be told.
SourceState sourceState(const QString& path, uint64_t deviceMark)
{
    struct stat st{};
    QByteArray at = QFile::encodeName(path);
    if (::stat(at.constData(), &st) == 0)
        return SourceState::Present;
    if ((errno != ENOENT && errno != ENOTDIR) || deviceMark == 0)
        return SourceState::Unknown;
    for (;;) {
        const qsizetype slash = at.lastIndexOf('/');
        if (slash < 0)
            return SourceState::Unknown;
        at.truncate(std::max<qsizetype>(slash, 1));
        if (::stat(at.constData(), &st) == 0)
            return S_ISDIR(st.st_mode) && uint64_t(st.st_dev) + 1 == deviceMark ? SourceState::Gone : SourceState::Unknown;
        if (errno != ENOENT && errno != ENOTDIR)
            return SourceState::Unknown;
        if (at == "/")
            return SourceState::Unknown;
    }
}

uint64_t deviceMarkOf(const QStringList& sources)
{
    struct stat st{};
    if (sources.isEmpty() || ::stat(QFile::encodeName(QFileInfo(sources.first()).absoluteFilePath()).constData(), &st) != 0)
        return 0;
    return uint64_t(st.st_dev) + 1;
}

// Names of the unfinished new files of the cache file `path` (mkostemp's six characters).
QStringList unfinishedFilesOf(const QString& path)
{
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    QStringList paths;
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden))
        paths << folder.filePath(name);
    return paths;
}

// Opens `path` for writing under an exclusive lock nobody else holds; -1 otherwise.
int openLocked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The calling thread yields to every other: the lowest processor and disk priority.
void lowerPriority()
{
    const auto tid = pid_t(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, id_t(tid), 19);
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
    constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowestLevel = 7;
    syscall(SYS_ioprio_set, kWhoProcess, tid, (kClassBestEffort << kClassShift) | kLowestLevel);
}

// How many transcriptions a user waits for run now (ForegroundInference).
struct Foreground {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

Foreground& foreground()
{
    static auto* const f = new Foreground; // never destroyed: a write may outlive the statics
    return *f;
}

// Returns once no transcription runs, or `stop` turns true.
void holdOffWhileForeground(const std::atomic<bool>& stop)
{
    Foreground& f = foreground();
    std::unique_lock lock(f.mutex);
    while (f.running > 0 && !stop)
        f.idle.wait_for(lock, std::chrono::milliseconds(50));
}

} // namespace

ForegroundInference::ForegroundInference()
{
    std::lock_guard lock(foreground().mutex);
    ++foreground().running;
}

ForegroundInference::~ForegroundInference()
{
    Foreground& f = foreground();
    std::lock_guard lock(f.mutex);
    if (--f.running == 0)
        f.idle.notify_all();
}

// ---- the write ----------------------------------------------------------------------------------

struct PackedWeightFile::Unfinished {
    int fd = -1;
    QString path;
    // The table and the progress record of the file as found, when it is one an earlier write of
    // these sources left behind.
    std::string table;
    uint64_t onDisk = 0;

    ~Unfinished()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct PackedWeightWriter::Job {
    int fd = -1;
    QByteArray temporary, target, folder;
    std::string table;
    Footer footer{};
    bool resuming = false; // the file already holds this table; matrices from `resumeFrom` on
    uint64_t resumeFrom = 0;
    struct Piece {
        const void* data = nullptr;
        std::weak_ptr<void> storage;
        PackedWeightFile::Entry entry;
    };
    std::vector<Piece> pieces; // in file order
    PackedWeightFile::Committed committed;

    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> written{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Outcome outcome;

    enum class Result { Done, Stopped, Failed };

    ~Job()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void run()
    {
        const Result result = write();
        Outcome o;
        o.resumedFrom = resumeFrom;
        o.bytesWritten = written;
        if (result == Result::Done) {
            o.committed = true;
            handOver();
        } else if (result == Result::Failed) {
            // Not to be finished by anyone: the disk has no room or refused a write.
            ::unlink(temporary.constData());
        }
        ::close(fd);
        fd = -1;
        std::lock_guard lock(mutex);
        outcome = o;
        done = true;
        ended.notify_all();
    }

    Result write()
    {
        const uint64_t end = footer.tableOffset;
        if (!resuming) {
            // Blocks reserved first, so a disk without room fails now rather than half-way; the
            // table and an unfinished footer next, so a write cut short can be recognised and
            // finished.
            footer.onDisk = 0;
            std::memcpy(footer.magic, kUnfinishedMagic, sizeof kUnfinishedMagic);
            if (ftruncate(fd, 0) != 0 || posix_fallocate(fd, 0, off_t(footer.fileBytes)) != 0
                || !writeAt(fd, table.data(), table.size(), footer.tableOffset)
                || !writeAt(fd, &footer, sizeof footer, footer.fileBytes - sizeof footer))
                return Result::Failed;
        }
        uint64_t at = std::min(end, resumeFrom / kPieceBytes * kPieceBytes);
        uint64_t recorded = at;
        uint64_t pending = 0, pendingBytes = 0;
        size_t first = 0;
        std::vector<iovec> parts;
        std::vector<std::shared_ptr<void>> held;
        static const char zeros[kAlignment] = {};
        while (at < end) {
            holdOffWhileForeground(stopping);
            if (stopping)
                return stopAt(at);
            const uint64_t to = std::min(end, at + kPieceBytes);
            while (first < pieces.size() && pieces[first].entry.offset + pieces[first].entry.bytes <= at)
                ++first;
            parts.clear();
            held.clear();
            uint64_t cursor = at;
            for (size_t i = first; i < pieces.size() && pieces[i].entry.offset < to; ++i) {
                const Piece& p = pieces[i];
                auto storage = p.storage.lock();
                if (!storage)
                    return stopAt(at); // the model was released: the rest waits for its next load
                const uint64_t from = std::max(at, p.entry.offset), until = std::min(to, p.entry.offset + p.entry.bytes);
                if (from > cursor)
                    parts.push_back({const_cast<char*>(zeros), size_t(from - cursor)});
                parts.push_back({const_cast<std::byte*>(static_cast<const std::byte*>(p.data) + (from - p.entry.offset)),
                                 size_t(until - from)});
                cursor = until;
                held.push_back(std::move(storage));
            }
            if (to > cursor)
                parts.push_back({const_cast<char*>(zeros), size_t(to - cursor)});
            if (!writeGathered(fd, parts, at))
                return Result::Failed;
            held.clear();
            written += to - at;
            // This piece goes to the disk now, and the one before must be there before the next
            // is written: no more than two pieces are ever dirty.
            sync_file_range(fd, off_t(at), off_t(to - at), SYNC_FILE_RANGE_WRITE);
            if (pendingBytes > 0)
                sync_file_range(fd, off_t(pending), off_t(pendingBytes),
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            pending = at;
            pendingBytes = to - at;
            at = to;
            if (at - recorded >= kRecordEvery && at < end) {
                if (!record(at))
                    return Result::Failed;
                recorded = at;
            }
        }
        // Every byte on the disk before the footer says the file is complete, and the footer on
        // the disk before the file takes the cache's name: a crash never leaves a cache whose
        // footer vouches for pages that were never written.
        footer.onDisk = end;
        std::memcpy(footer.magic, kMagic, sizeof kMagic);
        if (fdatasync(fd) != 0 || !writeAt(fd, &footer, sizeof footer, footer.fileBytes - sizeof footer)
            || fdatasync(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0)
            return Result::Failed;
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            ::close(dir);
        }
        return Result::Done;
    }

    // What was written is put on the disk and recorded, for the next load to go on from there.
    Result stopAt(uint64_t at)
    {
        if (!resuming && at == 0)
            return Result::Stopped;
        return record(at) ? Result::Stopped : Result::Failed;
    }

    // Records that the matrices up to `at` are on the disk, once they are.
    bool record(uint64_t at)
    {
        if (fdatasync(fd) != 0)
            return false;
        footer.onDisk = at;
        return writeAt(fd, &footer, sizeof footer, footer.fileBytes - sizeof footer);
    }

    // The file in place: mapped, its pages touched (so the model finds them ready), and handed to
    // the caller.
    void handOver()
    {
        if (stopping || !committed)
            return;
        PackedWeightMapping mapping;
        mapping.m_mapping = mapWhole(fd, footer.fileBytes);
        if (!mapping.m_mapping)
            return;
        const auto* base = static_cast<const std::byte*>(mapping.m_mapping.get());
        for (uint64_t at = 0; at < footer.tableOffset && !stopping; at += kPieceBytes * 16) {
            holdOffWhileForeground(stopping);
            touchPages(base + at, size_t(std::min(footer.tableOffset - at, kPieceBytes * 16)), &stopping);
        }
        for (const Piece& p : pieces)
            mapping.m_placed.emplace(p.data, PackedWeightMapping::Placed{p.entry, p.storage});
        if (!stopping)
            committed(mapping);
    }
};

namespace {

// The writes running on their own threads. Never destroyed: a write that does not stop in time
// when the process ends must find it still there.
struct Running {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<PackedWeightWriter::Job>> jobs;
};

Running& running()
{
    static auto* const r = new Running;
    return *r;
}

// When the process ends, running writes stop within a piece and record how far they got.
struct StopWritesAtExit {
    ~StopWritesAtExit()
    {
        Running& r = running();
        std::unique_lock lock(r.mutex);
        for (const auto& job : r.jobs)
            job->stopping = true;
        r.changed.wait_for(lock, std::chrono::seconds(10), [&] { return r.jobs.empty(); });
    }
} stopWritesAtExit;

} // namespace

PackedWeightWriter::PackedWeightWriter(std::shared_ptr<Job> job)
    : m_job(std::move(job))
{
}

PackedWeightWriter::~PackedWeightWriter() = default;

void PackedWeightWriter::stop()
{
    m_job->stopping = true;
}

PackedWeightWriter::Outcome PackedWeightWriter::wait()
{
    std::unique_lock lock(m_job->mutex);
    m_job->ended.wait(lock, [&] { return m_job->done; });
    return m_job->outcome;
}

bool PackedWeightWriter::finished() const
{
    std::lock_guard lock(m_job->mutex);
    return m_job->done;
}

uint64_t PackedWeightWriter::bytesWritten() const
{
    return m_job->written;
}

bool PackedWeightMapping::relocate(PackedMatrix& m) const
{
    const auto it = m_placed.find(m.view().data);
    if (it == m_placed.end())
        return false;
    const PackedWeightFile::Entry& e = it->second.entry;
    const std::weak_ptr<void>& source = it->second.storage;
    // The very matrix the file was written from, still alive: not another one that took its
    // address since.
    if (source.expired() || source.owner_before(m.storage()) || m.storage().owner_before(source)
        || e.dtype != m.view().dtype || e.rows != m.rows() || e.cols != m.view().cols || e.bytes != m.bytes())
        return false;
    m = PackedMatrix::packedAt(e.dtype, static_cast<const std::byte*>(m_mapping.get()) + e.offset, e.rows, e.cols,
                               m_mapping);
    return true;
}

void touchPages(const void* data, size_t bytes, const std::atomic<bool>* stop)
{
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    constexpr uintptr_t kStep = uintptr_t(64) << 20;
    const auto end = reinterpret_cast<uintptr_t>(data) + bytes;
    volatile unsigned char sink = 0;
    for (uintptr_t at = reinterpret_cast<uintptr_t>(data) / page * page; at < end; at += kStep) {
        if (stop && *stop)
            return;
        const uintptr_t until = std::min(end, at + kStep);
        // Mapped in one call where the system can (Linux 5.14 on), else each page read once.
        if (madvise(reinterpret_cast<void*>(at), until - at, MADV_POPULATE_READ) == 0)
            continue;
        for (uintptr_t p = at; p < until; p += page)
            sink = sink + *reinterpret_cast<const volatile unsigned char*>(p);
    }
}

// ---- the cache file -----------------------------------------------------------------------------

PackedWeightFile::PackedWeightFile(QString path, QStringList sources)
    : m_path(std::move(path))
    , m_sources(std::move(sources))
{
    if (openExisting()) {
        // Unfinished files of a cache now complete will never be needed.
        for (const QString& unfinished : unfinishedFilesOf(m_path)) {
            const int fd = openLocked(unfinished);
            if (fd >= 0) {
                QFile::remove(unfinished);
                ::close(fd);
            }
        }
        return;
    }
    m_entries.clear();
    startNewFile();
}

void PackedWeightFile::startNewFile()
{
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return;
    // An unfinished file nobody holds is what a write cut short left behind: the one furthest on
    // made from these very sources is finished, the others go. Each writer holds a lock on its
    // file, so one being written is left alone.
    const std::string identity = sourceIdentity().toStdString();
    for (const QString& unfinished : unfinishedFilesOf(m_path)) {
        const int fd = openLocked(unfinished);
        if (fd < 0)
            continue;
        FileTable found;
        const bool resumable = !identity.empty() && readTable(fd, kUnfinishedMagic, found) && found.identity == identity
            && found.footer.onDisk <= found.footer.tableOffset;
        if (resumable && (!m_writing || found.footer.onDisk > m_writing->onDisk)) {
            if (m_writing)
                QFile::remove(m_writing->path);
            m_writing = std::make_unique<Unfinished>();
            m_writing->fd = fd;
            m_writing->path = unfinished;
            m_writing->table = std::move(found.table);
            m_writing->onDisk = found.footer.onDisk;
            continue;
        }
        QFile::remove(unfinished);
        ::close(fd);
    }
    if (m_writing)
        return;
    QByteArray pattern = QFile::encodeName(m_path + QStringLiteral(".XXXXXX"));
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    m_writing = std::make_unique<Unfinished>();
    m_writing->fd = fd;
    m_writing->path = QFile::decodeName(pattern);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        QFile::remove(m_writing->path);
        m_writing.reset();
    }
}

PackedWeightFile::~PackedWeightFile()
{
    // A file never handed to a write goes; one already handed over belongs to its write.
    if (m_writing && m_writing->table.empty())
        QFile::remove(m_writing->path);
}

QString PackedWeightFile::sourceIdentity() const
{
    return identityOf(m_sources);
}

bool PackedWeightFile::openExisting()
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ClosedAtEnd closed{fd};
    FileTable found;
    if (!readTable(fd, kMagic, found) || found.identity != sourceIdentity().toStdString())
        return false;
    auto mapping = mapWhole(fd, found.footer.fileBytes);
    if (!mapping)
        return false;
    m_reading = std::move(mapping);
    m_entries = std::move(found.entries);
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
    PackedMatrix packed = PackedMatrix::fromTensor(view, rows, cols);
    const uint64_t bytes = packedBytes(view.dtype, rows, cols);
    if (m_writing && bytes > 0 && !m_written.count(name)) {
        const uint64_t offset = (m_writeEnd + kAlignment - 1) / kAlignment * kAlignment;
        const Entry entry{view.dtype, rows, cols, offset, bytes};
        m_writeEnd = offset + bytes;
        m_written.emplace(name, entry);
        m_pieces.push_back(Piece{entry, packed.view().data, packed.storage()});
    }
    return packed;
}

std::shared_ptr<PackedWeightWriter> PackedWeightFile::prepareWrite(Committed committed)
{
    if (!m_writing || m_pieces.empty())
        return nullptr;
    const std::string identity = sourceIdentity().toStdString();
    if (identity.empty())
        return nullptr;
    auto job = std::make_shared<PackedWeightWriter::Job>();
    std::string& table = job->table;
    putText(table, identity);
    for (const auto& [name, e] : m_written) {
        putText(table, name);
        put(table, uint32_t(e.dtype));
        put(table, e.rows);
        put(table, e.cols);
        put(table, e.offset);
        put(table, e.bytes);
    }
    if (table.size() > kMaxTableBytes)
        return nullptr;
    Footer& footer = job->footer;
    std::memcpy(footer.magic, kUnfinishedMagic, sizeof kUnfinishedMagic);
    footer.version = kLayoutVersion;
    footer.entries = uint32_t(m_written.size());
    footer.tableOffset = m_writeEnd;
    footer.tableBytes = table.size();
    footer.fileBytes = m_writeEnd + table.size() + sizeof(Footer);
    footer.checksum = fnv1a(table.data(), table.size());
    footer.sourceDevice = deviceMarkOf(m_sources);
    // An unfinished file of the very same table goes on from where it was cut short; any other is
    // written anew.
    job->resuming = !m_writing->table.empty() && m_writing->table == table;
    job->resumeFrom = job->resuming ? m_writing->onDisk : 0;
    job->fd = std::exchange(m_writing->fd, -1);
    job->temporary = QFile::encodeName(m_writing->path);
    job->target = QFile::encodeName(QFileInfo(m_path).absoluteFilePath());
    job->folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    m_writing.reset();
    for (const Piece& p : m_pieces)
        job->pieces.push_back(PackedWeightWriter::Job::Piece{p.data, p.storage, p.entry});
    job->committed = std::move(committed);
    return std::make_shared<PackedWeightWriter>(std::move(job));
}

bool PackedWeightFile::commit(const Committed& committed)
{
    if (m_reading) {
        if (m_stale)
            QFile::remove(m_path);
        return !m_stale;
    }
    const auto writer = prepareWrite(committed);
    if (!writer)
        return false;
    writer->m_job->run();
    return writer->wait().committed;
}

std::shared_ptr<PackedWeightWriter> PackedWeightFile::commitInBackground(Committed committed)
{
    if (m_reading) {
        commit();
        return nullptr;
    }
    auto writer = prepareWrite(std::move(committed));
    if (!writer)
        return nullptr;
    Running& r = running();
    {
        std::lock_guard lock(r.mutex);
        r.jobs.push_back(writer->m_job);
    }
    std::thread([job = writer->m_job] {
        lowerPriority();
        job->run();
        Running& r = running();
        {
            std::lock_guard lock(r.mutex);
            r.jobs.erase(std::find(r.jobs.begin(), r.jobs.end(), job));
        }
        r.changed.notify_all();
    }).detach();
    return writer;
}

QString PackedWeightFile::cacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Velka/PackedWeights"));
}

QString PackedWeightFile::cachePathFor(const QString& weightsPath, const QString& kind)
{
    const QByteArray key = QCryptographicHash::hash(QFileInfo(weightsPath).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    return QDir(cacheFolder()).filePath(kind + QLatin1Char('-') + QString::fromLatin1(key) + QStringLiteral(".packed"));
}

void PackedWeightFile::remove(const QString& path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    std::vector<std::shared_ptr<PackedWeightWriter::Job>> stopped;
    {
        Running& r = running();
        std::lock_guard lock(r.mutex);
        for (const auto& job : r.jobs) {
            if (job->target == target) {
                job->stopping = true;
                stopped.push_back(job);
            }
        }
    }
    for (const auto& job : stopped)
        PackedWeightWriter(job).wait();
    // A write of another process loses its file here, and its rename then fails.
    for (const QString& unfinished : unfinishedFilesOf(path))
        QFile::remove(unfinished);
    QFile::remove(path);
}

int PackedWeightFile::removeOrphans(const QString& folder)
{
    const QDir dir(folder);
    int removed = 0;
    const QStringList names = dir.entryList({QStringLiteral("*.packed"), QStringLiteral("*.packed.??????")},
                                            QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const bool unfinished = !name.endsWith(QLatin1String(".packed"));
        const int fd = unfinished ? openLocked(path) : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue; // being written, or not ours to open
        const ClosedAtEnd closed{fd};
        FileTable found;
        if (!readTable(fd, unfinished ? kUnfinishedMagic : kMagic, found)) {
            // An unfinished file no load can read cannot be finished either; a cache file that does
            // not read is left for its own model's next load to replace.
            if (unfinished && QFile::remove(path))
                ++removed;
            continue;
        }
        const QStringList sources = sourcesOf(found.identity);
        bool gone = false, unknown = sources.isEmpty();
        for (const QString& source : sources) {
            const SourceState state = sourceState(source, found.footer.sourceDevice);
            gone = gone || state == SourceState::Gone;
            unknown = unknown || state == SourceState::Unknown;
        }
        if (unknown)
            continue;
        // An unfinished file of weights changed since can never be finished.
        const bool changed = unfinished && identityOf(sources).toStdString() != found.identity;
        if ((gone || changed) && QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace velka::inference
