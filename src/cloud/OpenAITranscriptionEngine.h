#pragma once

// Batch transcription with OpenAI's audio transcription endpoint: one multipart upload
// ("model", "response_format" = "json", optional "language" and "prompt", then "file") and a JSON
// reply {"text": ...}. GroqTranscriptionEngine speaks the same protocol to Groq's
// OpenAI-compatible endpoint; both share OpenAIStyleTranscription below.

#include "cloud/CloudEngineSupport.h"
#include "cloud/CloudProviderEndpoints.h"
#include "cloud/CloudRequest.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionEngine.h"

#include <QUrl>

#include <functional>

namespace velka {

// What differs between the providers that speak the OpenAI transcription protocol.
struct OpenAIStyleTranscriptionProvider {
    QString engineName;        // "OpenAI"
    QString keychainAccount;   // "openai.apiKey"
    QString missingKeyMessage; // shown when no key is stored
    QString path;              // "/v1/audio/transcriptions"
    QString tempFilePrefix;    // "velka-openai"
    std::function<QString(const QString&)> engineLabel;
};

namespace OpenAIStyleTranscription {

// The multipart body: "model" (unchanged), "response_format" = "json", "language" and "prompt"
// (trimmed, when not blank), then the file part "file". The builder owns the file.
QCoro::Task<std::unique_ptr<MultipartFormBuilder>> makeMultipartBody(QString boundary, QString tempFilePrefix,
                                                                     QString audioPath,
                                                                     TranscriptionOptions options,
                                                                     CancelToken cancel);

// {"error": {"message": text}} trimmed, else the whole reply text trimmed, else nothing.
std::optional<QString> decodeErrorMessage(const QByteArray& body);

QCoro::Task<TranscriptionOutput> transcribe(OpenAIStyleTranscriptionProvider provider, CloudSession& session,
                                            KeychainStore& keychain, QUrl baseURL, QString audioPath,
                                            TranscriptionOptions options, CancelToken cancel,
                                            std::optional<TelemetryContext> trace);

} // namespace OpenAIStyleTranscription

class OpenAITranscriptionEngine final : public TranscriptionEngine {
public:
    // `session` and `keychain` must outlive the engine's calls.
    OpenAITranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                              QUrl baseURL = CloudProviderEndpoints().openAI);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("OpenAI"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    // "OpenAI" and the option's display name, or the model id itself.
    static QString engineLabel(const QString& modelId);
    static OpenAIStyleTranscriptionProvider provider();

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
};

} // namespace velka
