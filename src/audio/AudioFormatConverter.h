#pragma once

#include "audio/AudioFormat.h"

#include <QString>

#include <memory>
#include <vector>

struct soxr;

namespace velka {

// Turns captured audio of any supported format into 32-bit float mono at the output rate:
// channels are averaged, then the signal is resampled with libsoxr when the rates differ.
// The resampler keeps its state between blocks, so consecutive blocks join without clicks.
// One converter is made per input format and reused; it is not thread-safe.
class AudioFormatConverter {
public:
    // Null when the input format is unusable or the resampler cannot be made.
    static std::unique_ptr<AudioFormatConverter> create(const AudioStreamFormat& input, double outputSampleRate);
    ~AudioFormatConverter();

    const AudioStreamFormat& inputFormat() const { return m_input; }
    double outputSampleRate() const { return m_outputRate; }

    // Converts one block; `out` receives at most `capacity` frames. Returns false with `error`
    // set when the block cannot be converted (format mismatch, resampler failure).
    bool convert(const AudioBuffer& buffer, std::vector<float>& out, std::size_t capacity, QString* error);
    // Ends the input: `out` receives the samples the resampler still holds (its delay, a few
    // tens of milliseconds), so the end of a recording is not cut off. The converter is spent.
    void flush(std::vector<float>& out);

private:
    AudioFormatConverter(const AudioStreamFormat& input, double outputRate);
    void downmix(const AudioBuffer& buffer, std::vector<float>& mono) const;

    AudioStreamFormat m_input;
    double m_outputRate;
    soxr* m_soxr = nullptr;
    std::vector<float> m_mono;
};

} // namespace velka
