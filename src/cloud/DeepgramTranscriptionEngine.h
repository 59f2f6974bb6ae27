#pragma once

// Batch transcription with Deepgram's pre-recorded API: the audio file itself is the request
// body and every option is a query item of the listen address.

#include "cloud/CloudEngineSupport.h"
#include "cloud/CloudProviderEndpoints.h"

#include <QUrl>

namespace velka {

class DeepgramTranscriptionEngine final : public TranscriptionEngine {
public:
    DeepgramTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                QUrl baseURL = CloudProviderEndpoints().deepgram);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Deepgram"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    // "/v1/listen" with "model" (as given), "smart_format" and "punctuate" = "true", "language"
    // (trimmed, when not blank), then the first 100 hints as "keyterm" items for Nova-3 models
    // and "keywords" items otherwise. Values are percent-encoded.
    static QUrl buildListenURL(const QUrl& baseURL, const TranscriptionOptions& options);
    static QString engineLabel(const QString& modelId);
    // "err_msg" trimmed, else the body text.
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
};

} // namespace velka
