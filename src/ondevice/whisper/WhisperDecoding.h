#pragma once

#include "core/runtime/CancelToken.h"
#include "ondevice/whisper/WhisperConfig.h"
#include "ondevice/whisper/WhisperNetwork.h"
#include "ondevice/whisper/WhisperTokenizer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velka::whisper {

class LogMelFrontEnd;

// Decoding settings of a transcription (always the transcribe task, without timestamps).
struct WhisperDecodingOptions {
    // Absent, or a code the model lacks even without its region part: detect per window.
    std::optional<QString> language;
    std::vector<int> promptTokens;     // previous-text tokens, ids below the first special token
    double temperature = 0.0;
    double temperatureIncrement = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool suppressBlank = false;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
    uint32_t seed = 0x5eed;
};

// One decoded window.
struct WhisperResult {
    QString text;
    QString language;
    std::vector<int> tokens{};
    double temperature = 0.0;
    double avgLogProb = 0.0;
    double firstTokenLogProb = 0.0;
    double compressionRatio = 0.0;
    double noSpeechProb = 0.0;
    int attempts = 0;
    bool silent = false;
};

// UTF-8 length over zlib-compressed length (0 for empty text).
double compressionRatio(const QString& text);

// The shared worker rule (inferenceWorkerCount): half the cores, at most 8, and 2 on machines
// with fewer than 4 cores.
int whisperWorkerCount(int activeCores);

// Cuts audio longer than one 30 s window into successive windows: a clip of length L takes
// ceil(L / 30 s) windows, each cut placed at the quietest 50 ms stretch of the last
// kWindowCutSearchSeconds of its window that still lets the rest fit in the windows left. No
// sample is dropped: the ranges cover [0, count) end to end, and the last one is at least 0.2 s
// long when there is more than one. Returns [begin, end) sample ranges.
constexpr int kWindowCutSearchSeconds = 2;
std::vector<std::pair<size_t, size_t>> splitIntoWindows(const float* samples, size_t count);

// The merged transcript: the windows' trimmed texts joined by one space; the language of the
// first window.
WhisperResult mergeResults(const std::vector<WhisperResult>& results);

// Greedy/sampled decoding with temperature fallback over a WhisperNetwork.
class WhisperDecoder {
public:
    WhisperDecoder(WhisperNetwork& network, const WhisperTokenizer& tokenizer, WhisperGenerationConfig generation);

    // After encode(): the most likely language code of the window.
    QString detectLanguage();
    // After encode(): decodes the window with fallback.
    WhisperResult decodeWindow(const WhisperDecodingOptions& options, const CancelToken& cancel = CancelToken::none());
    // Splits, encodes and decodes 16 kHz mono samples; one result per window. Each window after
    // the first takes the previous window's tokens as previous text, after options.promptTokens.
    std::vector<WhisperResult> transcribe(const std::vector<float>& samples, const LogMelFrontEnd& frontEnd,
                                          const WhisperDecodingOptions& options,
                                          const CancelToken& cancel = CancelToken::none());

private:
    WhisperResult decodeOnce(const WhisperDecodingOptions& options, const QString& language, double temperature,
                             uint64_t& rngState, const CancelToken& cancel);
    void suppress(std::vector<float>& logits, bool firstSample, bool suppressBlank) const;

    WhisperNetwork& m_network;
    const WhisperTokenizer& m_tokenizer;
    WhisperGenerationConfig m_generation;
};

} // namespace velka::whisper
