#pragma once

// Live transcription with ElevenLabs' realtime speech-to-text service ("scribe_v2_realtime",
// manual commit strategy). The session is ready as soon as the websocket handshake completes;
// every partial transcript is passed on whole as a delta, and the first committed transcript
// completes the session.

#include "cloud/CloudProviderEndpoints.h"
#include "realtime/RealtimeWebSocketSession.h"

#include <QUrl>

namespace velka {

class ElevenLabsRealtimeTranscriptionSession final : public RealtimeWebSocketSession {
    Q_OBJECT
public:
    static QString modelId() { return QStringLiteral("scribe_v2_realtime"); }

    explicit ElevenLabsRealtimeTranscriptionSession(KeychainStore& keychain,
                                                    QUrl baseURL = CloudProviderEndpoints().elevenLabs,
                                                    Clock& clock = Clock::system(), QObject* parent = nullptr);

    QCoro::Task<RealtimeTranscriptionStream> start(std::optional<QString> languageCode,
                                                   std::optional<TelemetryContext> context = std::nullopt);
    QCoro::Task<void> appendAudio(QByteArray data);
    QCoro::Task<void> commit();
    void cancel();

    // The websocket address for `languageCode` under `baseURL` (invalid when none can be made).
    static QUrl connectionURL(const QUrl& baseURL, const std::optional<QString>& languageCode);

private:
    [[noreturn]] void throwNoSocket() const override;
    void cancelFromStreamEnd() override { cancel(); }

    QCoro::Task<void> runConnectionLoop(QByteArray apiKey, std::optional<QString> languageCode);
    QCoro::Task<void> becomeReady();
    QCoro::Task<void> sendAudioChunk(QByteArray chunk, bool commit);
    bool handleMessage(const RealtimeFrame& frame);
    void fail(std::exception_ptr error);

    QUrl m_baseURL;
    bool m_commitRequested = false;
};

} // namespace velka
