#pragma once

#include "core/runtime/Error.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velka {

// A WAV file that cannot be opened, read or written.
class WavError : public Error {
public:
    explicit WavError(QString message) : Error(std::move(message), QStringLiteral("WavError")) {}
};

// The PCM layout of a WAV file.
struct WavFormat {
    enum Encoding : std::uint16_t { pcm = 1, ieeeFloat = 3 };
    std::uint16_t encoding = pcm;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 16000;
    std::uint16_t bitsPerSample = 16;

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    bool isSupported() const;
    friend bool operator==(const WavFormat&, const WavFormat&) = default;
};

// Reads WAV files, including ones whose writer died before it could finish the header: when
// the data chunk's size is zero, unset or larger than the file, the audio that is actually on
// disk is used (whole frames only).
class WavReader {
public:
    // Throws WavError when the file cannot be opened or is not a PCM/float WAV file.
    static std::unique_ptr<WavReader> open(const QString& path);

    const WavFormat& format() const { return m_format; }
    std::int64_t frameCount() const { return m_frameCount; }
    double duration() const { return m_format.sampleRate ? double(m_frameCount) / m_format.sampleRate : 0.0; }
    // True when the header's sizes did not match the file and were corrected from its length.
    bool wasRepaired() const { return m_repaired; }

    std::int64_t position() const { return m_position; }
    void seek(std::int64_t frame);
    // Up to `frames` frames as raw bytes of the file's own encoding; fewer at the end.
    QByteArray readRaw(std::int64_t frames);
    // Up to `frames` frames as interleaved float samples in -1...1.
    std::vector<float> readFloat(std::int64_t frames);

    // Duration in seconds of a WAV file, or a negative value when it cannot be read.
    static double durationOf(const QString& path);

private:
    WavReader() = default;
    QFile m_file;
    WavFormat m_format;
    std::int64_t m_dataOffset = 0;
    std::int64_t m_frameCount = 0;
    std::int64_t m_position = 0;
    bool m_repaired = false;
};

// Writes a WAV file. The header is written first with empty sizes and completed by finish()
// (or the destructor); a writer that dies before that leaves a file WavReader still reads.
class WavWriter {
public:
    enum class Mode { exclusive, overwrite };

    // Throws WavError when the file cannot be created; with Mode::exclusive an existing file
    // is never touched. `privateFile` makes the file readable by its owner only.
    static std::unique_ptr<WavWriter> create(const QString& path, const WavFormat& format,
                                             Mode mode = Mode::exclusive, bool privateFile = false);
    ~WavWriter();

    const WavFormat& format() const { return m_format; }
    const QString& path() const { return m_path; }
    std::int64_t framesWritten() const { return m_frames; }

    // Float mono samples in -1...1, rounded to 16 bits (or written as the file's encoding).
    void writeFloat(std::span<const float> interleaved);
    // Frames already in the file's encoding.
    void writeRaw(const QByteArray& bytes);
    // Completes the header and closes the file; further writes throw. Safe to call twice.
    void finish();

private:
    WavWriter() = default;
    void writeHeader(std::uint32_t dataBytes);
    QFile m_file;
    QString m_path;
    WavFormat m_format;
    std::int64_t m_frames = 0;
    bool m_finished = false;
};

} // namespace velka
