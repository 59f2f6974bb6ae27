#pragma once

#include "core/runtime/CancelToken.h"
#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/SafeTensors.h"
#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetDecoding.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velka::inference {
class PackedWeightFile;
}

namespace velka::parakeet {

// The weights of a Parakeet TDT model in the safetensors conversion's layout (names of the
// training code's state dict; convolutions channels-last; LSTM layers as Wx, Wh and one bias),
// and the network over them. Weight matrices are laid out once at load for the products
// (PackedMatrix, in the file's element type) and the file's pages of them let go; small derived
// tensors (norms, biases, convolution kernels with the batch norm folded in) are copied. One call
// at a time: the encoder keeps its working buffers between calls. Results are the same bits at
// every inference thread count.
class ParakeetModel {
public:
    // Checks every tensor the configuration calls for: present, of a float type, of exactly the
    // expected shape. Throws inference::ModelFileError naming model.safetensors otherwise.
    static void checkTensors(const inference::TensorStore& store, const ParakeetConfig& config);
    // The name and shape of every tensor the configuration calls for.
    static std::vector<std::pair<std::string, std::vector<int64_t>>> tensorShapes(const ParakeetConfig& config);
    // The weight matrices come from `cache` when given (mapped from its file, or packed into a
    // new one), else are packed into memory.
    static std::unique_ptr<ParakeetModel> load(std::unique_ptr<inference::TensorStore> store,
                                               const ParakeetConfig& config,
                                               inference::PackedWeightFile* cache = nullptr);
    ~ParakeetModel();

    const ParakeetConfig& config() const { return m_config; }

    // Encoder frames for `validFrames` feature frames: three halvings, (L − 1) / 2 + 1 each.
    static int encodedLength(int validFrames);

    // Subsampling of features [frames x melBins] to [encodedLength(validFrames) x d], computed in
    // blocks of output frames so memory stays proportional to the audio.
    std::vector<float> subsample(const float* features, int frames, int validFrames) const;
    // The encoder layers over x [frames x d], in place (√d scaling first when configured).
    // `cancel` is checked between layers.
    void encodeLayers(std::vector<float>& x, int frames, const CancelToken& cancel) const;

    // Every weight matrix laid out for the products, in the order a transcription reads them, e.g.
    // to move them onto a cache file's pages (no call may run meanwhile).
    void forEachMatrix(const std::function<void(inference::PackedMatrix&)>& fn);
    void forEachMatrix(const std::function<void(const inference::PackedMatrix&)>& fn) const;

    // Frees the buffers the encoder keeps between windows (the next window makes them again).
    void releaseWorkingMemory();
    size_t workingBytes() const;

    // A decoder over encoded frames [frames x d] with the prediction network at its start state.
    std::unique_ptr<TdtJointScores> startDecoding(const float* encoded, int frames) const;

    struct Dense {
        inference::PackedMatrix weight;
        std::vector<float> bias; // empty when the layer has none
    };
    struct Norm {
        std::vector<float> gamma, beta;
    };

private:
    ParakeetModel() = default;

    struct Layer {
        Norm ff1Norm, attNorm, convNorm, ff2Norm, outNorm;
        Dense ff1In, ff1Out, ff2In, ff2Out;
        Dense q, k, v, out;
        inference::PackedMatrix pos;
        std::vector<float> posBiasU, posBiasV; // [heads x headDim]
        Dense pointwise1, pointwise2;
        std::vector<float> depthwise;     // [kernel x d], batch norm folded in
        std::vector<float> depthwiseBias; // [d], batch norm folded in
    };

    // Intermediate values of an encoding, kept from layer to layer and from window to window
    // (grown as longer windows need) until releaseWorkingMemory().
    struct Buffers {
        std::vector<float> normed, hidden, q, k, v, positions, packed, wide, mixed;
    };
    mutable Buffers m_buffers; // calls are serialised by the owner

    void feedForward(const Norm& norm, const Dense& in, const Dense& out, std::vector<float>& x, int frames,
                     Buffers& b) const;
    void attention(const Layer& layer, std::vector<float>& x, int frames, const std::vector<float>& positions,
                   Buffers& b) const;
    void convolution(const Layer& layer, std::vector<float>& x, int frames, Buffers& b) const;

    friend class ParakeetJoint;

    ParakeetConfig m_config;
    std::unique_ptr<inference::TensorStore> m_store;

    // Subsampling: kernels as [9 x channels] (time-major 3 x 3 taps), pointwise as matrices.
    std::vector<float> m_conv0, m_conv0Bias, m_conv2, m_conv2Bias, m_conv5, m_conv5Bias;
    Dense m_conv3, m_conv6, m_preOut;
    std::vector<Layer> m_layers;

    // Prediction network and joint.
    const inference::TensorView* m_embed = nullptr;
    std::vector<Dense> m_lstmInput, m_lstmHidden; // Wx, Wh per layer; the bias sits with Wx
    Dense m_jointEnc, m_jointPred, m_jointOut;
};

} // namespace velka::parakeet
