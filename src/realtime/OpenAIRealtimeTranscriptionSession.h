#pragma once

// Live transcription with OpenAI's realtime service. Turn detection is off: the session commits
// the service's audio buffer itself, 500 ms after the later of the last append and commit(),
// and the stream ends once the final text of the committed audio is in.

#include "cloud/CloudProviderEndpoints.h"
#include "realtime/OpenAIRealtimeTranscript.h"
#include "realtime/RealtimeWebSocketSession.h"

#include <QJsonObject>
#include <QUrl>

namespace velka {

class OpenAIRealtimeTranscriptionSession final : public RealtimeWebSocketSession {
    Q_OBJECT
public:
    static constexpr qint64 kMinCommittedAudioBytes = 4800; // 150 ms of 16 kHz 16-bit mono
    static constexpr int kMaxCommitRetryCount = 6;
    static constexpr std::chrono::milliseconds kCommitDebounce{500};

    explicit OpenAIRealtimeTranscriptionSession(KeychainStore& keychain,
                                                QUrl baseURL = CloudProviderEndpoints().openAI,
                                                Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~OpenAIRealtimeTranscriptionSession() override;

    // Throws protocolError ("already running"), missingAPIKey, or the keychain's error; later
    // failures end the returned stream.
    QCoro::Task<RealtimeTranscriptionStream> start(QString transcriptionModel, std::optional<QString> languageCode,
                                                   std::optional<QString> prompt,
                                                   std::optional<TelemetryContext> context = std::nullopt);
    QCoro::Task<void> appendAudio(QByteArray data);
    QCoro::Task<void> commit();
    void cancel();

    // The wait before the n-th retry of a commit (n from 0): 150 ms doubling up to 4.8 s.
    static std::chrono::milliseconds commitBackoff(int retryCount);
    // Whether an error text says the service's audio buffer held nothing to commit.
    static bool isCommitBufferEmptyText(const QString& text);

private:
    [[noreturn]] void throwNoSocket() const override;
    void cancelFromStreamEnd() override { cancel(); }

    QCoro::Task<void> runConnectionLoop(QByteArray apiKey, QString transcriptionModel,
                                        std::optional<QString> languageCode, std::optional<QString> prompt);
    QCoro::Task<void> sendJSON(QJsonObject object);
    QCoro::Task<void> sendAppendWithTracking(QByteArray chunk);
    QCoro::Task<bool> handleMessage(RealtimeFrame frame);
    QCoro::Task<void> becomeReady();
    QCoro::Task<void> runScheduledCommit();
    QCoro::Task<void> tryCommitIfNeeded();
    void scheduleCommitIfNeeded(std::chrono::milliseconds delay);
    void retryCommitWithBackoff(std::exception_ptr error);
    bool scheduleRetryAfterEmptyCommitError();
    void handleEmptyCommitBufferAsNoOp();
    bool shouldFinishAfterUpdate() const;
    bool finishCheck(bool withFinalEvent);
    void fail(std::exception_ptr error);
    void yieldSnapshot(RealtimeTranscriptionEvent::Kind kind, bool withOutputSize);

    QUrl m_baseURL;
    bool m_commitRequested = false;
    bool m_finishRequested = false;
    bool m_finishCommitInFlight = false;
    bool m_commitInFlight = false;
    bool m_hasAnyAudioSubmitted = false;
    bool m_hasQueuedAudioForSubmission = false;
    qint64 m_audioAppendsInFlight = 0;
    qint64 m_pendingAudioBytes = 0;
    bool m_flushingQueuedAudio = false;
    TimerHandle m_commitDebounce;
    int m_commitRetryCount = 0;
    int m_commitBufferEmptyRetryCount = 0;
    bool m_isInSpeech = false;
    OpenAIRealtimeTranscript m_transcript;
};

} // namespace velka
