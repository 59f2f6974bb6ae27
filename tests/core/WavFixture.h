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

struct WavSpec {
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

inline QByteArray wavBytes(const WavSpec& spec)
{
    const int bytesPerSample = spec.bitsPerSample / 8;
    const int blockAlign = spec.channels * bytesPerSample;
    QByteArray samples;
    samples.reserve(spec.frames * blockAlign);
    for (qint64 frame = 0; frame < spec.frames; ++frame) {
        const double value = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(frame) / spec.sampleRate);
        for (int channel = 0; channel < spec.channels; ++channel) {
            if (spec.bitsPerSample == 16) {
                appendLe16(samples, quint16(qint16(value * 32767)));
            } else {
                appendLe32(samples, quint32(qint32(value * 2147483647.0)));
            }
        }
    }
    QByteArray fmt;
    appendLe16(fmt, spec.extensibleFormat ? 0xFFFE : 1);
    appendLe16(fmt, quint16(spec.channels));
    appendLe32(fmt, quint32(spec.sampleRate));
    appendLe32(fmt, quint32(spec.sampleRate * blockAlign));
    appendLe16(fmt, quint16(blockAlign));
    appendLe16(fmt, quint16(spec.bitsPerSample));
    if (spec.extensibleFormat) {
        appendLe16(fmt, 22);
        fmt.append(QByteArray(22, '\0'));
    }
    QByteArray body("WAVE");
    body.append("fmt ");
    appendLe32(body, quint32(fmt.size()));
    body.append(fmt);
    body.append(spec.chunkBeforeData);
    body.append("data");
    appendLe32(body, spec.dataSizeField.value_or(quint32(samples.size())));
    body.append(samples);
    QByteArray out("RIFF");
    appendLe32(out, spec.riffSizeField.value_or(quint32(body.size())));
    out.append(body);
    return out;
}

inline bool writeWav(const QString& path, const WavSpec& spec = {})
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(wavBytes(spec)) >= 0;
}

} // namespace velka::test
