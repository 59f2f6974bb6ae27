#include "ondevice/parakeet/ParakeetModel.h"

#include "ondevice/inference/InferenceError.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/inference/Workers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

namespace velka::parakeet {

using inference::ModelFileError;
using inference::PackedMatrix;
using inference::PackedView;
using inference::TensorDType;
using inference::TensorStore;
using inference::TensorView;

namespace {

QString shapeText(const std::vector<int64_t>& shape)
{
    QStringList parts;
    for (int64_t d : shape)
        parts << QString::number(d);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

const TensorView& require(const TensorStore& store, const std::string& name, const std::vector<int64_t>& shape)
{
    const QString qname = QString::fromStdString(name);
    const TensorView* view = store.find(name);
    if (!view)
        throw ModelFileError(QStringLiteral("The model file model.safetensors lacks the tensor %1.").arg(qname));
    if (view->dtype == TensorDType::Other)
        throw ModelFileError(QStringLiteral("The tensor %1 in model.safetensors has the unsupported type %2.")
                                 .arg(qname, QString::fromStdString(view->dtypeText)));
    if (view->shape != shape)
        throw ModelFileError(QStringLiteral("The tensor %1 in model.safetensors has shape %2, but config.json calls for %3.")
                                 .arg(qname, shapeText(view->shape), shapeText(shape)));
    return *view;
}

// Every tensor of the model with its shape, in the order the network uses them.
struct TensorList {
    std::vector<std::pair<std::string, std::vector<int64_t>>> entries;
    void add(std::string name, std::vector<int64_t> shape) { entries.emplace_back(std::move(name), std::move(shape)); }
};

TensorList expectedTensors(const ParakeetConfig& c)
{
    const bool useBias = c.useBias.value_or(false);
    TensorList t;
    const int64_t d = c.dModel, ch = c.subsamplingChannels, headDim = c.dModel / c.heads;
    const std::string pre = "encoder.pre_encode.";
    t.add(pre + "conv.0.weight", {ch, 3, 3, 1});
    t.add(pre + "conv.0.bias", {ch});
    for (const char* dw : {"conv.2", "conv.5"}) {
        t.add(pre + dw + ".weight", {ch, 3, 3, 1});
        t.add(pre + dw + ".bias", {ch});
    }
    for (const char* pw : {"conv.3", "conv.6"}) {
        t.add(pre + pw + ".weight", {ch, 1, 1, ch});
        t.add(pre + pw + ".bias", {ch});
    }
    t.add(pre + "out.weight", {d, ch * c.subsampledBins()});
    t.add(pre + "out.bias", {d});
    auto linear = [&](const std::string& name, int64_t out, int64_t in) {
        t.add(name + ".weight", {out, in});
        if (useBias)
            t.add(name + ".bias", {out});
    };
    auto norm = [&](const std::string& name) {
        t.add(name + ".weight", {d});
        t.add(name + ".bias", {d});
    };
    for (int i = 0; i < c.layers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        norm(p + "norm_feed_forward1");
        linear(p + "feed_forward1.linear1", c.ffn, d);
        linear(p + "feed_forward1.linear2", d, c.ffn);
        norm(p + "norm_self_att");
        for (const char* proj : {"linear_q", "linear_k", "linear_v", "linear_out"})
            linear(p + "self_attn." + proj, d, d);
        t.add(p + "self_attn.linear_pos.weight", {d, d});
        t.add(p + "self_attn.pos_bias_u", {c.heads, headDim});
        t.add(p + "self_attn.pos_bias_v", {c.heads, headDim});
        norm(p + "norm_conv");
        t.add(p + "conv.pointwise_conv1.weight", {2 * d, 1, d});
        if (useBias)
            t.add(p + "conv.pointwise_conv1.bias", {2 * d});
        t.add(p + "conv.depthwise_conv.weight", {d, c.convKernel, 1});
        if (useBias)
            t.add(p + "conv.depthwise_conv.bias", {d});
        for (const char* bn : {"weight", "bias", "running_mean", "running_var"})
            t.add(p + "conv.batch_norm." + bn, {d});
        t.add(p + "conv.pointwise_conv2.weight", {d, 1, d});
        if (useBias)
            t.add(p + "conv.pointwise_conv2.bias", {d});
        norm(p + "norm_feed_forward2");
        linear(p + "feed_forward2.linear1", c.ffn, d);
        linear(p + "feed_forward2.linear2", d, c.ffn);
        norm(p + "norm_out");
    }
    const int64_t h = c.predHidden, vocabulary = int64_t(c.vocabulary.size());
    t.add("decoder.prediction.embed.weight", {vocabulary + 1, h});
    for (int i = 0; i < c.predLayers; ++i) {
        const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(i) + ".";
        t.add(p + "Wx", {4 * h, h});
        t.add(p + "Wh", {4 * h, h});
        t.add(p + "bias", {4 * h});
    }
    t.add("joint.enc.weight", {c.jointHidden, d});
    t.add("joint.enc.bias", {c.jointHidden});
    t.add("joint.pred.weight", {c.jointHidden, h});
    t.add("joint.pred.bias", {c.jointHidden});
    t.add("joint.joint_net.2.weight", {c.jointOutputs(), c.jointHidden});
    t.add("joint.joint_net.2.bias", {c.jointOutputs()});
    return t;
}

// A weight matrix laid out for the products (from the cache of packed weights when there is
// one); the file's pages of it are let go.
PackedMatrix matrix(const TensorView& view, int rows, int cols, inference::PackedWeightFile* cache)
{
    return cache ? cache->matrix(view.name, view, rows, cols) : PackedMatrix::fromTensor(view, rows, cols);
}

// A 3 x 3 kernel [channels, 3, 3, 1] as [9 x channels], so the channel loop is innermost.
std::vector<float> tapsByChannel(const TensorView& view, int channels, int taps)
{
    const std::vector<float> raw = inference::toFloatVector(view);
    std::vector<float> out(size_t(taps) * size_t(channels));
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < taps; ++k)
            out[size_t(k) * channels + size_t(c)] = raw[size_t(c) * taps + size_t(k)];
    }
    return out;
}

// y[m x n] = x[m x k] · Wᵀ (+ bias).
void apply(const ParakeetModel::Dense& dense, const float* x, int m, float* y)
{
    inference::multiply(dense.weight, dense.bias, x, m, y);
}

void layerNorm(const ParakeetModel::Norm& norm, const float* x, int m, int d, float* y)
{
    inference::layerNorm(x, m, d, norm.gamma.data(), norm.beta.data(), y);
}

// Sinusoidal embeddings of the relative distances T−1 … −(T−1), one row each: [(2T − 1) x d].
std::vector<float> relativePositions(int frames, int d)
{
    const int rows = 2 * frames - 1;
    std::vector<float> pe(size_t(rows) * size_t(d));
    std::vector<double> frequency(size_t(d / 2 + 1));
    for (int i = 0; i < d; i += 2)
        frequency[size_t(i / 2)] = std::exp(-double(i) * std::log(10000.0) / d);
    inference::parallelFor(size_t(rows), 64, inference::inferenceThreads(), [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const double distance = double(frames - 1) - double(r);
            float* row = pe.data() + r * size_t(d);
            for (int i = 0; i < d; i += 2) {
                const double angle = distance * frequency[size_t(i / 2)];
                row[i] = float(std::sin(angle));
                if (i + 1 < d)
                    row[i + 1] = float(std::cos(angle));
            }
        }
    });
    return pe;
}

