#include "ondevice/whisper/WhisperModel.h"

#include "ondevice/whisper/LogMel.h"
#include "ondevice/whisper/WhisperError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velka::whisper {

namespace {

struct Loader {
    const TensorStore& store;
    std::string prefix;

    const TensorView& view(const std::string& name, const std::vector<int64_t>& shape) const
    {
        return store.require(prefix + name, shape);
    }
    std::vector<float> vec(const std::string& name, const std::vector<int64_t>& shape) const
    {
        return toFloatVector(view(name, shape));
    }
    WeightMatrix matrix(const std::string& name, int rows, int cols, std::vector<int64_t> shape = {}) const
    {
        if (shape.empty())
            shape = {rows, cols};
        const TensorView& v = view(name, shape);
        return WeightMatrix{v.dtype, v.data, rows, cols};
    }
    WhisperModel::Linear linear(const std::string& name, int out, int in, bool bias = true) const
    {
        WhisperModel::Linear l;
        l.weight = matrix(name + ".weight", out, in);
        if (bias)
            l.bias = vec(name + ".bias", {out});
        return l;
    }
    WhisperModel::Norm norm(const std::string& name, int d) const
    {
        return {vec(name + ".weight", {d}), vec(name + ".bias", {d})};
    }
    WhisperModel::Attention attention(const std::string& name, int d) const
    {
        return {linear(name + ".q_proj", d, d), linear(name + ".k_proj", d, d, false),
                linear(name + ".v_proj", d, d), linear(name + ".out_proj", d, d)};
    }
};

void addInPlace(float* x, const float* y, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        x[i] += y[i];
}

void scaleInPlace(float* x, size_t n, float s)
{
    for (size_t i = 0; i < n; ++i)
        x[i] *= s;
}

} // namespace

WhisperModel::~WhisperModel() = default;

std::unique_ptr<WhisperModel> WhisperModel::load(std::unique_ptr<TensorStore> store, const WhisperModelConfig& config)
{
    if (config.maxSourcePositions * 2 != LogMelFrontEnd::kFrames)
        throw WhisperModelError(QStringLiteral("The model's encoder expects %1 positions; 30 s windows need 1500.")
                                    .arg(config.maxSourcePositions));
    std::unique_ptr<WhisperModel> model(new WhisperModel);
    model->m_config = config;
    const TensorStore& s = *store;
    Loader l{s, s.contains("model.encoder.conv1.weight") ? "model." : ""};
    const int d = config.dModel;
    const int mels = config.numMelBins;

    model->m_conv1.weight = l.matrix("encoder.conv1.weight", d, mels * 3, {d, mels, 3});
    model->m_conv1.bias = l.vec("encoder.conv1.bias", {d});
    model->m_conv2.weight = l.matrix("encoder.conv2.weight", d, d * 3, {d, d, 3});
    model->m_conv2.bias = l.vec("encoder.conv2.bias", {d});
    model->m_encoderPositions = l.vec("encoder.embed_positions.weight", {config.maxSourcePositions, d});
    for (int i = 0; i < config.encoderLayers; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        EncoderLayer layer;
        layer.attnNorm = l.norm(p + "self_attn_layer_norm", d);
        layer.attn = l.attention(p + "self_attn", d);
        layer.ffnNorm = l.norm(p + "final_layer_norm", d);
        layer.fc1 = l.linear(p + "fc1", config.encoderFfn, d);
        layer.fc2 = l.linear(p + "fc2", d, config.encoderFfn);
        model->m_encoderLayers.push_back(std::move(layer));
    }
    model->m_encoderNorm = l.norm("encoder.layer_norm", d);

    model->m_embedTokens = l.matrix("decoder.embed_tokens.weight", config.vocabSize, d);
    model->m_decoderPositions = l.vec("decoder.embed_positions.weight", {config.maxTargetPositions, d});
    for (int i = 0; i < config.decoderLayers; ++i) {
        const std::string p = "decoder.layers." + std::to_string(i) + ".";
        DecoderLayer layer;
        layer.selfNorm = l.norm(p + "self_attn_layer_norm", d);
        layer.self = l.attention(p + "self_attn", d);
        layer.crossNorm = l.norm(p + "encoder_attn_layer_norm", d);
        layer.cross = l.attention(p + "encoder_attn", d);
        layer.ffnNorm = l.norm(p + "final_layer_norm", d);
        layer.fc1 = l.linear(p + "fc1", config.decoderFfn, d);
        layer.fc2 = l.linear(p + "fc2", d, config.decoderFfn);
        model->m_decoderLayers.push_back(std::move(layer));
    }
    model->m_decoderNorm = l.norm("decoder.layer_norm", d);
    // The output projection is tied to the token embedding; a checkpoint that stores its own
    // (an untied fine-tune) is honoured.
    model->m_outputProjection = model->m_embedTokens;
    if (s.contains("proj_out.weight"))
        model->m_outputProjection = Loader{s, ""}.matrix("proj_out.weight", config.vocabSize, d);
    model->m_store = std::move(store);
    return model;
}

