#include "dictation/RealtimeEngineLabels.h"

#include <QHash>

namespace velka {

namespace {
QString label(const QString& prefix, const QHash<QString, QString>& names, const QString& modelId)
{
    return prefix + names.value(modelId, modelId);
}
} // namespace

QString openAIRealtimeEngineLabel(const QString& modelId)
{
    static const QHash<QString, QString> names = {{QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("GPT-4o mini")},
                                                  {QStringLiteral("gpt-4o-transcribe"), QStringLiteral("GPT-4o")},
                                                  {QStringLiteral("whisper-1"), QStringLiteral("Whisper-1")}};
    return label(QStringLiteral("OpenAI Realtime "), names, modelId);
}

QString mistralRealtimeEngineLabel(const QString& modelId)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("voxtral-mini-latest"), QStringLiteral("Voxtral Mini (Latest Batch)")},
        {QStringLiteral("voxtral-mini-2602"), QStringLiteral("Voxtral Mini (Batch 26-02)")},
        {QStringLiteral("voxtral-mini-transcribe-realtime-2602"), QStringLiteral("Voxtral Mini (Realtime 26-02)")},
        {QStringLiteral("custom"), QStringLiteral("Custom")}};
    return label(QStringLiteral("Mistral Realtime "), names, modelId);
}

QString elevenLabsRealtimeEngineLabel(const QString& modelId)
{
    static const QHash<QString, QString> names = {{QStringLiteral("scribe_v1"), QStringLiteral("Scribe v1")},
                                                  {QStringLiteral("scribe_v1_experimental"), QStringLiteral("Scribe v1 Experimental")},
                                                  {QStringLiteral("scribe_v2"), QStringLiteral("Scribe v2")},
                                                  {QStringLiteral("custom"), QStringLiteral("Custom")}};
    return label(QStringLiteral("ElevenLabs Realtime "), names, modelId);
}

QString azureSpeechRealtimeEngineLabel(const QString& modelId)
{
    static const QHash<QString, QString> names = {{QStringLiteral("fast"), QStringLiteral("Fast Transcription")}};
    return label(QStringLiteral("Azure Speech Realtime "), names, modelId);
}

QString realtimeEngineLabel(const QString& base, const std::optional<AppliedAITransform>& transform)
{
    if (!transform || transform->transform == AITextTransform::none) {
        return base;
    }
    QString shortName;
    switch (transform->transform) {
    case AITextTransform::none:
        return base;
    case AITextTransform::polish:
        shortName = QStringLiteral("Polish");
        break;
    case AITextTransform::summarize:
        shortName = QStringLiteral("Summary");
        break;
    case AITextTransform::translate:
        shortName = QStringLiteral("Translate \u2192 English");
        break;
    case AITextTransform::professionalEmail:
        shortName = QStringLiteral("Professional Email");
        break;
    case AITextTransform::custom:
        shortName = QStringLiteral("Custom");
        break;
    }
    QString out = base + QStringLiteral(" \u2022 AI ") + shortName;
    const QString provider = transform->provider.trimmed();
    const QString model = transform->modelId.value_or(QString()).trimmed();
    if (!provider.isEmpty()) {
        out += QStringLiteral(" via ") + provider;
        if (!model.isEmpty()) {
            out += QLatin1Char('/') + model;
        }
    }
    return out;
}

} // namespace velka
