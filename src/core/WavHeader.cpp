#include "core/WavHeader.h"

#include <QFile>
#include <QtEndian>

namespace velka {

namespace {

constexpr int kMaxChunks = 64; // a real header has a handful; stop scanning junk early

quint32 le32(const char* bytes) { return qFromLittleEndian<quint32>(bytes); }
quint16 le16(const char* bytes) { return qFromLittleEndian<quint16>(bytes); }

} // namespace

std::optional<WavHeaderInfo> readWavHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 fileSize = file.size();
    char riff[12];
    if (file.read(riff, 12) != 12 || qstrncmp(riff, "RIFF", 4) != 0 || qstrncmp(riff + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavHeaderInfo info;
    bool haveFormat = false;
    qint64 position = 12;
    for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileSize; ++chunk) {
        char header[8];
        if (!file.seek(position) || file.read(header, 8) != 8) {
            return std::nullopt;
        }
        const quint32 size = le32(header + 4);
        const qint64 body = position + 8;
        if (qstrncmp(header, "fmt ", 4) == 0) {
            char fmt[16];
            if (size < 16 || file.read(fmt, 16) != 16) {
                return std::nullopt;
            }
            info.formatTag = le16(fmt);
            info.channels = le16(fmt + 2);
            info.sampleRate = int(le32(fmt + 4) & 0x7fffffff);
            info.blockAlign = le16(fmt + 12);
            info.bitsPerSample = le16(fmt + 14);
            if (info.blockAlign == 0) {
                info.blockAlign = info.channels * ((info.bitsPerSample + 7) / 8);
            }
            haveFormat = true;
        } else if (qstrncmp(header, "data", 4) == 0) {
            if (!haveFormat || info.sampleRate <= 0 || info.blockAlign <= 0) {
                return std::nullopt;
            }
            const qint64 available = fileSize - body;
            // 0 and 0xFFFFFFFF are what writers leave while recording; any size past the end of
            // the file is wrong as well. The bytes on disk are the truth then.
            info.dataOffset = body;
            info.dataBytes = (size == 0 || qint64(size) > available) ? available : qint64(size);
            return info;
        }
        position = body + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

} // namespace velka