// Multi-head attention of `rows` queries (already scaled) over `keys` keys/values with row
// stride `ldkv`; `valid` limits each query row to its first keys (causal decoding).
void WhisperModel::attend(const float* q, int rows, const float* k, const float* v, int keys, int ldkv, int heads,
                          const int* valid, float* out)
{
    const int d = m_config.dModel;
    const int hd = d / heads;
    if (rows <= 8) {
        attendFewRows(q, rows, d, k, v, keys, ldkv, heads, hd, valid, out, d);
        return;
    }
    m_scores.resize(size_t(rows) * size_t(keys));
    for (int h = 0; h < heads; ++h) {
        gemmNT(rows, keys, hd, 1.0f, q + h * hd, d, k + h * hd, ldkv, m_scores.data(), keys);
        softmaxRows(m_scores.data(), rows, keys, valid);
        gemmNN(rows, hd, keys, m_scores.data(), keys, v + h * hd, ldkv, out + h * hd, d);
    }
}

void WhisperModel::encode(const std::vector<float>& mel)
{
    const int d = m_config.dModel;
    const int mels = m_config.numMelBins;
    const int frames = LogMelFrontEnd::kFrames;
    const int positions = m_config.maxSourcePositions;
    if (mel.size() != size_t(mels) * frames)
        throw WhisperModelError(QStringLiteral("The audio features do not match the model's mel bins."));

    // Buffers are kept between windows: no allocation, zeroing or page faults per window.
    auto& ws = m_workspace;
    const size_t n = size_t(positions) * d;
    ws.unfolded.resize(std::max(size_t(frames) * mels * 3, n * 3));
    ws.h1.resize(size_t(frames) * d);
    for (auto* buffer : {&ws.x, &ws.xn, &ws.q, &ws.k, &ws.v, &ws.attn, &ws.proj})
        buffer->resize(n);
    ws.hidden.resize(size_t(positions) * m_config.encoderFfn);
    float* unfolded = ws.unfolded.data();

    // conv1 (kernel 3, padding 1) as one matrix product over unfolded input.
    for (int t = 0; t < frames; ++t) {
        float* row = unfolded + size_t(t) * mels * 3;
        for (int c = 0; c < mels; ++c) {
            const float* in = mel.data() + size_t(c) * frames;
            for (int k = 0; k < 3; ++k) {
                const int src = t + k - 1;
                row[c * 3 + k] = (src >= 0 && src < frames) ? in[src] : 0.0f;
            }
        }
    }
    float* h1 = ws.h1.data();
    linear(m_conv1.weight, m_conv1.bias, unfolded, frames, h1);
    geluInPlace(h1, ws.h1.size());

    // conv2 (kernel 3, stride 2, padding 1).
    for (int t = 0; t < positions; ++t) {
        float* row = unfolded + size_t(t) * d * 3;
        for (int k = 0; k < 3; ++k) {
            const int src = 2 * t + k - 1;
            const bool inside = src >= 0 && src < frames;
            const float* in = h1 + size_t(inside ? src : 0) * d;
            for (int c = 0; c < d; ++c)
                row[c * 3 + k] = inside ? in[c] : 0.0f;
        }
    }
    float* x = ws.x.data();
    linear(m_conv2.weight, m_conv2.bias, unfolded, positions, x);
    geluInPlace(x, n);
    addInPlace(x, m_encoderPositions.data(), n);

    const float scale = 1.0f / std::sqrt(float(d / m_config.encoderHeads));
    float* xn = ws.xn.data();
    float* q = ws.q.data();
    float* k = ws.k.data();
    float* v = ws.v.data();
    float* attn = ws.attn.data();
    float* proj = ws.proj.data();
    float* hidden = ws.hidden.data();
    for (auto& layer : m_encoderLayers) {
        layerNorm(x, positions, d, layer.attnNorm.gamma.data(), layer.attnNorm.beta.data(), xn);
        linear(layer.attn.q.weight, layer.attn.q.bias, xn, positions, q);
        scaleInPlace(q, n, scale);
        linear(layer.attn.k.weight, layer.attn.k.bias, xn, positions, k);
        linear(layer.attn.v.weight, layer.attn.v.bias, xn, positions, v);
        attend(q, positions, k, v, positions, d, m_config.encoderHeads, nullptr, attn);
        linear(layer.attn.out.weight, layer.attn.out.bias, attn, positions, proj);
        addInPlace(x, proj, n);

        layerNorm(x, positions, d, layer.ffnNorm.gamma.data(), layer.ffnNorm.beta.data(), xn);
        linear(layer.fc1.weight, layer.fc1.bias, xn, positions, hidden);
        geluInPlace(hidden, ws.hidden.size());
        linear(layer.fc2.weight, layer.fc2.bias, hidden, positions, proj);
        addInPlace(x, proj, n);
    }
    m_encoderOut.resize(n);
    layerNorm(x, positions, d, m_encoderNorm.gamma.data(), m_encoderNorm.beta.data(), m_encoderOut.data());

    // Cross-attention keys and values depend only on the window: compute them once.
    for (auto& layer : m_decoderLayers) {
        layer.crossK.resize(n);
        layer.crossV.resize(n);
        linear(layer.cross.k.weight, layer.cross.k.bias, m_encoderOut.data(), positions, layer.crossK.data());
        linear(layer.cross.v.weight, layer.cross.v.bias, m_encoderOut.data(), positions, layer.crossV.data());
    }
    m_decodedLength = 0;
}

