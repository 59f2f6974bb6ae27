#pragma once

// Batch transcription with Azure Speech's fast transcription REST operation: a multipart body
// with a JSON "definition" part and the "audio" part, sent to the base address resolved from
// the stored region or custom endpoint (read again at every call).

#include "cloud/AzureSpeechSettings.h"
#include "cloud/CloudEngineSupport.h"

#include <QStringList>
#include <QUrl>

namespace velka {

class UserDefaults;

class AzureSpeechTranscriptionEngine final : public TranscriptionEngine {
public:
    // `defaults` is where the region and endpoint are stored (the standard user defaults).
    AzureSpeechTranscriptionEngine(CloudSession& session, KeychainStore& keychain, UserDefaults& defaults);

    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Azure Speech"); }

    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    // The base address trimmed, then "/speechtotext/transcriptions:transcribe?api-version=...";
    // invalid when that does not parse.
    static QUrl endpointURL(const QString& baseURL);
    // {"locales": [locale]} and {"phraseList": {"phrases": [...]}} when there are any; "{}" alone.
    static QByteArray buildDefinitionPayload(const TranscriptionOptions& options);
    // "en" → "en-US" and the other table entries; codes with "-" or "_" get "-", case kept.
    static std::optional<QString> normalizedLocale(const std::optional<QString>& languageCode);
    // The vocabulary hints (trimmed, blank ones dropped); only when there are none, the prompt
    // split at commas and line feeds.
    static std::optional<QStringList> phrases(const TranscriptionOptions& options);
    // The prompt split at commas and line feeds, pieces trimmed, blank ones dropped.
    static std::optional<QStringList> phraseList(const std::optional<QString>& prompt);
    // The first combined phrase when not blank, else the non-blank phrases joined by spaces.
    static QString resolvedTranscriptText(const QByteArray& replyBody);
    static std::optional<QString> decodeErrorMessage(const QByteArray& body);
    static QString engineLabel(const QString& modelId);

    static QString apiVersion() { return QStringLiteral("2025-10-15"); }

private:
    CloudSession& m_session;
    KeychainStore& m_keychain;
    UserDefaults& m_defaults;
};

} // namespace velka
