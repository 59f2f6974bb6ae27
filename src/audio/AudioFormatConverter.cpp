#include "audio/AudioFormatConverter.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

namespace velka {

namespace {
template<typename T>
T readSample(const char* data, std::size_t index)
{
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

float sampleAt(const char* data, SampleFormat format, std::size_t index)
{
    switch (format) {
    case SampleFormat::float32: return readSample<float>(data, index);
    case SampleFormat::float64: return static_cast<float>(readSample<double>(data, index));
    case SampleFormat::int16: return static_cast<float>(readSample<std::int16_t>(data, index)) / 32768.0f;
    case SampleFormat::int32: return static_cast<float>(static_cast<double>(readSample<std::int32_t>(data, index)) / 2147483648.0);
    case SampleFormat::uint8: return (static_cast<float>(static_cast<unsigned char>(data[index])) - 128.0f) / 128.0f;
    case SampleFormat::other: return 0.0f;
    }
    return 0.0f;
}
} // namespace

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(const AudioStreamFormat& input, double outputSampleRate)
{
    if (!input.isValid() || !(outputSampleRate > 0) || !std::isfinite(input.sampleRate) || !std::isfinite(outputSampleRate)) {
        return nullptr;
    }
    std::unique_ptr<AudioFormatConverter> converter(new AudioFormatConverter(input, outputSampleRate));
    if (input.sampleRate != outputSampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        converter->m_soxr = soxr_create(input.sampleRate, outputSampleRate, 1, &error, &io, &quality, nullptr);
        if (error || !converter->m_soxr) {
            return nullptr;
        }
    }
    return converter;
}

AudioFormatConverter::AudioFormatConverter(const AudioStreamFormat& input, double outputRate)
    : m_input(input), m_outputRate(outputRate)
{
}

AudioFormatConverter::~AudioFormatConverter()
{
    if (m_soxr) {
        soxr_delete(m_soxr);
    }
}

void AudioFormatConverter::downmix(const AudioBuffer& buffer, std::vector<float>& mono) const
{
    const std::size_t frames = buffer.frameLength;
    const std::size_t channels = m_input.channelCount;
    mono.assign(frames, 0.0f);
    const char* data = buffer.data.constData();
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) {
            mono[i] = sampleAt(data, m_input.sampleFormat, i);
        }
        return;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t index = m_input.isInterleaved ? i * channels + c : c * frames + i;
            sum += sampleAt(data, m_input.sampleFormat, index);
        }
        mono[i] = sum * scale;
    }
}

bool AudioFormatConverter::convert(const AudioBuffer& buffer, std::vector<float>& out, std::size_t capacity, QString* error)
{
    out.clear();
    if (buffer.format.sampleFormat != m_input.sampleFormat || buffer.format.channelCount != m_input.channelCount
        || buffer.format.sampleRate != m_input.sampleRate || buffer.format.isInterleaved != m_input.isInterleaved) {
        if (error) {
            *error = QStringLiteral("Input buffer format does not match the converter");
        }
        return false;
    }
    const qsizetype needed = static_cast<qsizetype>(buffer.frameLength) * m_input.bytesPerFrame();
    if (buffer.data.size() < needed) {
        if (error) {
            *error = QStringLiteral("Input buffer is shorter than its frame length");
        }
        return false;
    }
    downmix(buffer, m_mono);
    if (!m_soxr) {
        const std::size_t n = std::min(capacity, m_mono.size());
        out.assign(m_mono.begin(), m_mono.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }
    out.resize(capacity);
    std::size_t used = 0;
    std::size_t produced = 0;
    soxr_error_t failure = soxr_process(m_soxr, m_mono.data(), m_mono.size(), &used, out.data(), capacity, &produced);
    if (failure) {
        if (error) {
            *error = QString::fromUtf8(failure);
        }
        out.clear();
        return false;
    }
    out.resize(produced);
    return true;
}

void AudioFormatConverter::flush(std::vector<float>& out)
{
    out.clear();
    if (!m_soxr) {
        return;
    }
    std::vector<float> piece(4096);
    for (int guard = 0; guard < 64; ++guard) {
        std::size_t produced = 0;
        if (soxr_process(m_soxr, nullptr, 0, nullptr, piece.data(), piece.size(), &produced) || produced == 0) {
            break;
        }
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(produced));
    }
}

} // namespace velka