// Rows of a stride-2, padding-1 3 x 3 convolution stage kept for one block of output frames.
struct StageRows {
    int begin = 0, end = 0;  // frame range held
    int bins = 0;            // frequency bins per frame
    float* values = nullptr; // [(end − begin) x bins x channels]
    size_t count(int channels) const { return size_t(end - begin) * size_t(bins) * size_t(channels); }
};

// A range of output rows [begin, end) of a stride-2 stage needs input rows [2·begin − 1, 2·end − 1].
std::pair<int, int> inputRowsFor(int begin, int end, int inputRows)
{
    return {std::max(0, 2 * begin - 1), std::min(inputRows, 2 * end)};
}

int halved(int n)
{
    return (n - 1) / 2 + 1;
}

} // namespace

ParakeetModel::~ParakeetModel() = default;

void ParakeetModel::forEachMatrix(const std::function<void(PackedMatrix&)>& fn)
{
    // In the order a transcription reads them, so a warm-up running beside one stays ahead of it.
    for (Dense* dense : {&m_conv3, &m_conv6, &m_preOut})
        fn(dense->weight);
    for (Layer& l : m_layers) {
        for (Dense* dense : {&l.ff1In, &l.ff1Out, &l.q, &l.k, &l.v})
            fn(dense->weight);
        fn(l.pos);
        for (Dense* dense : {&l.out, &l.pointwise1, &l.pointwise2, &l.ff2In, &l.ff2Out})
            fn(dense->weight);
    }
    fn(m_jointEnc.weight);
    for (size_t i = 0; i < m_lstmInput.size(); ++i) {
        fn(m_lstmInput[i].weight);
        fn(m_lstmHidden[i].weight);
    }
    fn(m_jointPred.weight);
    fn(m_jointOut.weight);
}

void ParakeetModel::forEachMatrix(const std::function<void(const PackedMatrix&)>& fn) const
{
    const_cast<ParakeetModel*>(this)->forEachMatrix([&](PackedMatrix& m) { fn(m); });
}

