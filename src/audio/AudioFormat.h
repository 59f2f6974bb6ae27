#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velka {

// Sample encodings a capture device may deliver. The numeric codes are the ones diagnostics
// print ("1" for 32-bit float, "3" for 16-bit integer).
enum class SampleFormat : std::uint32_t {
    other = 0,
    float32 = 1,
    float64 = 2,
    int16 = 3,
    int32 = 4,
    uint8 = 5,
};

int bytesPerSample(SampleFormat format);

// The shape of a stream of PCM audio.
struct AudioStreamFormat {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;
    bool isInterleaved = true;

    bool isValid() const { return sampleRate > 0 && channelCount > 0 && bytesPerSample(sampleFormat) > 0; }
    int bytesPerFrame() const { return bytesPerSample(sampleFormat) * static_cast<int>(channelCount); }
    QString sampleFormatCode() const { return QString::number(static_cast<std::uint32_t>(sampleFormat)); }

    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

// One block of captured audio. Interleaved formats keep all channels in `data`; non-interleaved
// formats keep the channel planes one after the other.
struct AudioBuffer {
    AudioStreamFormat format;
    std::uint32_t frameLength = 0;
    QByteArray data;

    static AudioBuffer fromFloatMono(double sampleRate, const float* samples, std::uint32_t frames);
    static AudioBuffer fromInt16Mono(double sampleRate, const std::int16_t* samples, std::uint32_t frames);
};

// The signature of a capture route: the format wired into the engine and the device it came from.
// A change of any part means the capture side must be rewired.
struct RouteFormatSignature {
    double sampleRate = 0;
    std::uint32_t channelCount = 0;
    SampleFormat commonFormat = SampleFormat::float32;
    bool isInterleaved = true;
    QString deviceID;

    static RouteFormatSignature of(const AudioStreamFormat& format, const QString& deviceID = {});
    friend bool operator==(const RouteFormatSignature&, const RouteFormatSignature&) = default;
};

} // namespace velka
