#pragma once

// Batch transcription with AssemblyAI's asynchronous API: the audio file is uploaded as the body
// of "/v2/upload", a transcript job pointing at the upload is submitted to "/v2/transcript", and
// the job is polled until it completes, fails or has run longer than two hours.

#include "cloud/CloudEngineSupport.h"
#include "cloud/CloudProviderEndpoints.h"

#include <QJsonObject>
#include <QUrl>

namespace velka {

class AssemblyAITranscriptionEngine final : public TranscriptionEngine {
public:
    AssemblyAITranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                  QUrl baseURL = CloudProviderEndpoints().assemblyAI,
                                  std::chrono::milliseconds pollingInterval = std::chrono::milliseconds(1500));

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("AssemblyAI"); }
    std::chrono::milliseconds pollingInterval() const { return m_pollingInterval; }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    // {"audio_url", "speech_model" (trimmed; not blank and not "custom"), "language_code"
    // (trimmed, not blank), "word_boost" (the first 100 hints) with "boost_param" = "default"}.
    static QJsonObject buildTranscriptSubmissionBody(const QString& uploadURL, const TranscriptionOptions& options);
    static QString engineLabel(const QString& modelId);
    // "error" trimmed, else the body text.
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);

    // Polling gives up once more than this has passed since its start.
    static constexpr std::chrono::seconds kPollingLimit{7200};

private:
    struct Transcript {
        QString id;
        QString status;
        std::optional<QString> text;
        std::optional<QString> error;
        std::optional<QString> languageCode;
    };
    struct PollResult {
        QString text;
        std::optional<QString> languageCode;
    };
    static Transcript decodeTranscript(const QByteArray& body);

    QCoro::Task<QString> uploadAudio(QString audioPath, QByteArray key, CancelToken cancel,
                                     std::optional<TelemetryContext> trace);
    QCoro::Task<QString> submitTranscript(QString uploadURL, QByteArray key, TranscriptionOptions options,
                                          CancelToken cancel, std::optional<TelemetryContext> trace);
    QCoro::Task<PollResult> pollForResult(QString transcriptID, QByteArray key, CancelToken cancel,
                                          std::optional<TelemetryContext> trace);

    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
    std::chrono::milliseconds m_pollingInterval;
};

} // namespace velka