void ParakeetModel::releaseWorkingMemory()
{
    m_buffers = {};
}

size_t ParakeetModel::workingBytes() const
{
    size_t bytes = 0;
    for (const auto* b : {&m_buffers.normed, &m_buffers.hidden, &m_buffers.q, &m_buffers.k, &m_buffers.v,
                          &m_buffers.positions, &m_buffers.packed, &m_buffers.wide, &m_buffers.mixed})
        bytes += b->capacity() * sizeof(float);
    return bytes;
}

int ParakeetModel::encodedLength(int validFrames)
{
    if (validFrames <= 0)
        return 0;
    return halved(halved(halved(validFrames)));
}

std::vector<std::pair<std::string, std::vector<int64_t>>> ParakeetModel::tensorShapes(const ParakeetConfig& config)
{
    return expectedTensors(config).entries;
}

namespace {

// config.json may leave out whether the layers have biases: then the weights say.
ParakeetConfig withBiasSetting(const TensorStore& store, ParakeetConfig config)
{
    if (!config.useBias)
        config.useBias = store.contains("encoder.layers.0.feed_forward1.linear1.bias");
    return config;
}

} // namespace

void ParakeetModel::checkTensors(const TensorStore& store, const ParakeetConfig& config)
{
    for (const auto& [name, shape] : expectedTensors(withBiasSetting(store, config)).entries)
        require(store, name, shape);
}

std::unique_ptr<ParakeetModel> ParakeetModel::load(std::unique_ptr<TensorStore> store, const ParakeetConfig& config,
                                                   inference::PackedWeightFile* cache)
{
    checkTensors(*store, config);
    std::unique_ptr<ParakeetModel> m(new ParakeetModel);
    m->m_config = withBiasSetting(*store, config);
    const TensorStore& s = *store;
    const ParakeetConfig& c = m->m_config;
    const bool useBias = *c.useBias;
    const int d = c.dModel, ch = c.subsamplingChannels;
    auto view = [&](const std::string& name) -> const TensorView& { return *s.find(name); };
    auto floats = [&](const std::string& name) { return inference::toFloatVector(view(name)); };
    auto dense = [&](const std::string& name, int out, int in, bool bias) {
        Dense result{matrix(view(name + ".weight"), out, in, cache), {}};
        if (bias)
            result.bias = floats(name + ".bias");
        return result;
    };
    auto norm = [&](const std::string& name) { return Norm{floats(name + ".weight"), floats(name + ".bias")}; };

    const std::string pre = "encoder.pre_encode.";
    m->m_conv0 = tapsByChannel(view(pre + "conv.0.weight"), ch, 9);
    m->m_conv0Bias = floats(pre + "conv.0.bias");
    m->m_conv2 = tapsByChannel(view(pre + "conv.2.weight"), ch, 9);
    m->m_conv2Bias = floats(pre + "conv.2.bias");
    m->m_conv5 = tapsByChannel(view(pre + "conv.5.weight"), ch, 9);
    m->m_conv5Bias = floats(pre + "conv.5.bias");
    m->m_conv3 = dense(pre + "conv.3", ch, ch, true);
    m->m_conv6 = dense(pre + "conv.6", ch, ch, true);
    m->m_preOut = dense(pre + "out", d, ch * c.subsampledBins(), true);

    for (int i = 0; i < c.layers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        Layer layer;
        layer.ff1Norm = norm(p + "norm_feed_forward1");
        layer.ff1In = dense(p + "feed_forward1.linear1", c.ffn, d, useBias);
        layer.ff1Out = dense(p + "feed_forward1.linear2", d, c.ffn, useBias);
        layer.attNorm = norm(p + "norm_self_att");
        layer.q = dense(p + "self_attn.linear_q", d, d, useBias);
        layer.k = dense(p + "self_attn.linear_k", d, d, useBias);
        layer.v = dense(p + "self_attn.linear_v", d, d, useBias);
        layer.out = dense(p + "self_attn.linear_out", d, d, useBias);
        layer.pos = matrix(view(p + "self_attn.linear_pos.weight"), d, d, cache);
        layer.posBiasU = floats(p + "self_attn.pos_bias_u");
        layer.posBiasV = floats(p + "self_attn.pos_bias_v");
        layer.convNorm = norm(p + "norm_conv");
        layer.pointwise1 = dense(p + "conv.pointwise_conv1", 2 * d, d, useBias);
        layer.pointwise2 = dense(p + "conv.pointwise_conv2", d, d, useBias);
        layer.ff2Norm = norm(p + "norm_feed_forward2");
        layer.ff2In = dense(p + "feed_forward2.linear1", c.ffn, d, useBias);
        layer.ff2Out = dense(p + "feed_forward2.linear2", d, c.ffn, useBias);
        layer.outNorm = norm(p + "norm_out");
        // Batch norm with running statistics is an affine map per channel: fold it into the
        // depthwise kernel and bias.
        const std::vector<float> kernel = tapsByChannel(view(p + "conv.depthwise_conv.weight"), d, c.convKernel);
        const std::vector<float> bias = useBias ? floats(p + "conv.depthwise_conv.bias") : std::vector<float>(size_t(d), 0.0f);
        const std::vector<float> gamma = floats(p + "conv.batch_norm.weight");
        const std::vector<float> beta = floats(p + "conv.batch_norm.bias");
        const std::vector<float> mean = floats(p + "conv.batch_norm.running_mean");
        const std::vector<float> variance = floats(p + "conv.batch_norm.running_var");
        layer.depthwise.resize(kernel.size());
        layer.depthwiseBias.resize(size_t(d));
        for (int ch2 = 0; ch2 < d; ++ch2) {
            const double v = double(variance[size_t(ch2)]) + 1e-5;
            if (!(v > 0) || !std::isfinite(v))
                throw ModelFileError(QStringLiteral("The tensor %1 in model.safetensors holds an invalid variance.")
                                         .arg(QString::fromStdString(p + "conv.batch_norm.running_var")));
            const double scale = gamma[size_t(ch2)] / std::sqrt(v);
            for (int k = 0; k < c.convKernel; ++k)
                layer.depthwise[size_t(k) * d + size_t(ch2)] = float(kernel[size_t(k) * d + size_t(ch2)] * scale);
            layer.depthwiseBias[size_t(ch2)] = float((bias[size_t(ch2)] - mean[size_t(ch2)]) * scale + beta[size_t(ch2)]);
        }
        m->m_layers.push_back(std::move(layer));
    }

    m->m_embed = &view("decoder.prediction.embed.weight");
    const int h = c.predHidden;
    for (int i = 0; i < c.predLayers; ++i) {
        const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(i) + ".";
        m->m_lstmInput.push_back(Dense{matrix(view(p + "Wx"), 4 * h, h, cache), floats(p + "bias")});
        m->m_lstmHidden.push_back(Dense{matrix(view(p + "Wh"), 4 * h, h, cache), {}});
    }
    m->m_jointEnc = dense("joint.enc", c.jointHidden, d, true);
    m->m_jointPred = dense("joint.pred", c.jointHidden, h, true);
    m->m_jointOut = dense("joint.joint_net.2", c.jointOutputs(), c.jointHidden, true);
    m->m_store = std::move(store);
    return m;
}

