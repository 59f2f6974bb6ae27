#include "ondevice/parakeet/ParakeetConfig.h"

#include "ondevice/inference/InferenceError.h"

#include <QDir>
#include <QFile>

#include <rapidjson/document.h>

#include <cmath>

namespace velka::parakeet {

namespace {

using inference::ModelFileError;
using Value = rapidjson::Value;

[[noreturn]] void fail(const QString& what)
{
    throw ModelFileError(QStringLiteral("The model file config.json %1.").arg(what));
}


// The whole document, for settings written as references to others ("${model_defaults.x}", as
// training configurations often are).
thread_local const Value* t_root = nullptr;

const Value* resolve(const Value* v)
{
    for (int depth = 0; v && v->IsString() && depth < 8; ++depth) {
        const std::string text(v->GetString(), v->GetStringLength());
        if (text.size() < 4 || text.compare(0, 2, "${") != 0 || text.back() != '}')
            return v;
        const Value* at = t_root;
        size_t start = 2;
        while (at && start < text.size() - 1) {
            size_t dot = text.find('.', start);
            if (dot == std::string::npos || dot > text.size() - 1)
                dot = text.size() - 1;
            const std::string part = text.substr(start, dot - start);
            if (!at->IsObject())
                return nullptr;
            auto it = at->FindMember(part.c_str());
            at = it == at->MemberEnd() ? nullptr : &it->value;
            start = dot + 1;
        }
        v = at;
    }
    return v && v->IsNull() ? nullptr : v;
}

const Value* find(const Value& parent, const char* key)
{
    auto it = parent.FindMember(key);
    return it == parent.MemberEnd() ? nullptr : resolve(&it->value);
}

const Value& section(const Value& parent, const char* key, const char* path)
{
    const Value* v = find(parent, key);
    if (!v || !v->IsObject())
        fail(QStringLiteral("lacks the section \"%1\"").arg(QLatin1String(path)));
    return *v;
}

// A whole number in [low, high].
int integer(const Value& parent, const char* key, const char* path, int low, int high)
{
    const Value* v = find(parent, key);
    if (!v)
        fail(QStringLiteral("lacks \"%1\"").arg(QLatin1String(path)));
    double d = 0;
    if (v->IsInt64())
        d = double(v->GetInt64());
    else if (v->IsNumber() && std::isfinite(v->GetDouble()) && std::floor(v->GetDouble()) == v->GetDouble())
        d = v->GetDouble();
    else
        fail(QStringLiteral("has an invalid \"%1\"").arg(QLatin1String(path)));
    if (d < low || d > high)
        fail(QStringLiteral("has \"%1\" = %2, outside %3 to %4").arg(QLatin1String(path)).arg(d).arg(low).arg(high));
    return int(d);
}

double number(const Value& parent, const char* key, const char* path)
{
    const Value* v = find(parent, key);
    if (!v || !v->IsNumber() || !std::isfinite(v->GetDouble()))
        fail(QStringLiteral("lacks a number \"%1\"").arg(QLatin1String(path)));
    return v->GetDouble();
}

bool boolean(const Value& parent, const char* key, const char* path)
{
    const Value* v = find(parent, key);
    if (!v || !v->IsBool())
        fail(QStringLiteral("lacks the true/false setting \"%1\"").arg(QLatin1String(path)));
    return v->GetBool();
}

// An optional text setting must, when present, be one of the values this implementation runs.
void expectText(const Value& parent, const char* key, const char* path, std::initializer_list<const char*> allowed)
{
    const Value* v = find(parent, key);
    if (!v)
        return;
    if (v->IsString()) {
        const std::string text(v->GetString(), v->GetStringLength());
        for (const char* a : allowed) {
            if (text == a)
                return;
        }
        fail(QStringLiteral("asks for the unsupported %1 \"%2\"").arg(QLatin1String(path), QString::fromStdString(text)));
    }
    fail(QStringLiteral("has an invalid \"%1\"").arg(QLatin1String(path)));
}

std::vector<int> durationList(const Value& v, const char* path)
{
    if (!v.IsArray() || v.Empty() || v.Size() > 64)
        fail(QStringLiteral("has an invalid \"%1\"").arg(QLatin1String(path)));
    std::vector<int> out;
    for (const auto& d : v.GetArray()) {
        if (!d.IsInt() || d.GetInt() < 0 || d.GetInt() > 1000)
            fail(QStringLiteral("has an invalid duration in \"%1\"").arg(QLatin1String(path)));
        out.push_back(d.GetInt());
    }
    return out;
}

} // namespace

int ParakeetConfig::subsampledBins() const
{
    int bins = melBins;
    for (int i = 0; i < 3; ++i)
        bins = (bins - 1) / 2 + 1;
    return bins;
}

ParakeetConfig ParakeetConfig::fromJson(const QByteArray& json)
{
    rapidjson::Document doc;
    // Iterative parsing: deep nesting in a hostile file cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.constData(), size_t(json.size()));
    if (doc.HasParseError() || !doc.IsObject())
        fail(QStringLiteral("is not a valid JSON object"));
    t_root = &doc;
    struct ClearRoot {
        ~ClearRoot() { t_root = nullptr; }
    } clearRoot;
    ParakeetConfig c;

    const Value& pre = section(doc, "preprocessor", "preprocessor");
    c.sampleRate = integer(pre, "sample_rate", "preprocessor.sample_rate", 1, 1000000);
    if (c.sampleRate != 16000)
        fail(QStringLiteral("asks for %1 Hz audio; only 16 kHz is supported").arg(c.sampleRate));
    c.melBins = integer(pre, "features", "preprocessor.features", 8, 512);
    c.fftSize = integer(pre, "n_fft", "preprocessor.n_fft", 16, 8192);
    const double windowSeconds = number(pre, "window_size", "preprocessor.window_size");
    const double strideSeconds = number(pre, "window_stride", "preprocessor.window_stride");
    c.windowLength = int(std::lround(windowSeconds * c.sampleRate));
    c.hop = int(std::lround(strideSeconds * c.sampleRate));
    if (c.windowLength != 400 || c.hop != 160 || c.fftSize != 512)
        fail(QStringLiteral("asks for an audio front end other than 25 ms windows every 10 ms with a 512-point FFT"));
    expectText(pre, "window", "preprocessor.window", {"hann"});
    expectText(pre, "normalize", "preprocessor.normalize", {"per_feature"});
    if (const Value* log = find(pre, "log"); log && !(log->IsBool() && log->GetBool()))
        fail(QStringLiteral("asks for features without the logarithm"));
    if (const Value* splice = find(pre, "frame_splicing"); splice && !(splice->IsInt() && splice->GetInt() == 1))
        fail(QStringLiteral("asks for frame splicing"));

    const Value& enc = section(doc, "encoder", "encoder");
    c.layers = integer(enc, "n_layers", "encoder.n_layers", 1, 128);
    c.dModel = integer(enc, "d_model", "encoder.d_model", 2, 8192);
    c.heads = integer(enc, "n_heads", "encoder.n_heads", 1, 256);
    if (c.dModel % c.heads != 0)
        fail(QStringLiteral("has a width not divisible by its head count"));
    const int expansion = integer(enc, "ff_expansion_factor", "encoder.ff_expansion_factor", 1, 64);
    c.ffn = c.dModel * expansion;
    c.convKernel = integer(enc, "conv_kernel_size", "encoder.conv_kernel_size", 1, 255);
    if (c.convKernel % 2 == 0)
        fail(QStringLiteral("asks for an even convolution kernel"));
    // −1 means as wide as the model.
    c.subsamplingChannels = integer(enc, "subsampling_conv_channels", "encoder.subsampling_conv_channels", -1, 8192);
    if (c.subsamplingChannels == -1)
        c.subsamplingChannels = c.dModel;
    else if (c.subsamplingChannels < 1)
        fail(QStringLiteral("has an invalid \"encoder.subsampling_conv_channels\""));
    if (integer(enc, "feat_in", "encoder.feat_in", 1, 512) != c.melBins)
        fail(QStringLiteral("gives the encoder a feature count other than the front end's"));
    if (find(enc, "subsampling_factor") && integer(enc, "subsampling_factor", "encoder.subsampling_factor", 1, 64) != 8)
        fail(QStringLiteral("asks for a subsampling factor other than 8"));
    expectText(enc, "subsampling", "encoder.subsampling", {"dw_striding"});
    expectText(enc, "self_attention_model", "encoder.self_attention_model", {"rel_pos"});
    expectText(enc, "conv_norm_type", "encoder.conv_norm_type", {"batch_norm"});
    if (const Value* causal = find(enc, "causal_downsampling"); causal && !(causal->IsBool() && !causal->GetBool()))
        fail(QStringLiteral("asks for causal subsampling"));
    // Every frame attends to every other; a limited context would need another attention.
    if (const Value* context = find(enc, "att_context_size"); context) {
        bool full = context->IsArray() && context->Size() == 2;
        if (full) {
            for (const auto& side : context->GetArray())
                full = full && side.IsInt() && side.GetInt() == -1;
        }
        if (!full)
            fail(QStringLiteral("asks for a limited attention context"));
    }
    // Whether the embeddings are scaled by √d changes every result: the file must say.
    c.xscaling = boolean(enc, "xscaling", "encoder.xscaling");
    // Without the setting, the weights tell whether the layers have biases.
    if (find(enc, "use_bias"))
        c.useBias = boolean(enc, "use_bias", "encoder.use_bias");

    const Value& dec = section(doc, "decoder", "decoder");
    const Value& prednet = section(dec, "prednet", "decoder.prednet");
    c.predHidden = integer(prednet, "pred_hidden", "decoder.prednet.pred_hidden", 1, 8192);
    c.predLayers = integer(prednet, "pred_rnn_layers", "decoder.prednet.pred_rnn_layers", 1, 16);

    const Value& joint = section(doc, "joint", "joint");
    const Value& jointnet = section(joint, "jointnet", "joint.jointnet");
    c.jointHidden = integer(jointnet, "joint_hidden", "joint.jointnet.joint_hidden", 1, 8192);
    expectText(jointnet, "activation", "joint.jointnet.activation", {"relu"});
    const Value* vocabulary = find(joint, "vocabulary");
    if (!vocabulary || !vocabulary->IsArray() || vocabulary->Empty() || vocabulary->Size() > 1000000)
        fail(QStringLiteral("lacks the list \"joint.vocabulary\""));
    for (const auto& piece : vocabulary->GetArray()) {
        if (!piece.IsString())
            fail(QStringLiteral("has a vocabulary entry that is not text"));
        c.vocabulary.emplace_back(piece.GetString(), piece.GetStringLength());
    }
    const int vocabularySize = int(c.vocabulary.size());
    if (find(joint, "num_classes") && integer(joint, "num_classes", "joint.num_classes", 1, 1000000) != vocabularySize)
        fail(QStringLiteral("has %1 vocabulary pieces but \"joint.num_classes\" disagrees").arg(vocabularySize));
    if (find(dec, "vocab_size") && integer(dec, "vocab_size", "decoder.vocab_size", 1, 1000000) != vocabularySize)
        fail(QStringLiteral("has %1 vocabulary pieces but \"decoder.vocab_size\" disagrees").arg(vocabularySize));

    // The TDT durations: the decoding section, else the model defaults, else the loss settings.
    const Value* durations = nullptr;
    auto candidate = [&](const Value* v) {
        if (!durations && v && v->IsArray())
            durations = v;
    };
    if (const Value* decoding = find(doc, "decoding"); decoding && decoding->IsObject())
        candidate(find(*decoding, "durations"));
    if (const Value* defaults = find(doc, "model_defaults"); defaults && defaults->IsObject())
        candidate(find(*defaults, "tdt_durations"));
    if (const Value* loss = find(doc, "loss"); loss && loss->IsObject()) {
        if (const Value* kwargs = find(*loss, "tdt_kwargs"); kwargs && kwargs->IsObject())
            candidate(find(*kwargs, "durations"));
    }
    if (!durations)
        fail(QStringLiteral("lacks the TDT durations"));
    c.durations = durationList(*durations, "durations");
    if (find(joint, "num_extra_outputs")
        && integer(joint, "num_extra_outputs", "joint.num_extra_outputs", 0, 64) != int(c.durations.size()))
        fail(QStringLiteral("lists %1 durations but \"joint.num_extra_outputs\" disagrees").arg(c.durations.size()));
    return c;
}

QByteArray readParakeetFile(const QString& folder, const QString& name, qint64 maxBytes)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.exists())
        throw ModelFileError(QStringLiteral("The model folder lacks %1.").arg(name));
    if (file.size() > maxBytes)
        throw ModelFileError(QStringLiteral("The model file %1 is unexpectedly large.").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw ModelFileError(QStringLiteral("The model file %1 cannot be read: %2.").arg(name, file.errorString()));
    return file.readAll();
}

} // namespace velka::parakeet
