#include "audio/AudioFormat.h"

#include <cstring>

namespace velka {

int bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::float32: return 4;
    case SampleFormat::float64: return 8;
    case SampleFormat::int16: return 2;
    case SampleFormat::int32: return 4;
    case SampleFormat::uint8: return 1;
    case SampleFormat::other: return 0;
    }
    return 0;
}

AudioBuffer AudioBuffer::fromFloatMono(double sampleRate, const float* samples, std::uint32_t frames)
{
    AudioBuffer buffer;
    buffer.format = {sampleRate, 1, SampleFormat::float32, false};
    buffer.frameLength = frames;
    buffer.data = QByteArray(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(frames) * 4);
    return buffer;
}

AudioBuffer AudioBuffer::fromInt16Mono(double sampleRate, const std::int16_t* samples, std::uint32_t frames)
{
    AudioBuffer buffer;
    buffer.format = {sampleRate, 1, SampleFormat::int16, false};
    buffer.frameLength = frames;
    buffer.data = QByteArray(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(frames) * 2);
    return buffer;
}

RouteFormatSignature RouteFormatSignature::of(const AudioStreamFormat& format, const QString& deviceID)
{
    return {format.sampleRate, format.channelCount, format.sampleFormat, format.isInterleaved, deviceID};
}

} // namespace velka
