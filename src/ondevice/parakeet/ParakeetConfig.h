#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace velka::parakeet {

// The parts of a Parakeet TDT model's config.json (its training configuration as JSON) that
// inference needs. fromJson() checks the values this implementation supports and throws
// inference::ModelFileError naming config.json otherwise.
struct ParakeetConfig {
    // Front end ("preprocessor").
    int sampleRate = 16000;
    int melBins = 128;
    int fftSize = 512;
    int windowLength = 400;
    int hop = 160;

    // FastConformer encoder.
    int layers = 24;
    int dModel = 1024;
    int heads = 8;
    int ffn = 4096;
    int convKernel = 9;
    int subsamplingChannels = 256;
    bool xscaling = false;
    std::optional<bool> useBias; // unset when config.json does not say (the weights decide)

    // Prediction network and joint.
    int predHidden = 640;
    int predLayers = 2;
    int jointHidden = 640;
    std::vector<std::string> vocabulary; // SentencePiece pieces, UTF-8; blank is vocabulary.size()
    std::vector<int> durations;          // frames advanced per duration class

    int blank() const { return int(vocabulary.size()); }
    // Width of the joint's output: tokens, blank and one logit per duration.
    int jointOutputs() const { return int(vocabulary.size()) + 1 + int(durations.size()); }
    // Frequency bins left after the three stride-2 subsampling steps.
    int subsampledBins() const;

    static ParakeetConfig fromJson(const QByteArray& json);
};

// Reads `name` from the model folder, refusing files larger than `maxBytes`; throws
// inference::ModelFileError naming the file when it is missing or unreadable.
QByteArray readParakeetFile(const QString& folder, const QString& name, qint64 maxBytes);

} // namespace velka::parakeet
