#pragma once

// Writes small WAV files holding the 440 Hz test tone, with switches to damage the header the
// way an interrupted recorder or a foreign writer would.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <numbers>
#include <optional>

namespace velka::test {

struct WavLayout {
    int sampleRate = 16000;
    int channels = 1;
    int bitsPerSample = 16;
    qint64 frames = 16000;
    std::optional<quint32> dataSizeField;  // what the "data" header claims; default: the truth
    std::optional<quint32> riffSizeField;  // what the RIFF header claims; default: the truth
    QByteArray chunkBeforeData;            // a whole extra chunk (id, size, body, pad byte)
    bool extensibleFormat = false;         // a 40-byte "fmt " chunk
};

inline void appendLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

inline void appendLe16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

inline QByteArray listChunk(const QByteArray& body)
{
    QByteArray chunk("LIST");
    appendLe32(chunk, quint32(body.size()));
    chunk.append(body);
    if (body.size() % 2) {
        chunk.append('\0');
    }
    return chunk;
}

inline QByteArray wavBytes(const WavLayout& layout)
{
    const int bytesPerSample = layout.bitsPerSample / 8;
    const int blockAlign = layout.channels * bytesPerSample;
    QByteArray samples;
    samples.reserve(layout.frames * blockAlign);
    for (qint64 frame = 0; frame < layout.frames; ++frame) {
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(frame) / layout.sampleRate);
        for (int channel = 0; channel < layout.channels; ++channel) {
            if (layout.bitsPerSample == 16) {
                appendLe16(samples, quint16(qint16(value * 32767)));
            } else {
                appendLe32(samples, quint32(qint32(value * 2147483647.0)));
            }
        }
    }
    QByteArray fmt;
    appendLe16(fmt, layout.extensibleFormat ? 0xFFFE : 1);
    appendLe16(fmt, quint16(layout.channels));
    appendLe32(fmt, quint32(layout.sampleRate));
    appendLe32(fmt, quint32(layout.sampleRate * blockAlign));
    appendLe16(fmt, quint16(blockAlign));
    appendLe16(fmt, quint16(layout.bitsPerSample));
    if (layout.extensibleFormat) {
        appendLe16(fmt, 22);
        fmt.append(QByteArray(22, '\0'));
    }
    QByteArray body("WAVE");
    body.append("fmt ");
    appendLe32(body, quint32(fmt.size()));
    body.append(fmt);
    body.append(layout.chunkBeforeData);
    body.append("data");
    appendLe32(body, layout.dataSizeField.value_or(quint32(samples.size())));
    body.append(samples);
    QByteArray out("RIFF");
    appendLe32(out, layout.riffSizeField.value_or(quint32(body.size())));
    out.append(body);
    return out;
}

inline bool writeWav(const QString& path, const WavLayout& layout = {})
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(wavBytes(layout)) >= 0;
}

} // namespace velka::test