namespace {

// The subsampling's channel loops, written once and compiled for each instruction set (see
// subsampleFrames below). Nothing is contracted into fused multiply-adds, so every vector width
// rounds each value the same way: the bits do not depend on the kernel path.

// A stride-2, padding-1 3 x 3 convolution into rows [out.begin, out.end) of a stage, from an input
// of `inRows` frames of `inBins` bins (frames and bins outside are zero padding):
// each output starts from the bias and takes the taps in order, add(o, w, it, fi) adding the input
// at frame `it`, bin `fi` with the taps `w` to the channels `o`.
template <class Add>
[[gnu::always_inline]] inline void stridedConvolution(int inRows, int inBins, const float* taps, const float* bias,
                                                      int channels, const StageRows& out, const Add& add)
{
    for (int t = out.begin; t < out.end; ++t) {
        for (int f = 0; f < out.bins; ++f) {
            float* o = out.values + (size_t(t - out.begin) * size_t(out.bins) + size_t(f)) * size_t(channels);
            for (int c = 0; c < channels; ++c)
                o[c] = bias[c];
            for (int kt = 0; kt < 3; ++kt) {
                const int it = 2 * t - 1 + kt;
                if (it < 0 || it >= inRows)
                    continue;
                for (int kf = 0; kf < 3; ++kf) {
                    const int fi = 2 * f - 1 + kf;
                    if (fi >= 0 && fi < inBins)
                        add(o, taps + size_t(kt * 3 + kf) * size_t(channels), it, fi);
                }
            }
        }
    }
}

[[gnu::always_inline]] inline void relu(float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = std::max(0.0f, x[i]);
}

// Output frames per unit of the subsampling's work: a few hundred KB of intermediate rows per
// thread, and enough units to keep every thread busy on a short dictation.
constexpr int kSubsamplingFrames = 8;

// What the subsampling of one block of output frames reads.
struct Subsampling {
    const float* features;
    int frames, melBins, channels;
    const std::vector<float>*conv0, *conv0Bias, *conv2, *conv2Bias, *conv5, *conv5Bias;
    const ParakeetModel::Dense *conv3, *conv6;
};

const float* biasOf(const ParakeetModel::Dense& dense)
{
    return dense.bias.empty() ? nullptr : dense.bias.data();
}

// Output frames [a, b) of the three convolution stages, on the calling thread alone, flattened
// channel-major (index channel · bins + bin) into rows a … b − 1 of `flat`.
[[gnu::always_inline]] inline void subsampleFrames(const Subsampling& s, int a, int b, float* flat)
{
    const int ch = s.channels;
    const int rows1 = halved(s.frames), rows2 = halved(rows1);
    StageRows s2, s1;
    std::tie(s2.begin, s2.end) = inputRowsFor(a, b, rows2);
    std::tie(s1.begin, s1.end) = inputRowsFor(s2.begin, s2.end, rows1);
    s1.bins = halved(s.melBins);
    s2.bins = halved(s1.bins);
    StageRows s3{a, b, halved(s2.bins), nullptr};
    // Three buffers of this thread: the first stage's rows (later the third's depthwise output),
    // the second's depthwise output (later the third's rows), and the second's rows.
    const inference::Scratch one(0, s1.count(ch)), two(1, s2.count(ch)), three(2, s2.count(ch));
    // The first convolution has one input channel: each input value is spread over the channels.
    // The depthwise ones take each channel from the same channel.
    const auto spread = [&](float* o, const float* w, int it, int fi) __attribute__((always_inline)) {
        const float x = s.features[size_t(it) * size_t(s.melBins) + size_t(fi)];
        for (int c = 0; c < ch; ++c)
            o[c] += w[c] * x;
    };
    const auto channelwise = [&](const StageRows& in) {
        return [&in, ch](float* o, const float* w, int it, int fi) __attribute__((always_inline)) {
            const float* x = in.values + (size_t(it - in.begin) * size_t(in.bins) + size_t(fi)) * size_t(ch);
            for (int c = 0; c < ch; ++c)
                o[c] += w[c] * x[c];
        };
    };
    // A depthwise convolution of `in` into `mid`, then the pointwise one (a product) into `out`,
    // ReLU applied.
    const auto separable = [&](const StageRows& in, int inRows, const std::vector<float>& taps,
                               const std::vector<float>& bias, const ParakeetModel::Dense& pointwise,
                               const StageRows& mid, const StageRows& out) __attribute__((always_inline)) {
        stridedConvolution(inRows, in.bins, taps.data(), bias.data(), ch, mid, channelwise(in));
        inference::multiplyRows(pointwise.weight, 0, pointwise.weight.rows(), biasOf(pointwise), mid.values, size_t(ch),
                                (mid.end - mid.begin) * mid.bins, out.values, size_t(ch));
        relu(out.values, out.count(ch));
    };
    s1.values = one.data();
    stridedConvolution(s.frames, s.melBins, s.conv0->data(), s.conv0Bias->data(), ch, s1, spread);
    relu(s1.values, s1.count(ch));
    StageRows s2a = s2;
    s2a.values = two.data();
    s2.values = three.data();
    separable(s1, rows1, *s.conv2, *s.conv2Bias, *s.conv3, s2a, s2);
    StageRows s3a = s3;
    s3a.values = one.data();
    s3.values = two.data();
    separable(s2, rows2, *s.conv5, *s.conv5Bias, *s.conv6, s3a, s3);
    const size_t width = size_t(ch) * size_t(s3.bins);
    for (int r = 0; r < b - a; ++r) {
        for (int f = 0; f < s3.bins; ++f) {
            const float* src = s3.values + (size_t(r) * size_t(s3.bins) + size_t(f)) * size_t(ch);
            float* dst = flat + size_t(a + r) * width + size_t(f);
            for (int cc = 0; cc < ch; ++cc)
                dst[size_t(cc) * size_t(s3.bins)] = src[cc];
        }
    }
}

__attribute__((target("avx512f,prefer-vector-width=512"))) void subsampleFramesAvx512(const Subsampling& s, int a,
                                                                                     int b, float* flat)
{
    subsampleFrames(s, a, b, flat);
}

__attribute__((target("avx2"))) void subsampleFramesAvx2(const Subsampling& s, int a, int b, float* flat)
{
    subsampleFrames(s, a, b, flat);
}

void subsampleFramesPortable(const Subsampling& s, int a, int b, float* flat)
{
    subsampleFrames(s, a, b, flat);
}

} // namespace

