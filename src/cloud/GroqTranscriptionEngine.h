#pragma once

// Batch transcription with Groq's OpenAI-compatible audio transcription endpoint; the request,
// reply and error handling are those of the OpenAI engine with Groq's own values.

#include "cloud/OpenAITranscriptionEngine.h"

namespace velka {

class GroqTranscriptionEngine final : public TranscriptionEngine {
public:
    GroqTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                            QUrl baseURL = CloudProviderEndpoints().groq);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Groq"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    static QString engineLabel(const QString& modelId);
    static OpenAIStyleTranscriptionProvider provider();

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
};

} // namespace velka
