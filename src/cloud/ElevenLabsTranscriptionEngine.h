#pragma once

// Batch transcription with ElevenLabs' speech-to-text endpoint: a multipart body ("model_id",
// "timestamps_granularity" = "none", optional "language_code", "keyterms" for v2 models, then
// "file") authorised by the "xi-api-key" header.

#include "cloud/CloudEngineSupport.h"
#include "cloud/CloudProviderEndpoints.h"

#include <QStringList>
#include <QUrl>

namespace velka {

class ElevenLabsTranscriptionEngine final : public TranscriptionEngine {
public:
    ElevenLabsTranscriptionEngine(CloudSession& session, KeychainStore& keychain,
                                  QUrl baseURL = CloudProviderEndpoints().elevenLabs);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("ElevenLabs"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    static QCoro::Task<std::unique_ptr<MultipartFormBuilder>> makeMultipartBody(QString boundary, QString audioPath,
                                                                               TranscriptionOptions options,
                                                                               CancelToken cancel);
    // Hints trimmed; blank ones, ones longer than 50 characters and ones of more than five words
    // dropped; at most 100, in order, repeats kept.
    static QStringList sanitizeElevenLabsKeyterms(const QStringList& hints);
    // Two-character codes unchanged; known three-letter codes to their two-letter form.
    static QString normalizeLanguageCode(const QString& code);
    // {"message"}, then {"detail": [{"msg"}]} joined by line feeds, then the body text.
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);
    static QString engineLabel(const QString& modelId);
    // "text" when not empty, else the non-blank "transcripts" texts joined by line feeds.
    static QString joinedText(const QByteArray& replyBody, std::optional<QString>* languageCode = nullptr);

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    QUrl m_baseURL;
};

} // namespace velka