std::vector<float> WhisperModel::decode(const std::vector<int>& tokens)
{
    const int d = m_config.dModel;
    const int count = int(tokens.size());
    if (count == 0)
        throw WhisperModelError(QStringLiteral("Decoding needs at least one token."));
    if (m_encoderOut.empty())
        throw WhisperModelError(QStringLiteral("Decoding needs an encoded window."));
    if (m_decodedLength + count > m_config.maxTargetPositions)
        throw WhisperModelError(QStringLiteral("The decoder context of %1 tokens is full.").arg(m_config.maxTargetPositions));
    const int start = m_decodedLength;
    const int total = start + count;
    const size_t n = size_t(count) * d;
    std::vector<float> x(n);
    std::vector<float> row(static_cast<size_t>(d));
    for (int i = 0; i < count; ++i) {
        const int token = tokens[size_t(i)];
        if (token < 0 || token >= m_config.vocabSize)
            throw WhisperModelError(QStringLiteral("Token %1 is outside the model's vocabulary.").arg(token));
        convertToFloat(m_embedTokens.dtype, m_embedTokens.data, size_t(token) * d, size_t(d), x.data() + size_t(i) * d);
        if (m_config.scaleEmbedding)
            scaleInPlace(x.data() + size_t(i) * d, size_t(d), std::sqrt(float(d)));
        addInPlace(x.data() + size_t(i) * d, m_decoderPositions.data() + size_t(start + i) * d, size_t(d));
    }
    const float scale = 1.0f / std::sqrt(float(d / m_config.decoderHeads));
    std::vector<float> xn(n), q(n), attn(n), proj(n);
    std::vector<float> hidden(size_t(count) * m_config.decoderFfn);
    std::vector<int> causal(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        causal[size_t(i)] = start + i + 1;
    const int sources = m_config.maxSourcePositions;
    for (auto& layer : m_decoderLayers) {
        if (layer.cacheK.empty()) {
            layer.cacheK.resize(size_t(m_config.maxTargetPositions) * d);
            layer.cacheV.resize(size_t(m_config.maxTargetPositions) * d);
        }
        layerNorm(x.data(), count, d, layer.selfNorm.gamma.data(), layer.selfNorm.beta.data(), xn.data());
        linear(layer.self.q.weight, layer.self.q.bias, xn.data(), count, q.data());
        scaleInPlace(q.data(), n, scale);
        linear(layer.self.k.weight, layer.self.k.bias, xn.data(), count, layer.cacheK.data() + size_t(start) * d);
        linear(layer.self.v.weight, layer.self.v.bias, xn.data(), count, layer.cacheV.data() + size_t(start) * d);
        attend(q.data(), count, layer.cacheK.data(), layer.cacheV.data(), total, d, m_config.decoderHeads,
               causal.data(), attn.data());
        linear(layer.self.out.weight, layer.self.out.bias, attn.data(), count, proj.data());
        addInPlace(x.data(), proj.data(), n);

        layerNorm(x.data(), count, d, layer.crossNorm.gamma.data(), layer.crossNorm.beta.data(), xn.data());
        linear(layer.cross.q.weight, layer.cross.q.bias, xn.data(), count, q.data());
        scaleInPlace(q.data(), n, scale);
        attend(q.data(), count, layer.crossK.data(), layer.crossV.data(), sources, d, m_config.decoderHeads,
               nullptr, attn.data());
        linear(layer.cross.out.weight, layer.cross.out.bias, attn.data(), count, proj.data());
        addInPlace(x.data(), proj.data(), n);

        layerNorm(x.data(), count, d, layer.ffnNorm.gamma.data(), layer.ffnNorm.beta.data(), xn.data());
        linear(layer.fc1.weight, layer.fc1.bias, xn.data(), count, hidden.data());
        geluInPlace(hidden.data(), hidden.size());
        linear(layer.fc2.weight, layer.fc2.bias, hidden.data(), count, proj.data());
        addInPlace(x.data(), proj.data(), n);
    }
    m_decodedLength = total;
    layerNorm(x.data() + size_t(count - 1) * d, 1, d, m_decoderNorm.gamma.data(), m_decoderNorm.beta.data(), row.data());
    std::vector<float> logits(static_cast<size_t>(m_config.vocabSize));
    linear(m_outputProjection, {}, row.data(), 1, logits.data());
    return logits;
}

} // namespace velka::whisper
