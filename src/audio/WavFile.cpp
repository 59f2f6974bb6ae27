#include "audio/WavFile.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velka {

namespace {
constexpr std::int64_t kHeaderBytes = 44;

std::uint32_t le32(const char* p) { return qFromLittleEndian<quint32>(p); }
std::uint16_t le16(const char* p) { return qFromLittleEndian<quint16>(p); }

void put32(QByteArray& a, std::uint32_t v)
{
    char b[4];
    qToLittleEndian<quint32>(v, b);
    a.append(b, 4);
}
void put16(QByteArray& a, std::uint16_t v)
{
    char b[2];
    qToLittleEndian<quint16>(v, b);
    a.append(b, 2);
}

const QString kNotWav = QStringLiteral("The file is not a readable WAV audio file.");
} // namespace

bool WavFormat::isSupported() const
{
    if (channels == 0 || sampleRate == 0) {
        return false;
    }
    if (encoding == pcm) {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    }
    if (encoding == ieeeFloat) {
        return bitsPerSample == 32 || bitsPerSample == 64;
    }
    return false;
}

std::unique_ptr<WavReader> WavReader::open(const QString& path)
{
    std::unique_ptr<WavReader> reader(new WavReader());
    reader->m_file.setFileName(path);
    if (!reader->m_file.open(QIODevice::ReadOnly)) {
        throw WavError(QStringLiteral("The audio file could not be opened: %1").arg(reader->m_file.errorString()));
    }
    QFile& file = reader->m_file;
    const std::int64_t fileSize = file.size();
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || std::memcmp(riff.constData(), "RIFF", 4) != 0 || std::memcmp(riff.constData() + 8, "WAVE", 4) != 0) {
        throw WavError(kNotWav);
    }
    bool haveFormat = false;
    std::int64_t offset = 12;
    // Walk the chunks; the count bound keeps a hostile file from spinning on tiny chunks.
    for (int guard = 0; guard < 4096 && offset + 8 <= fileSize; ++guard) {
        file.seek(offset);
        const QByteArray head = file.read(8);
        if (head.size() < 8) {
            break;
        }
        const std::uint32_t size = le32(head.constData() + 4);
        const std::int64_t body = offset + 8;
        if (std::memcmp(head.constData(), "fmt ", 4) == 0) {
            if (size < 16) {
                throw WavError(kNotWav);
            }
            const QByteArray fmt = file.read(std::min<std::uint32_t>(size, 40));
            if (fmt.size() < 16) {
                throw WavError(kNotWav);
            }
            WavFormat f;
            std::uint16_t tag = le16(fmt.constData());
            f.channels = le16(fmt.constData() + 2);
            f.sampleRate = le32(fmt.constData() + 4);
            f.bitsPerSample = le16(fmt.constData() + 14);
            if (tag == 0xFFFE && fmt.size() >= 26) {
                // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the real tag.
                tag = le16(fmt.constData() + 24);
            }
            f.encoding = tag;
            if (!f.isSupported()) {
                throw WavError(QStringLiteral("The WAV file uses an unsupported sample format."));
            }
            reader->m_format = f;
            haveFormat = true;
        } else if (std::memcmp(head.constData(), "data", 4) == 0) {
            if (!haveFormat) {
                throw WavError(kNotWav);
            }
            const std::int64_t onDisk = fileSize - body;
            std::int64_t bytes = size;
            if (bytes == 0 || bytes > onDisk) {
                // The writer never completed the header (or it lies): trust the file's length.
                reader->m_repaired = bytes != onDisk;
                bytes = onDisk;
            }
            const int frameBytes = reader->m_format.bytesPerFrame();
            reader->m_dataOffset = body;
            reader->m_frameCount = bytes / frameBytes;
            reader->m_position = 0;
            file.seek(body);
            return reader;
        }
        offset = body + size + (size & 1);
    }
    throw WavError(kNotWav);
}

void WavReader::seek(std::int64_t frame)
{
    m_position = std::clamp<std::int64_t>(frame, 0, m_frameCount);
    m_file.seek(m_dataOffset + m_position * m_format.bytesPerFrame());
}

QByteArray WavReader::readRaw(std::int64_t frames)
{
    const std::int64_t n = std::clamp<std::int64_t>(frames, 0, m_frameCount - m_position);
    if (n == 0) {
        return {};
    }
    QByteArray bytes = m_file.read(n * m_format.bytesPerFrame());
    const std::int64_t got = bytes.size() / m_format.bytesPerFrame();
    if (got < n) {
        // The file shrank under us: keep what was read, in whole frames.
        bytes.truncate(got * m_format.bytesPerFrame());
        m_frameCount = m_position + got;
    }
    m_position += got;
    return bytes;
}

