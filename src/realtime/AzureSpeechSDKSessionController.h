#pragma once

// The recognizer behind an Azure Speech realtime session. The session drives it through a small
// interface (so its logic is exercised with a fake); the implementation here is our own client
// of Azure's speech websocket protocol: speech.config and a WAV header when connected, binary
// audio messages, an empty audio message at the end of the audio, and the service's turn.start,
// speech.hypothesis, speech.phrase and turn.end read as the recognizer's events. It reports
// every event in the order the service sent it.

#include "cloud/AzureSpeechConfiguration.h"
#include "core/runtime/Clock.h"
#include "realtime/RealtimeSendQueue.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

class RealtimeSocketConnection;

// Reasons and error codes of a cancellation, as the recognizer reports them.
namespace AzureSpeechCancellation {
inline constexpr int reasonError = 1;
inline constexpr int reasonEndOfStream = 2;
inline constexpr int reasonCancelledByUser = 3;

inline constexpr int noError = 0;
inline constexpr int authenticationFailure = 1;
inline constexpr int badRequest = 2;
inline constexpr int forbidden = 4;
inline constexpr int connectionFailure = 5;
inline constexpr int serviceTimeout = 6;
inline constexpr int serviceError = 7;
} // namespace AzureSpeechCancellation

struct AzureSpeechSDKCallbacks {
    std::function<void()> onSessionStarted;
    std::function<void(const QString&)> onRecognizing;
    std::function<void(const QString&)> onRecognized;
    std::function<void(int reason, int errorCode, const std::optional<QString>& errorDetails)> onCanceled;
    std::function<void()> onSessionStopped;
};

class AzureSpeechSDKSessionControlling {
public:
    virtual ~AzureSpeechSDKSessionControlling();
    virtual void writeAudio(const QByteArray& data) = 0;
    virtual void closeAudioInput() = 0;
    virtual void startContinuousRecognition() = 0; // throws
    virtual void stopContinuousRecognition() = 0;  // throws
};

class AzureSpeechSDKSessionControllerFactory {
public:
    virtual ~AzureSpeechSDKSessionControllerFactory();
    // Throws the configuration's errors (invalidEndpoint, missingRegion).
    virtual std::unique_ptr<AzureSpeechSDKSessionControlling> makeController(
        const AzureSpeechRealtimeSDKConfiguration& configuration, AzureSpeechSDKCallbacks callbacks) = 0;
};

class AzureSpeechSDKSessionController final : public AzureSpeechSDKSessionControlling {
public:
    // Before the turn starts and after the end of the audio the service must answer within this
    // (message to message).
    static constexpr std::chrono::milliseconds kFinalResultTimeout{60000};

    AzureSpeechSDKSessionController(const AzureSpeechRealtimeSDKConfiguration& configuration,
                                    AzureSpeechSDKCallbacks callbacks, Clock& clock = Clock::system());
    // Closes the connection (normally after the end of the turn, as going away before it).
    ~AzureSpeechSDKSessionController() override;

    void writeAudio(const QByteArray& data) override;
    void closeAudioInput() override;
    void startContinuousRecognition() override;
    void stopContinuousRecognition() override;

    const QUrl& url() const { return m_url; }

private:
    QCoro::Task<void> sendPreamble();
    QCoro::Task<void> sendAudio(QByteArray body);
    QCoro::Task<void> receiveLoop();
    void handleMessage(const QByteArray& text);
    void reportEnd(std::exception_ptr error);

    Clock& m_clock;
    AzureSpeechConfiguration m_speech;
    QUrl m_url;
    AzureSpeechSDKCallbacks m_callbacks;
    QString m_requestId;
    QPointer<RealtimeSocketConnection> m_socket;
    RealtimeSendQueue m_sender;
    bool m_started = false;
    bool m_audioClosed = false;
    bool m_turnEnded = false;
    bool m_stopping = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class AzureSpeechSDKSessionControllerFactoryImpl final : public AzureSpeechSDKSessionControllerFactory {
public:
    explicit AzureSpeechSDKSessionControllerFactoryImpl(Clock& clock = Clock::system()) : m_clock(clock) {}
    std::unique_ptr<AzureSpeechSDKSessionControlling> makeController(const AzureSpeechRealtimeSDKConfiguration& configuration,
                                                                      AzureSpeechSDKCallbacks callbacks) override;

private:
    Clock& m_clock;
};

} // namespace velka
