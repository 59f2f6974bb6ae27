#pragma once

// Randomized schedules over the application's real dictation path.
//
// One schedule is a seeded sequence of what a user and the world around the application do: the
// dictation hotkey pressed and released (held, or as toggle presses), the Inbox modifier, Escape
// held to cancel (or the cancel command), what the next recordings hold, how the transcription
// provider and the realtime session answer, file-store steps that fail (writes, moves, removals,
// stash folders, intents), the focused field going away, Inbox items and History entries
// deleted, a deletion undone, recordings transcribed again, an Inbox item retried, the
// transcription prompt and vocabulary, the engine, realtime dictation and "Keep recordings"
// changed, and crashes (also in the middle of a file-store operation). run() plays it against
// the application model with its real recording composition (RecordingComposition, the stack
// coordinator, the dictation output, the realtime orchestration), its real History and Inbox
// services and start-up recovery over a folder of its own, with fakes only where the process
// meets the world, everything on a manual clock and this thread's event loop.
//
// The harness judges from the user's side: what each dictation was for, which stack it joined,
// what a cancel took and what the prompt of a stack was come from its own timeline (the keys it
// sent, the captures it saw start and stop, the provider's calls and answers), never from the
// application's state. After the schedule it lets the work settle and checks what the user was
// promised:
//   - every dictation the user did not cancel ended in exactly one of: its text typed (or copied,
//     with a notice each time) when it was meant to be typed; an Inbox item completed with it
//     when it was meant for the Inbox; failed as the user sees it (the provider was asked, or
//     its capture broke; a failure was shown; the History lists it with its audio and, for the
//     Inbox, a failed item names it);
//   - a cancel while a recording starts or runs takes that recording alone; otherwise it takes
//     the recording being stopped, the open stacks and the newest realtime finish, but not a
//     stack surely detached for its commit (its grace and the provider's answers are over and
//     nothing recorded into its destination since). What it takes leaves no file, except an
//     insert stack's recordings, which stay or go as the retention settings the stack began
//     with say;
//   - a delivered dictation keeps its transcript record while "Keep transcripts" is on, and its
//     audio while "Keep recordings" was on or no record of it could be written;
//   - after a start the user asked for failed, their next press while nothing runs starts the
//     microphone or shows an error;
//   - no file the user did not delete disappeared;
//   - no transcript record or Inbox item ever held less text than it had (a text without words
//     replaces words only when the user asked for that transcription);
//   - the status and the panel never stay away from rest 10 s after nothing records or waits for
//     the provider, and are at rest within 10 s of the last event (the hold-to-cancel ring only
//     ever runs for something to cancel);
//   - an Inbox item file is not written again and again with the same content;
//   - every segment of a stack is transcribed with the prompt and vocabulary the stack began with,
//     and a realtime dictation's batch fallback with those of its start.
// Each run also reports the event kinds and risky interleavings it reached (coverageRows()).
// The same schedule always plays the same way.
//
// Where the process meets the world: the recorders capture the 440 Hz test tone into real WAV
// files (ToneRecorders.h); the provider (ScriptedBatchEngine.h), the realtime sessions
// (ScriptedRealtimeSession.h) and the AI transform (EchoTextTransform.h) answer on the manual
// clock as scripted; typing goes through the real TextInsertionService into a fake focused
// field (or the clipboard); the History and Inbox services write through the real file store,
// in which single steps can be made to fail. The recording side is the application's own
// composition (LinuxRecordingParts) with those parts put in. The key decisions of the hotkey
// listener are the real ones, behind the application's HotkeyService but on this thread and the
// manual clock (SameThreadHotkeyService.h), so the application itself tells them when a dictation
// ended elsewhere.
// A crash copies the data folder as it is at that moment, throws the process away and starts a
// new one (with start-up recovery) on the copy. By default a realtime session is scripted at its
// face: a connection that breaks ends the session with the error a sound session reports. With
// `realSessions` the application's own OpenAI, Mistral, ElevenLabs and Azure Speech sessions talk
// to a provider on a loopback websocket server instead (RealtimeProviderScripts.h), so their
// sockets, protocols and ends are under test too.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace velka::test::schedule {

