#include "cloud/GroqTranscriptionEngine.h"

namespace velka {

GroqTranscriptionEngine::GroqTranscriptionEngine(CloudSession& session, KeychainStore& keychain, QUrl baseURL)
    : m_session(session), m_keychain(keychain), m_baseURL(std::move(baseURL))
{
}

QCoro::Task<TranscriptionOutput> GroqTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                     CancelToken cancel,
                                                                     std::optional<TelemetryContext> trace)
{
    return OpenAIStyleTranscription::transcribe(provider(), m_session, m_keychain, m_baseURL, std::move(audioPath),
                                                std::move(options), std::move(cancel), std::move(trace));
}

QString GroqTranscriptionEngine::engineLabel(const QString& modelId)
{
    return CloudEngineSupport::engineLabel<GroqTranscriptionModelOption>(QStringLiteral("Groq"), modelId);
}

OpenAIStyleTranscriptionProvider GroqTranscriptionEngine::provider()
{
    return {QStringLiteral("Groq"), QStringLiteral("groq.apiKey"),
            QStringLiteral("Add a Groq API key in Preferences \u2192 Models to enable cloud transcription."),
            QStringLiteral("/openai/v1/audio/transcriptions"), QStringLiteral("velka-groq"),
            &GroqTranscriptionEngine::engineLabel};
}

} // namespace velka
