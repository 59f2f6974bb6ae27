#pragma once

// A realtime provider session on a ManualClock, behind the face the realtime dictation uses
// (RealtimeSessionHandle), with the calling order and the ends of the application's websocket
// sessions: start() connects and the stream reports the session ready; appended audio yields
// growing hypotheses; after commit() the final transcript arrives and the stream ends normally;
// cancel() ends the stream normally; every failure of the connection or of the provider ends the
// stream with an error. What the provider hears is the words the test gives for the audio.

#include "dictation/RealtimeDictationOrchestrator.h"
#include "support/ManualClock.h"

#include <QStringList>

#include <memory>

namespace velka::test {

// What a provider heard of `words` after `seconds` of audio: nothing below `minimumSeconds`; at the
// end (`final`) all of them; before it a hypothesis that grows by a word every 0.3 s and never holds
// the whole text.
QStringList heardWords(const QStringList& words, double seconds, double minimumSeconds, bool final);

class ScriptedRealtimeSession final : public RealtimeSessionHandle {
public:
    enum class Outcome {
        normal,            // the final transcript a moment after the commit
        slowFinal,         // the final transcript long after the commit
        refusedAtConnect,  // the handshake fails: start() throws
        breaksWhileLive,   // the connection drops while the user still speaks
        cutWithoutClose,   // the socket goes away after the commit, no close frame, before the final
        closedWith1011,    // the provider closes with 1011 after the commit, before the final
        dropsAudio,        // part of the audio never reached the provider
    };

    struct Script {
        Outcome outcome = Outcome::normal;
        // The words of the audio; a pass that heard less than `minimumSeconds` hears nothing.
        QStringList words;
        double minimumSeconds = 0.3;
        int bytesPerSecond = 32000;
        std::chrono::milliseconds finalLatency{400};
        // False once the clock is gone (its process crashed): the session then does nothing.
        std::shared_ptr<const bool> clockAlive = std::make_shared<bool>(true);
    };

    ScriptedRealtimeSession(ManualClock& clock, Script script);
    ~ScriptedRealtimeSession() override;

    QCoro::Task<RealtimeTranscriptionStream> start() override;
    QCoro::Task<void> appendAudio(QByteArray chunk) override;
    QCoro::Task<void> commit() override;
    void cancel() override;
    bool audioWasDropped() const override { return m_script.outcome == Outcome::dropsAudio; }

    // The session's stream has ended; `withFinal` when it ended normally after the final transcript.
    std::function<void(bool withFinal)> onEnded;

private:
    // The words heard in the audio so far; `final` once the audio is complete.
    QStringList heard(bool final) const;
    void end(std::exception_ptr error = nullptr, bool withFinal = false);

    ManualClock& m_clock;
    Script m_script;
    RealtimeEventContinuation<RealtimeTranscriptionEvent> m_continuation;
    qint64 m_bytes = 0;
    int m_shownWords = 0;
    bool m_ended = false;
    TimerHandle m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka::test