// The user's settings for a whole schedule.
struct Config {
    enum class Path { batch, openAIRealtime, mistralRealtime, elevenLabsRealtime, azureSpeechRealtime };
    Path path = Path::batch;
    // The application's realtime sessions over a loopback websocket server, not scripted ones.
    bool realSessions = false;
    bool toggle = false;           // the hotkey toggles instead of being held
    bool keepRecordings = true;
    bool keepTranscripts = true;
    bool accessibility = true;     // typing into other applications is allowed
    bool removeFillers = false;    // filler words are taken out of transcripts
    bool aiTransform = false;      // the text is polished by the AI transform before it is typed
};

enum class Action {
    wait,              // value: milliseconds
    hotkeyDown,        // the dictation hotkey (Fn) goes down / up
    hotkeyUp,
    optionDown,        // the Inbox modifier (Alt) goes down / up
    optionUp,
    escapeDown,
    escapeUp,
    speak,             // what the next recordings hold; value: Voice
    engineAnswer,      // how the next call to the transcription provider goes; value: Answer
    sessionOutcome,    // how the next realtime session goes; value: Session
    failNextWrite,     // the next file step of a kind fails; value: WriteKind
    target,            // what takes typed text; value: Target
    micFailsStarts,    // the next starts of the microphone fail; value: how many
    micSilentStart,    // the next start hears nothing
    micBreaks,         // the running capture breaks
    slowStop,          // the next stop of the microphone takes long
    deleteInboxItem,   // value: which listed item (modulo their number)
    deleteHistoryEntry,// value: which listed recording
    undoDeletion,
    retranscribe,      // value: which listed recording; `extra`: 1 when the provider hears only fillers
    retryInboxItem,    // value: which failed item
    crash,
    changeSettings,    // the transcription prompt and vocabulary are edited
    cancelCommand,     // the cancel command (a desktop shortcut running velka --cancel)
    crashAtStep,       // the process dies before its value-th file-store step from now
    switchPath,        // the engine and realtime dictation are switched; value: Config::Path
    keepRecordings,    // "Keep recordings" is switched; value: 1 on, 0 off
};

enum class Voice { words, fillers, nothing };
enum class Answer { text, slowText, connectionLost, rejected };
// With real sessions the provider cannot drop the client's audio: `dropsAudio` is then a normal
// close (1000) before the final text.
enum class Session { normal, slowFinal, refusedAtConnect, breaksWhileLive, cutWithoutClose, closedWith1011, dropsAudio };
enum class WriteKind {
    transcript,
    inboxItem,
    move,
    remove,
    removeTranscript,
    removeInboxItem,
    stashFolder,
    intent, // a JSON file of a pending deletion or undo
    removeFolder,
};
enum class Target { field, pasteOnly, nothing };

struct Event {
    Action action = Action::wait;
    int value = 0;
    int extra = 0;
};

struct Schedule {
    std::uint64_t seed = 0;
    Config config;
    std::vector<Event> events;
};

struct Violation {
    // One of: "outcome", "cancelled-left-file", "file-vanished", "text-shrank", "not-quiet",
    // "wasted-writes", "settings", "harness".
    QString invariant;
    QString detail;
};

struct Result {
    std::vector<Violation> violations;
    // What the schedule left behind (files, texts, statuses): equal for equal runs.
    QString fingerprint;
    // Simulated time the schedule took, in milliseconds.
    std::int64_t simulatedMs = 0;
    // The event kinds and risky interleavings the schedule reached (see coverageRows()).
    std::vector<QString> coverage;
};

// The rows of the coverage table: every event kind and risky interleaving a run reports.
const QStringList& coverageRows();

Schedule generate(std::uint64_t seed);
Result run(const Schedule& schedule);
// The schedule with the application's own realtime sessions, its realtime provider chosen by the
// seed among the four.
Schedule withRealSessions(Schedule schedule);

// The violation without its particulars (numbers, file names, ids): equal failures share it.
QString signature(const Violation& violation);

// Drops events (and then shortens waits) while a violation with `signature` persists; returns the
// smallest schedule found.
Schedule shrink(const Schedule& schedule, const QString& signature, int maxRuns = 400);

QString describe(const Config& config);
QString describe(const Event& event);
// The configuration and the numbered events with the simulated time each happens at, and the
// command line that replays exactly these events.
QString describe(const Schedule& schedule);
// The events as text ("action,value,extra;..."), and back.
QString encodeEvents(const std::vector<Event>& events);
std::vector<Event> decodeEvents(const QString& text);
QString describe(const Result& result);

} // namespace velka::test::schedule
