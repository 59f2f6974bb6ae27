#include "ondevice/whisper/WhisperConfig.h"

#include "ondevice/whisper/WhisperError.h"

#include <QDir>
#include <QFile>

#include <rapidjson/document.h>

#include <cmath>
#include <limits>

namespace velka::whisper {

namespace {

constexpr int kMaxMelBins = 512;

rapidjson::Document parse(const QByteArray& json, const char* file)
{
    rapidjson::Document doc;
    // Iterative parsing: deep nesting in a hostile file cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.constData(), size_t(json.size()));
    if (doc.HasParseError() || !doc.IsObject())
        throw WhisperModelError(QStringLiteral("The model file %1 is not a valid JSON object.").arg(QLatin1String(file)));
    return doc;
}

int positiveInt(const rapidjson::Value& obj, const char* key, const char* file, std::optional<int> fallback = {})
{
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || it->value.IsNull()) {
        if (fallback)
            return *fallback;
        throw WhisperModelError(QStringLiteral("The model file %1 lacks \"%2\".").arg(QLatin1String(file), QLatin1String(key)));
    }
    if (!it->value.IsInt() || it->value.GetInt() <= 0 || it->value.GetInt() > (1 << 24))
        throw WhisperModelError(QStringLiteral("The model file %1 has an invalid \"%2\".").arg(QLatin1String(file), QLatin1String(key)));
    return it->value.GetInt();
}

std::vector<int> intList(const rapidjson::Value& obj, const char* key)
{
    std::vector<int> out;
    auto it = obj.FindMember(key);
    if (it == obj.MemberEnd() || !it->value.IsArray())
        return out;
    for (const auto& v : it->value.GetArray()) {
        if (v.IsInt())
            out.push_back(v.GetInt());
    }
    return out;
}

} // namespace

QByteArray readModelFile(const QString& folder, const QString& name, qint64 maxBytes)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.exists())
        throw WhisperModelError(QStringLiteral("The model folder lacks %1.").arg(name));
    if (file.size() > maxBytes)
        throw WhisperModelError(QStringLiteral("The model file %1 is unexpectedly large.").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw WhisperModelError(QStringLiteral("The model file %1 cannot be read: %2.").arg(name, file.errorString()));
    return file.readAll();
}

WhisperModelConfig WhisperModelConfig::fromJson(const QByteArray& json)
{
    const char* f = "config.json";
    auto doc = parse(json, f);
    WhisperModelConfig c;
    c.dModel = positiveInt(doc, "d_model", f);
    c.encoderLayers = positiveInt(doc, "encoder_layers", f);
    c.decoderLayers = positiveInt(doc, "decoder_layers", f);
    c.encoderHeads = positiveInt(doc, "encoder_attention_heads", f);
    c.decoderHeads = positiveInt(doc, "decoder_attention_heads", f);
    c.encoderFfn = positiveInt(doc, "encoder_ffn_dim", f, 4 * c.dModel);
    c.decoderFfn = positiveInt(doc, "decoder_ffn_dim", f, 4 * c.dModel);
    c.numMelBins = positiveInt(doc, "num_mel_bins", f);
    c.vocabSize = positiveInt(doc, "vocab_size", f);
    c.maxSourcePositions = positiveInt(doc, "max_source_positions", f, 1500);
    c.maxTargetPositions = positiveInt(doc, "max_target_positions", f, 448);
    auto se = doc.FindMember("scale_embedding");
    c.scaleEmbedding = se != doc.MemberEnd() && se->value.IsBool() && se->value.GetBool();
    if (c.dModel % c.encoderHeads != 0 || c.dModel % c.decoderHeads != 0)
        throw WhisperModelError(QStringLiteral("The model file config.json has a width not divisible by its head count."));
    auto act = doc.FindMember("activation_function");
    if (act != doc.MemberEnd() && act->value.IsString() && std::string(act->value.GetString()) != "gelu")
        throw WhisperModelError(QStringLiteral("The model uses the unsupported activation %1.").arg(QString::fromUtf8(act->value.GetString())));
    return c;
}

