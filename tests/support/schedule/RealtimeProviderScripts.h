#pragma once

// What a realtime provider says over the loopback websocket server (FakeWebSocketServer), for the
// application's own sessions (OpenAI, Mistral, ElevenLabs, Azure Speech) in the randomized
// schedules. The provider hears the audio frames the session sends: a hypothesis grows by a word
// every 0.3 s of audio and never holds the whole text; after the end of the audio the provider
// answers with the final text (all the words, or none when it heard less than the minimum) and
// closes normally (slowly: keeps the connection open), or ends before the final text as the
// pass's outcome says. Pauses run on the process's manual clock.

#include "dictation/RecordingTypes.h"
#include "support/realtime/FakeWebSocketServer.h"
#include "support/schedule/ScriptedRealtimeSession.h"

#include <QStringList>

#include <chrono>
#include <functional>

namespace velka::test::schedule {

struct ProviderPass {
    // As for the scripted session; `dropsAudio`, which the provider cannot do, is a normal close
    // (1000) before the final text here.
    ScriptedRealtimeSession::Outcome outcome = ScriptedRealtimeSession::Outcome::normal;
    QStringList words;
    double minimumSeconds = 0.3;
    int bytesPerSecond = 32000;
    std::chrono::milliseconds finalLatency{400};
    // The provider sent its final text to a connected client (`withWords` when it held words).
    std::function<void(bool withWords)> onFinalSent;
};

// Queues the script of the next connection to `server`.
void scriptProvider(FakeWebSocketServer& server, StreamingRecorderKind kind, ProviderPass pass);

} // namespace velka::test::schedule
