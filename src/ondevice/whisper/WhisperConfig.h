#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velka::whisper {

// The model dimensions from config.json.
struct WhisperModelConfig {
    int dModel = 0;
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int encoderFfn = 0;
    int decoderFfn = 0;
    int numMelBins = 0;
    int vocabSize = 0;
    int maxSourcePositions = 1500;
    int maxTargetPositions = 448;
    bool scaleEmbedding = false;

    static WhisperModelConfig fromJson(const QByteArray& json);
};

// The decoding hints of generation_config.json that recognition uses.
struct WhisperGenerationConfig {
    std::vector<int> suppressTokens;
    std::vector<int> beginSuppressTokens;
    std::optional<bool> isMultilingual;

    static WhisperGenerationConfig fromJson(const QByteArray& json);
};

// The front-end settings of preprocessor_config.json, with the embedded mel filters when the file
// carries them (stored as melBins rows of fftBins weights).
struct WhisperPreprocessorConfig {
    int featureSize = 80;
    int samplingRate = 16000;
    int nFft = 400;
    int hopLength = 160;
    int chunkLength = 30;
    std::vector<float> melFilters; // empty when absent

    static WhisperPreprocessorConfig fromJson(const QByteArray& json);
};

// Reads one small configuration file of the model folder (capped in size); throws
// WhisperModelError naming the file when it is missing or unreadable.
QByteArray readModelFile(const QString& folder, const QString& name, qint64 maxBytes);

} // namespace velka::whisper
