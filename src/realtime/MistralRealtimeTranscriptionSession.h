#pragma once

// Live transcription with Mistral's realtime service. The service gets only the model id (in the
// address) and the audio format; language and vocabulary are reported to telemetry, never sent.
// Every delta carries the whole text so far, cleaned; "transcription.done" completes the session.

#include "cloud/CloudProviderEndpoints.h"
#include "realtime/RealtimeWebSocketSession.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <vector>

namespace velka {

class MistralRealtimeTranscriptionSession final : public RealtimeWebSocketSession {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxAppendBytes = 262144;

    // One incoming message as the session reads it.
    struct ParsedStreamEvent {
        enum class Kind { delta, done, error, sessionCreated, sessionUpdated, ignored };
        Kind kind = Kind::ignored;
        QString text; // delta, done (may be empty for done), error message
        friend bool operator==(const ParsedStreamEvent&, const ParsedStreamEvent&) = default;
    };

    explicit MistralRealtimeTranscriptionSession(KeychainStore& keychain,
                                                 QUrl baseURL = CloudProviderEndpoints().mistral,
                                                 Clock& clock = Clock::system(), QObject* parent = nullptr);

    QCoro::Task<RealtimeTranscriptionStream> start(MistralRealtimeTranscriptionConfiguration configuration,
                                                   std::optional<TelemetryContext> context = std::nullopt);
    QCoro::Task<void> appendAudio(QByteArray data);
    QCoro::Task<void> commit();
    void cancel();

    // Pieces of at most 262,144 bytes, in order (a short or empty chunk is one piece).
    static std::vector<QByteArray> splitAudioForAppend(const QByteArray& chunk);
    // Throws protocolError for bytes that are not JSON. A "transcription.done" without text is
    // read as a done with an empty text; the session decides what it means.
    static ParsedStreamEvent parseStreamEvent(const QByteArray& bytes);
    static std::optional<QString> stringValue(const QJsonValue& value);
    static std::optional<QString> eventSummary(const QByteArray& bytes);
    // The code trimmed and lower-cased when it is exactly two letters, else "auto".
    static QString loggingLanguageCode(const std::optional<QString>& languageCode);

private:
    [[noreturn]] void throwNoSocket() const override;
    void cancelFromStreamEnd() override { cancel(); }

    QCoro::Task<void> runConnectionLoop(QByteArray apiKey);
    QCoro::Task<bool> handleSocketMessage(RealtimeFrame frame);
    QCoro::Task<void> markReadyIfNeeded();
    QCoro::Task<void> sendJSON(QJsonObject object);
    QCoro::Task<void> sendAudioAppends(QByteArray chunk);
    QCoro::Task<void> flushAndEndAudioIfNeeded();
    void complete(const QString& text);
    void finishWithError(std::exception_ptr error);
    QString modelForLog() const;

    QUrl m_baseURL;
    std::optional<MistralRealtimeTranscriptionConfiguration> m_configuration;
    bool m_commitRequested = false;
    bool m_audioEnded = false;
    QString m_finalizedText;
    QString m_partialText;
};

} // namespace velka
