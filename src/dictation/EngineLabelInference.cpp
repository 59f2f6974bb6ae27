#include "dictation/EngineLabelInference.h"

#include "cloud/options/CloudModelOptions.h"

#include <QList>
#include <QPair>

namespace velka::EngineLabelInference {

namespace {

using ModelOptions = QList<QPair<QString, QString>>; // id, display name

template<typename E>
ModelOptions optionsOf()
{
    ModelOptions options;
    for (E option : allCases<E>()) {
        options.append({rawValue(option), displayName(option)});
    }
    return options;
}

ModelOptions modelOptions(TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::velka: return optionsOf<VelkaBackendTranscriptionModelOption>();
    case TranscriptionMode::openAI: return optionsOf<OpenAITranscriptionModelOption>();
    case TranscriptionMode::groq: return optionsOf<GroqTranscriptionModelOption>();
    case TranscriptionMode::mistral: return optionsOf<MistralTranscriptionModelOption>();
    case TranscriptionMode::elevenLabs: return optionsOf<ElevenLabsTranscriptionModelOption>();
    case TranscriptionMode::deepgram: return optionsOf<DeepgramTranscriptionModelOption>();
    case TranscriptionMode::assemblyAI: return optionsOf<AssemblyAITranscriptionModelOption>();
    case TranscriptionMode::azureSpeech: return optionsOf<AzureSpeechTranscriptionModelOption>();
    case TranscriptionMode::local: break;
    }
    return {};
}

QString whisperPrefix()
{
    return engineDisplayName(LocalTranscriptionEngine::whisperKit).toLower();
}

} // namespace

QString providerName(TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::velka: return QStringLiteral("Velka Cloud");
    case TranscriptionMode::openAI: return QStringLiteral("OpenAI");
    case TranscriptionMode::groq: return QStringLiteral("Groq");
    case TranscriptionMode::mistral: return QStringLiteral("Mistral");
    case TranscriptionMode::elevenLabs: return QStringLiteral("ElevenLabs");
    case TranscriptionMode::deepgram: return QStringLiteral("Deepgram");
    case TranscriptionMode::assemblyAI: return QStringLiteral("AssemblyAI");
    case TranscriptionMode::azureSpeech: return QStringLiteral("Azure Speech");
    case TranscriptionMode::local: break;
    }
    return {};
}

QString baseEngineLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    // One split at the first bullet, empty pieces dropped: the first non-empty piece wins.
    const int bullet = trimmed.indexOf(QChar(0x2022));
    if (bullet < 0) {
        return trimmed;
    }
    const QString before = trimmed.left(bullet);
    const QString after = trimmed.mid(bullet + 1);
    if (!before.isEmpty()) {
        return before.trimmed();
    }
    if (!after.isEmpty()) {
        return after.trimmed();
    }
    return trimmed;
}

std::optional<TranscriptionMode> inferTranscriptionMode(const QString& label)
{
    const QString lower = label.toLower();
    const QList<QPair<QString, TranscriptionMode>> prefixes = {
        {whisperPrefix(), TranscriptionMode::local},
        {QStringLiteral("parakeet"), TranscriptionMode::local},
        {QStringLiteral("velka"), TranscriptionMode::velka},
        {QStringLiteral("openai"), TranscriptionMode::openAI},
        {QStringLiteral("groq"), TranscriptionMode::groq},
        {QStringLiteral("mistral"), TranscriptionMode::mistral},
        {QStringLiteral("elevenlabs"), TranscriptionMode::elevenLabs},
        {QStringLiteral("deepgram"), TranscriptionMode::deepgram},
        {QStringLiteral("assemblyai"), TranscriptionMode::assemblyAI},
        {QStringLiteral("azure"), TranscriptionMode::azureSpeech},
    };
    for (const auto& [prefix, mode] : prefixes) {
        if (lower.startsWith(prefix)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<QString> providerModelLabel(const QString& label, const QString& provider)
{
    QString t = label.trimmed();
    if (t.toLower().startsWith(provider.toLower())) {
        t = t.mid(provider.size()).trimmed();
    }
    if (t.toLower().startsWith(QStringLiteral("realtime"))) {
        t = t.mid(8).trimmed();
    }
    if (t.isEmpty()) {
        return std::nullopt;
    }
    return t;
}

std::optional<QString> inferModelId(const QString& label, std::optional<TranscriptionMode> mode,
                                    std::optional<LocalTranscriptionEngine> localEngine)
{
    if (!mode) {
        return std::nullopt;
    }
    if (*mode == TranscriptionMode::local) {
        if (localEngine != LocalTranscriptionEngine::parakeet) {
            return std::nullopt;
        }
        const QString lower = label.toLower();
        if (lower.contains(QStringLiteral("v2"))) {
            return QStringLiteral("v2");
        }
        if (lower.contains(QStringLiteral("v3"))) {
            return QStringLiteral("v3");
        }
        return std::nullopt;
    }
    const auto rest = providerModelLabel(label, providerName(*mode));
    if (!rest) {
        return std::nullopt;
    }
    const QString wanted = rest->toLower();
    const ModelOptions options = modelOptions(*mode);
    for (const auto& [id, name] : options) {
        if (name.toLower() == wanted) {
            return id;
        }
    }
    for (const auto& [id, name] : options) {
        if (id.toLower() == wanted) {
            return id;
        }
    }
    return rest;
}

std::optional<Overrides> originalOverrides(const Recording& recording)
{
    if (!recording.transcript) {
        return std::nullopt;
    }
    const Recording::Transcript& transcript = *recording.transcript;
    const QString base = baseEngineLabel(transcript.engine);
    const auto mode = inferTranscriptionMode(base);
    if (!mode) {
        return std::nullopt;
    }
    std::optional<LocalTranscriptionEngine> engine = transcript.localEngine;
    if (!engine) {
        const QString lower = base.toLower();
        if (lower.startsWith(whisperPrefix())) {
            engine = LocalTranscriptionEngine::whisperKit;
        } else if (lower.startsWith(QStringLiteral("parakeet"))) {
            engine = LocalTranscriptionEngine::parakeet;
        }
    }
    std::optional<QString> modelId;
    if (transcript.modelId && !transcript.modelId->trimmed().isEmpty()) {
        modelId = transcript.modelId->trimmed();
    } else {
        modelId = inferModelId(base, mode, engine);
    }
    return Overrides{*mode, engine, modelId};
}

} // namespace velka::EngineLabelInference