std::vector<float> ParakeetModel::subsample(const float* features, int frames, int validFrames) const
{
    const ParakeetConfig& c = m_config;
    const int d = c.dModel, ch = c.subsamplingChannels;
    const int outFrames = encodedLength(validFrames);
    std::vector<float> result(size_t(outFrames) * size_t(d));
    if (outFrames == 0)
        return result;
    // Blocks of output frames through the three convolution stages, each block on one thread (one
    // team of threads for the whole stage, not one per step), then the output projection over
    // every frame at once, so its 16 MB of weights stream through once.
    const Subsampling s{features, frames, c.melBins, ch, &m_conv0, &m_conv0Bias, &m_conv2, &m_conv2Bias,
                        &m_conv5, &m_conv5Bias, &m_conv3, &m_conv6};
    const inference::KernelPaths paths = inference::kernelPaths();
    const auto block = paths.avx512 ? &subsampleFramesAvx512 : paths.avx2 ? &subsampleFramesAvx2 : &subsampleFramesPortable;
    const size_t width = size_t(ch) * size_t(c.subsampledBins());
    const auto flat = std::make_unique_for_overwrite<float[]>(size_t(outFrames) * width);
    const size_t units = size_t((outFrames + kSubsamplingFrames - 1) / kSubsamplingFrames);
    inference::parallelUnits(units, inference::inferenceThreads(), [&](size_t unit) {
        const int a = int(unit) * kSubsamplingFrames;
        block(s, a, std::min(outFrames, a + kSubsamplingFrames), flat.get());
    });
    apply(m_preOut, flat.get(), outFrames, result.data());
    return result;
}

