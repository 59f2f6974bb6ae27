#pragma once

// Live transcription with Azure Speech continuous recognition. Unlike the websocket sessions a
// delta is the hypothesis of the utterance in progress and each completed is one recognized
// utterance; the consumer joins the utterances. The recognizer comes from a factory (our own
// client of Azure's speech websocket protocol in the application, a fake in tests), and its
// events are handled one by one in the order it reported them.

#include "audio/RealtimeAudioBuffer.h"
#include "core/KeychainStore.h"
#include "realtime/AzureSpeechSDKSessionController.h"
#include "realtime/RealtimeSessionSupport.h"
#include "realtime/RealtimeTranscriptionSession.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace velka {

class UserDefaults;

class AzureSpeechRealtimeTranscriptionSession final : public QObject {
    Q_OBJECT
public:
    enum class State { idle, starting, streaming, stopping, finished };

    static constexpr qsizetype kMaxBufferedBytes = 4000000;

    // `defaults` holds the region and custom endpoint (none: the application's defaults).
    AzureSpeechRealtimeTranscriptionSession(std::shared_ptr<AzureSpeechSDKSessionControllerFactory> controllerFactory,
                                            KeychainStore& keychain, const UserDefaults* defaults = nullptr,
                                            QObject* parent = nullptr);
    ~AzureSpeechRealtimeTranscriptionSession() override;

    // Throws "already running", missingAPIKey, the keychain's error, invalidEndpoint,
    // missingRegion, or the recognizer's creation and start errors (the session is then idle).
    QCoro::Task<RealtimeTranscriptionStream> start(std::optional<QString> languageCode,
                                                   std::optional<TelemetryContext> context = std::nullopt);
    QCoro::Task<void> appendAudio(QByteArray data);
    QCoro::Task<void> commit();
    void cancel();

    State state() const { return m_state; }
    bool audioWasDropped() const { return m_audioDropped; }

    // The recognition locale: the normalized language code, else the first preferred system
    // language ("_" turned into "-"), else "en-US".
    static QString recognitionLocale(const std::optional<QString>& languageCode, const QStringList& preferredLanguages);

private:
    void handleSessionStarted();
    void handleRecognizing(const QString& text);
    void handleRecognized(const QString& text);
    void handleCanceled(int reason, int errorCode, const std::optional<QString>& errorDetails);
    void handleSessionStopped();
    void beginStopIfNeeded();
    void finish(std::exception_ptr error);
    void cleanupAfterFinish();
    void endSpanOk();
    void endSpanWithError(std::exception_ptr error);
    AzureSpeechSDKCallbacks makeCallbacks();
    void writeToController(const QByteArray& chunk);

    std::shared_ptr<AzureSpeechSDKSessionControllerFactory> m_controllerFactory;
    KeychainStore& m_keychain;
    const UserDefaults* m_defaults;
    State m_state = State::idle;
    RealtimeEventContinuation<RealtimeTranscriptionEvent> m_continuation;
    RealtimeSessionSpan m_span;
    qint64 m_appendedAudioChunkCount = 0;
    qint64 m_appendedAudioByteCount = 0;
    std::unique_ptr<AzureSpeechSDKSessionControlling> m_controller;
    RealtimeAudioBuffer m_audioBuffer;
    bool m_commitRequested = false;
    bool m_audioDropped = false;
};

} // namespace velka