std::vector<float> WavReader::readFloat(std::int64_t frames)
{
    const QByteArray raw = readRaw(frames);
    const int bytes = m_format.bitsPerSample / 8;
    const std::size_t count = bytes ? static_cast<std::size_t>(raw.size()) / bytes : 0;
    std::vector<float> out(count);
    const char* p = raw.constData();
    for (std::size_t i = 0; i < count; ++i, p += bytes) {
        if (m_format.encoding == WavFormat::ieeeFloat) {
            // Float files may hold anything; samples are promised in -1...1 (NaN is silence),
            // and a double is clamped before it is narrowed.
            const double v = bytes == 4 ? double(qFromLittleEndian<float>(p)) : qFromLittleEndian<double>(p);
            out[i] = std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -1.0, 1.0));
            continue;
        }
        switch (bytes) {
        case 1: out[i] = (static_cast<unsigned char>(*p) - 128) / 128.0f; break;
        case 2: out[i] = qFromLittleEndian<qint16>(p) / 32768.0f; break;
        case 3: {
            std::int32_t v = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)
                | (static_cast<signed char>(p[2]) * 65536);
            out[i] = v / 8388608.0f;
            break;
        }
        default: out[i] = static_cast<float>(qFromLittleEndian<qint32>(p) / 2147483648.0); break;
        }
    }
    return out;
}

double WavReader::durationOf(const QString& path)
{
    try {
        return open(path)->duration();
    } catch (const WavError&) {
        return -1.0;
    }
}

std::unique_ptr<WavWriter> WavWriter::create(const QString& path, const WavFormat& format, Mode mode, bool privateFile)
{
    if (!format.isSupported()) {
        throw WavError(QStringLiteral("Unsupported WAV format."));
    }
    std::unique_ptr<WavWriter> writer(new WavWriter());
    writer->m_path = path;
    writer->m_format = format;
    writer->m_file.setFileName(path);
    // Unbuffered: a write counts only once the system has it, so a full disk fails the very
    // write it hits, and a writer that dies loses nothing it was given.
    QIODevice::OpenMode openMode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    openMode |= mode == Mode::exclusive ? QIODevice::NewOnly : QIODevice::Truncate;
    const QFileDevice::Permissions permissions = privateFile
        ? (QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        : (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!writer->m_file.open(openMode, permissions)) {
        throw WavError(QStringLiteral("The audio file could not be created: %1").arg(writer->m_file.errorString()));
    }
    if (privateFile) {
        writer->m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    writer->writeHeader(0);
    return writer;
}

WavWriter::~WavWriter()
{
    try {
        finish();
    } catch (...) {
    }
}

void WavWriter::writeHeader(std::uint32_t dataBytes)
{
    QByteArray h;
    h.reserve(kHeaderBytes);
    h.append("RIFF", 4);
    put32(h, dataBytes + 36);
    h.append("WAVE", 4);
    h.append("fmt ", 4);
    put32(h, 16);
    put16(h, m_format.encoding);
    put16(h, m_format.channels);
    put32(h, m_format.sampleRate);
    put32(h, m_format.sampleRate * static_cast<std::uint32_t>(m_format.bytesPerFrame()));
    put16(h, static_cast<std::uint16_t>(m_format.bytesPerFrame()));
    put16(h, m_format.bitsPerSample);
    h.append("data", 4);
    put32(h, dataBytes);
    if (!m_file.seek(0) || m_file.write(h) != h.size()) {
        throw WavError(QStringLiteral("The audio file header could not be written: %1").arg(m_file.errorString()));
    }
}

void WavWriter::writeFloat(std::span<const float> samples)
{
    QByteArray bytes;
    const int width = m_format.bitsPerSample / 8;
    bytes.resize(static_cast<qsizetype>(samples.size()) * width);
    char* p = bytes.data();
    for (float x : samples) {
        const double v = std::clamp(static_cast<double>(x), -1.0, 1.0);
        if (m_format.encoding == WavFormat::ieeeFloat) {
            if (width == 4) {
                qToLittleEndian<float>(static_cast<float>(v), p);
            } else {
                qToLittleEndian<double>(v, p);
            }
        } else if (width == 1) {
            *p = static_cast<char>(static_cast<unsigned char>(std::lround(v * 127.0) + 128));
        } else if (width == 2) {
            qToLittleEndian<qint16>(static_cast<qint16>(std::lround(v * 32767.0)), p);
        } else if (width == 3) {
            const std::int32_t s = static_cast<std::int32_t>(std::lround(v * 8388607.0));
            p[0] = static_cast<char>(s & 0xFF);
            p[1] = static_cast<char>((s >> 8) & 0xFF);
            p[2] = static_cast<char>((s >> 16) & 0xFF);
        } else {
            qToLittleEndian<qint32>(static_cast<qint32>(std::llround(v * 2147483647.0)), p);
        }
        p += width;
    }
    writeRaw(bytes);
}

void WavWriter::writeRaw(const QByteArray& bytes)
{
    if (m_finished) {
        throw WavError(QStringLiteral("The audio file is already closed."));
    }
    if (bytes.isEmpty()) {
        return;
    }
    if (m_file.write(bytes) != bytes.size()) {
        throw WavError(m_file.errorString());
    }
    m_frames += bytes.size() / m_format.bytesPerFrame();
}

void WavWriter::finish()
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    const std::int64_t dataBytes = m_frames * m_format.bytesPerFrame();
    // Sizes beyond 4 GiB cannot be expressed; the reader then trusts the file length.
    const std::uint32_t size = dataBytes > 0xFFFFFFF0LL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes);
    writeHeader(size);
    m_file.flush();
    m_file.close();
}

} // namespace velka