namespace {

// x += s · y, split over the threads.
void addScaled(float* x, const float* y, size_t n, float s)
{
    inference::parallelFor(n, 32768, inference::inferenceThreads(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            x[i] += s * y[i];
    });
}

// Scratch slots of the attention's units.
constexpr int kQuerySlot = 0;
constexpr int kScoresSlot = 1;
constexpr int kPositionalSlot = 2;

float* sized(std::vector<float>& buffer, size_t count)
{
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

} // namespace

void ParakeetModel::feedForward(const Norm& norm, const Dense& in, const Dense& out, std::vector<float>& x,
                                int frames, Buffers& b) const
{
    const int d = m_config.dModel;
    const size_t count = size_t(frames) * size_t(d);
    float* normed = sized(b.normed, count);
    layerNorm(norm, x.data(), frames, d, normed);
    float* hidden = sized(b.hidden, size_t(frames) * size_t(in.weight.rows()));
    apply(in, normed, frames, hidden);
    inference::siluInPlace(hidden, size_t(frames) * size_t(in.weight.rows()));
    apply(out, hidden, frames, normed);
    addScaled(x.data(), normed, count, 0.5f);
}

void ParakeetModel::attention(const Layer& layer, std::vector<float>& x, int frames,
                              const std::vector<float>& positions, Buffers& b) const
{
    const int d = m_config.dModel, heads = m_config.heads, headDim = d / heads;
    const int t = frames;
    const size_t count = size_t(t) * size_t(d);
    float* normed = sized(b.normed, count);
    layerNorm(layer.attNorm, x.data(), t, d, normed);
    float* q = sized(b.q, count);
    float* k = sized(b.k, count);
    float* v = sized(b.v, count);
    apply(layer.q, normed, t, q);
    apply(layer.k, normed, t, k);
    apply(layer.v, normed, t, v);
    const int positionRows = 2 * t - 1;
    float* p = sized(b.positions, size_t(positionRows) * size_t(d));
    inference::multiply(layer.pos, nullptr, positions.data(), size_t(d), positionRows, p, size_t(d));

    // Each head's keys, position rows and values (transposed) are laid out for the products;
    // then work units of a head and a block of queries: content scores (q + u)·k, position
    // scores (q + v)·p for the distances this block needs, the relative shift as an index offset,
    // softmax, weighted values.
    constexpr TensorDType F32 = TensorDType::F32;
    const size_t keyFloats = inference::packedBytes(F32, t, headDim) / sizeof(float);
    const size_t positionFloats = inference::packedBytes(F32, positionRows, headDim) / sizeof(float);
    const size_t valueFloats = inference::packedBytes(F32, headDim, t) / sizeof(float);
    const size_t perHead = keyFloats + positionFloats + valueFloats;
    float* packed = sized(b.packed, size_t(heads) * perHead);
    constexpr int kPanel = PackedView::kPanelRows;
    constexpr int kQueryBlock = 96; // whole tiles of every kernel path
    const int blocks = (t + kQueryBlock - 1) / kQueryBlock;
    const float scale = 1.0f / std::sqrt(float(headDim));
    float* context = normed; // reused: [t x d]
    inference::parallelPhases(
        {size_t(heads), size_t(heads) * size_t(blocks)}, inference::inferenceThreads(),
        [&](size_t phase, size_t begin, size_t end) {
            if (phase == 0) {
                for (size_t h = begin; h < end; ++h) {
                    float* base = packed + h * perHead;
                    inference::packInto(F32, k + h * headDim, t, headDim, size_t(d), 1, base);
                    inference::packInto(F32, p + h * headDim, positionRows, headDim, size_t(d), 1, base + keyFloats);
                    inference::packInto(F32, v + h * headDim, headDim, t, 1, size_t(d),
                                        base + keyFloats + positionFloats);
                }
                return;
            }
            for (size_t task = begin; task < end; ++task) {
                const int h = int(task / size_t(blocks));
                const int i0 = int(task % size_t(blocks)) * kQueryBlock;
                const int i1 = std::min(t, i0 + kQueryBlock);
                const int rows = i1 - i0;
                const float* base = packed + size_t(h) * perHead;
                const PackedView keys{F32, base, t, headDim};
                const PackedView distances{F32, base + keyFloats, positionRows, headDim};
                const PackedView values{F32, base + keyFloats + positionFloats, headDim, t};

                const inference::Scratch biased(kQuerySlot, 2 * size_t(rows) * size_t(headDim));
                float* qu = biased.data();
                float* qv = qu + size_t(rows) * size_t(headDim);
                for (int r = 0; r < rows; ++r) {
                    const float* src = q + size_t(i0 + r) * d + size_t(h) * headDim;
                    for (int j = 0; j < headDim; ++j) {
                        qu[size_t(r) * headDim + size_t(j)] = src[j] + layer.posBiasU[size_t(h) * headDim + size_t(j)];
                        qv[size_t(r) * headDim + size_t(j)] = src[j] + layer.posBiasV[size_t(h) * headDim + size_t(j)];
                    }
                }
                const inference::Scratch scores(kScoresSlot, size_t(rows) * size_t(t));
                float* s = scores.data();
                inference::multiplyRows(keys, 0, t, nullptr, qu, size_t(headDim), rows, s, size_t(t));
                // Query i and key j are i − j apart: embedding row t − 1 − i + j. This block spans
                // rows t − i1 … 2t − 2 − i0; the product starts at the panel holding the first.
                const int first = (t - i1) / kPanel * kPanel;
                const int width = 2 * t - 1 - i0 - first;
                const inference::Scratch positional(kPositionalSlot, size_t(rows) * size_t(width));
                inference::multiplyRows(distances, first, first + width, nullptr, qv, size_t(headDim), rows,
                                        positional.data(), size_t(width));
                for (int r = 0; r < rows; ++r) {
                    float* sr = s + size_t(r) * t;
                    const float* ps = positional.data() + size_t(r) * width + size_t(t - 1 - (i0 + r) - first);
                    for (int j = 0; j < t; ++j)
                        sr[j] = (sr[j] + ps[j]) * scale;
                }
                inference::softmaxRows(s, rows, t);
                inference::multiplyRows(values, 0, headDim, nullptr, s, size_t(t), rows,
                                        context + size_t(i0) * d + size_t(h) * headDim, size_t(d));
            }
        },
        [](size_t) {});
    apply(layer.out, context, t, q);
    addScaled(x.data(), q, count, 1.0f);
}

void ParakeetModel::convolution(const Layer& layer, std::vector<float>& x, int frames, Buffers& b) const
{
    const int d = m_config.dModel, kernel = m_config.convKernel, half = kernel / 2;
    const size_t count = size_t(frames) * size_t(d);
    float* normed = sized(b.normed, count);
    layerNorm(layer.convNorm, x.data(), frames, d, normed);
    float* wide = sized(b.wide, 2 * count);
    apply(layer.pointwise1, normed, frames, wide);
    inference::gluRows(wide, frames, d, normed);
    float* mixed = sized(b.mixed, count);
    inference::parallelFor(size_t(frames), 16, inference::inferenceThreads(), [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            float* o = mixed + t * size_t(d);
            std::memcpy(o, layer.depthwiseBias.data(), size_t(d) * sizeof(float));
            for (int k = 0; k < kernel; ++k) {
                const long long at = (long long)t - half + k;
                if (at < 0 || at >= frames)
                    continue;
                const float* in = normed + size_t(at) * d;
                const float* w = layer.depthwise.data() + size_t(k) * d;
                for (int c = 0; c < d; ++c)
                    o[c] += w[c] * in[c];
            }
        }
    });
    inference::siluInPlace(mixed, count);
    apply(layer.pointwise2, mixed, frames, normed);
    addScaled(x.data(), normed, count, 1.0f);
}

