#pragma once

#include <QString>

#include <vector>

namespace velka::inference {

// Reads a WAV file (PCM 8/16/24/32-bit or 32-bit float, any channel count) as mono samples in
// [-1, 1] at 16 kHz: channels are averaged and other rates resampled with libsoxr. Throws
// AudioFileError for a missing, truncated or unsupported file.
std::vector<float> readWavFile16k(const QString& path);

// Parses WAV bytes the same way (exposed for tests); `sampleRate` receives the file's rate.
std::vector<float> decodeWavMono(const QByteArray& bytes, int& sampleRate);

// Resamples mono audio with libsoxr at high quality.
std::vector<float> resampleMono(const std::vector<float>& samples, int fromRate, int toRate);

} // namespace velka::inference
