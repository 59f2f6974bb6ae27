#pragma once

// Batch transcription with Mistral's audio transcription endpoint. Like the OpenAI engine it
// uploads one multipart body, but its fields are "model", a normalized two-letter "language",
// one "context_bias" part per vocabulary term, then "file"; the output language comes from the
// reply; and it logs the start, the end and a failed status, the last also as an operational
// event.

#include "cloud/CloudEngineSupport.h"
#include "cloud/CloudProviderEndpoints.h"
#include "core/runtime/Logging.h"

#include <QStringList>
#include <QUrl>

namespace velka {

VELKA_DECLARE_LOG(lcMistral)

class MistralTranscriptionEngine final : public TranscriptionEngine {
public:
    MistralTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                               QUrl baseURL = CloudProviderEndpoints().mistral);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Mistral"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    static QString engineLabel(const QString& modelId);
    // Trimmed and lower-cased; only a code of exactly two letters is kept.
    static std::optional<QString> normalizedLanguageCode(const std::optional<QString>& code);
    // Each hint trimmed, commas removed, runs of white space joined by "_", trimmed again; blank
    // and repeated terms dropped; at most `limit` terms, in first-seen order.
    static QStringList sanitizedContextBiasTerms(const std::optional<QStringList>& hints, int limit);
    // Validation details, {"message", "code"}, the OpenAI error form, then the body text.
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);

    static QCoro::Task<std::unique_ptr<MultipartFormBuilder>> makeMultipartBody(QString boundary, QString audioPath,
                                                                               TranscriptionOptions options,
                                                                               CancelToken cancel);

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
};

} // namespace velka