void ParakeetModel::encodeLayers(std::vector<float>& x, int frames, const CancelToken& cancel) const
{
    const int d = m_config.dModel;
    if (frames == 0)
        return;
    if (m_config.xscaling) {
        const float s = std::sqrt(float(d));
        for (float& v : x)
            v *= s;
    }
    const std::vector<float> positions = relativePositions(frames, d);
    Buffers& buffers = m_buffers;
    for (const Layer& layer : m_layers) {
        cancel.throwIfCancelled();
        feedForward(layer.ff1Norm, layer.ff1In, layer.ff1Out, x, frames, buffers);
        attention(layer, x, frames, positions, buffers);
        convolution(layer, x, frames, buffers);
        feedForward(layer.ff2Norm, layer.ff2In, layer.ff2Out, x, frames, buffers);
        layerNorm(layer.outNorm, x.data(), frames, d, x.data());
    }
}

// The joint over a sequence of encoded frames. The encoder side of the joint is projected for all
// frames at once; while the prediction network's state stays the same, the joint is evaluated for
// a few frames ahead in one product, since blanks move the decoder forward without changing it.
class ParakeetJoint : public TdtJointScores {
public:
    ParakeetJoint(const ParakeetModel& model, const float* encoded, int frames)
        : m_model(model)
        , m_frames(frames)
    {
        const ParakeetConfig& c = model.m_config;
        m_hiddenSize = c.predHidden;
        m_jointHidden = c.jointHidden;
        m_outputs = c.jointOutputs();
        m_encoder.resize(size_t(frames) * size_t(m_jointHidden));
        if (frames > 0)
            apply(model.m_jointEnc, encoded, frames, m_encoder.data());
        m_h.assign(size_t(c.predLayers) * m_hiddenSize, 0.0f);
        m_c.assign(size_t(c.predLayers) * m_hiddenSize, 0.0f);
        // The prediction network starts from a zero input and a zero state.
        step(std::vector<float>(size_t(m_hiddenSize), 0.0f));
    }