WhisperGenerationConfig WhisperGenerationConfig::fromJson(const QByteArray& json)
{
    auto doc = parse(json, "generation_config.json");
    WhisperGenerationConfig g;
    g.suppressTokens = intList(doc, "suppress_tokens");
    g.beginSuppressTokens = intList(doc, "begin_suppress_tokens");
    auto ml = doc.FindMember("is_multilingual");
    if (ml != doc.MemberEnd() && ml->value.IsBool())
        g.isMultilingual = ml->value.GetBool();
    return g;
}

WhisperPreprocessorConfig WhisperPreprocessorConfig::fromJson(const QByteArray& json)
{
    const char* f = "preprocessor_config.json";
    auto doc = parse(json, f);
    const rapidjson::Value* obj = &doc;
    auto nested = doc.FindMember("feature_extractor");
    if (nested != doc.MemberEnd() && nested->value.IsObject())
        obj = &nested->value;
    WhisperPreprocessorConfig p;
    p.featureSize = positiveInt(*obj, "feature_size", f, 80);
    // Whisper models have 80 or 128 mel bins; the filter bank is sized by this number, so a
    // hostile file must not be able to ask for millions.
    if (p.featureSize > kMaxMelBins)
        throw WhisperModelError(QStringLiteral("The model file preprocessor_config.json asks for %1 mel bins; at most %2 are supported.")
                                    .arg(p.featureSize)
                                    .arg(kMaxMelBins));
    p.samplingRate = positiveInt(*obj, "sampling_rate", f, 16000);
    p.nFft = positiveInt(*obj, "n_fft", f, 400);
    p.hopLength = positiveInt(*obj, "hop_length", f, 160);
    p.chunkLength = positiveInt(*obj, "chunk_length", f, 30);
    if (p.samplingRate != 16000 || p.nFft != 400 || p.hopLength != 160)
        throw WhisperModelError(QStringLiteral("The model expects an audio front end other than 16 kHz, a 400-point FFT and hop 160."));
    if (p.chunkLength != 30)
        throw WhisperModelError(QStringLiteral("The model expects windows of %1 s; only 30 s windows are supported.").arg(p.chunkLength));

    auto mf = obj->FindMember("mel_filters");
    if (mf != obj->MemberEnd() && mf->value.IsArray() && mf->value.Size() > 0) {
        const int fftBins = p.nFft / 2 + 1;
        const auto& rows = mf->value;
        const int nRows = int(rows.Size());
        const bool melMajor = nRows == p.featureSize; // melBins x fftBins
        const bool fftMajor = nRows == fftBins;       // fftBins x melBins
        const int nCols = melMajor ? fftBins : p.featureSize;
        if (!melMajor && !fftMajor)
            throw WhisperModelError(QStringLiteral("The mel filters of preprocessor_config.json have an unexpected shape."));
        // Every row is checked before the matrix is allocated.
        for (int r = 0; r < nRows; ++r) {
            if (!rows[r].IsArray() || int(rows[r].Size()) != nCols)
                throw WhisperModelError(QStringLiteral("The mel filters of preprocessor_config.json have an unexpected shape."));
            for (int c = 0; c < nCols; ++c) {
                const auto& v = rows[r][c];
                if (!v.IsNumber() || !std::isfinite(v.GetDouble())
                    || std::fabs(v.GetDouble()) > double(std::numeric_limits<float>::max()))
                    throw WhisperModelError(QStringLiteral("The mel filters of preprocessor_config.json hold a value that is not a number."));
            }
        }
        p.melFilters.assign(size_t(p.featureSize) * fftBins, 0.0f);
        for (int r = 0; r < nRows; ++r) {
            for (int c = 0; c < nCols; ++c) {
                const float v = float(rows[r][c].GetDouble());
                if (melMajor)
                    p.melFilters[size_t(r) * fftBins + c] = v;
                else
                    p.melFilters[size_t(c) * fftBins + r] = v;
            }
        }
    }
    return p;
}

} // namespace velka::whisper