    const float* scores(int frame) override
    {
        if (m_blockValid && frame >= m_blockStart && frame < m_blockStart + m_blockRows)
            return m_logits.data() + size_t(frame - m_blockStart) * size_t(m_outputs);
        m_blockStart = frame;
        m_blockRows = std::max(1, std::min(kAhead, m_frames - frame));
        m_hidden.resize(size_t(m_blockRows) * size_t(m_jointHidden));
        for (int r = 0; r < m_blockRows; ++r) {
            const float* e = m_encoder.data() + size_t(frame + r) * size_t(m_jointHidden);
            float* hrow = m_hidden.data() + size_t(r) * size_t(m_jointHidden);
            for (int j = 0; j < m_jointHidden; ++j)
                hrow[j] = std::max(0.0f, e[j] + m_prediction[size_t(j)]);
        }
        m_logits.resize(size_t(m_blockRows) * size_t(m_outputs));
        apply(m_model.m_jointOut, m_hidden.data(), m_blockRows, m_logits.data());
        m_blockValid = true;
        return m_logits.data();
    }

    void advance(int token) override
    {
        std::vector<float> input(static_cast<size_t>(m_hiddenSize));
        const TensorView& embed = *m_model.m_embed;
        inference::convertToFloat(embed.dtype, embed.data, size_t(token) * size_t(m_hiddenSize), size_t(m_hiddenSize),
                                  input.data());
        step(input);
    }

private:
    static constexpr int kAhead = 4;

    static float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

    void step(std::vector<float> input)
    {
        const int h = m_hiddenSize;
        std::vector<float> gates(size_t(4 * h)), recurrent(size_t(4 * h));
        for (size_t l = 0; l < m_model.m_lstmInput.size(); ++l) {
            float* hl = m_h.data() + l * size_t(h);
            float* cl = m_c.data() + l * size_t(h);
            apply(m_model.m_lstmInput[l], input.data(), 1, gates.data());
            apply(m_model.m_lstmHidden[l], hl, 1, recurrent.data());
            for (int j = 0; j < h; ++j) {
                const float i = sigmoid(gates[size_t(j)] + recurrent[size_t(j)]);
                const float f = sigmoid(gates[size_t(h + j)] + recurrent[size_t(h + j)]);
                const float g = std::tanh(gates[size_t(2 * h + j)] + recurrent[size_t(2 * h + j)]);
                const float o = sigmoid(gates[size_t(3 * h + j)] + recurrent[size_t(3 * h + j)]);
                cl[j] = f * cl[j] + i * g;
                hl[j] = o * std::tanh(cl[j]);
            }
            input.assign(hl, hl + h);
        }
        m_prediction.resize(size_t(m_jointHidden));
        apply(m_model.m_jointPred, input.data(), 1, m_prediction.data());
        m_blockValid = false;
    }

    const ParakeetModel& m_model;
    int m_frames;
    int m_hiddenSize = 0, m_jointHidden = 0, m_outputs = 0;
    std::vector<float> m_encoder;    // [frames x jointHidden]
    std::vector<float> m_h, m_c;     // [layers x hidden]
    std::vector<float> m_prediction; // [jointHidden]
    std::vector<float> m_hidden, m_logits;
    int m_blockStart = 0, m_blockRows = 0;
    bool m_blockValid = false;
};

std::unique_ptr<TdtJointScores> ParakeetModel::startDecoding(const float* encoded, int frames) const
{
    return std::make_unique<ParakeetJoint>(*this, encoded, frames);
}

} // namespace velka::parakeet
