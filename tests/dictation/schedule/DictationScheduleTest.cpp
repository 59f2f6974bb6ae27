// Randomized schedules over the real dictation path (see support/schedule/DictationSchedule.h).
// 2,000 seeded schedules run in four parts; a failure prints its seed, what broke, the schedule
// and a shrunk schedule that still breaks it. One schedule is replayed with
//     velka_dictation_schedule_tests --seed N [--events '...']
// (or VELKA_SCHEDULE_SEED=N), which runs only that schedule; --events (as printed with a shrunk
// schedule) replaces the seed's events, keeping its settings.

#include "support/schedule/DictationSchedule.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace velka::test::schedule {
namespace {

std::optional<std::uint64_t> replaySeed()
{
    const QStringList arguments = QCoreApplication::arguments();
    const auto at = arguments.indexOf(QStringLiteral("--seed"));
    if (at >= 0 && at + 1 < arguments.size()) {
        return arguments.at(at + 1).toULongLong();
    }
    if (qEnvironmentVariableIsSet("VELKA_SCHEDULE_SEED")) {
        return qEnvironmentVariable("VELKA_SCHEDULE_SEED").toULongLong();
    }
    return std::nullopt;
}

// Prints a failing schedule and, per failure, the shrunk schedule that still fails so.
QString report(const Schedule& schedule, const Result& result)
{
    QStringList text;
    text << describe(schedule) << QStringLiteral("broke:") << describe(result);
    std::map<QString, bool> failures;
    for (const Violation& v : result.violations) {
        failures[signature(v)] = true;
    }
    for (const auto& [failure, unused] : failures) {
        const Schedule small = shrink(schedule, failure, 150);
        text << QStringLiteral("shrunk for [%1]:").arg(failure) << describe(small) << describe(run(small));
    }
    return text.join(QLatin1Char('\n'));
}

bool replayWithRealSessions()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--real-sessions"));
}

// `realSessions`: the application's own realtime sessions talk to the loopback provider.
void runPart(std::uint64_t first, std::uint64_t count, bool realSessions = false)
{
    if (replaySeed()) {
        GTEST_SKIP() << "replaying one seed";
    }
    int failed = 0;
    std::map<QString, int> byInvariant;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const Schedule schedule = realSessions ? withRealSessions(generate(seed)) : generate(seed);
        const Result result = run(schedule);
        if (result.violations.empty()) {
            continue;
        }
        for (const Violation& v : result.violations) {
            ++byInvariant[v.invariant];
        }
        // The first failures in full; the rest by seed, to be replayed with --seed.
        if (++failed <= 3) {
            ADD_FAILURE() << report(schedule, result).toStdString();
        } else {
            ADD_FAILURE() << "seed " << seed << " broke " << result.violations.front().invariant.toStdString()
                          << ": " << result.violations.front().detail.toStdString();
        }
    }
    for (const auto& [invariant, n] : byInvariant) {
        std::cout << invariant.toStdString() << ": " << n << " violation(s)\n";
    }
    EXPECT_EQ(failed, 0) << "schedules that broke an invariant, of " << count;
}

TEST(DictationSchedule, Seeds0To499) { runPart(0, 500); }
TEST(DictationSchedule, Seeds500To999) { runPart(500, 500); }
TEST(DictationSchedule, Seeds1000To1499) { runPart(1000, 500); }
TEST(DictationSchedule, Seeds1500To1999) { runPart(1500, 500); }
// The same schedules with the application's realtime sessions over the loopback websocket
// server, so a fault in their sockets or protocols shows as a broken promise.
TEST(DictationSchedule, RealSessionsSeeds0To499) { runPart(0, 500, true); }

TEST(DictationSchedule, ReplaysOneSeed)
{
    const auto seed = replaySeed();
    if (!seed) {
        GTEST_SKIP() << "no --seed given";
    }
    Schedule schedule = replayWithRealSessions() ? withRealSessions(generate(*seed)) : generate(*seed);
    const QStringList arguments = QCoreApplication::arguments();
    if (const auto at = arguments.indexOf(QStringLiteral("--events")); at >= 0 && at + 1 < arguments.size()) {
        schedule.events = decodeEvents(arguments.at(at + 1));
    }
    const Result result = run(schedule);
    EXPECT_TRUE(result.violations.empty()) << report(schedule, result).toStdString();
    std::cout << describe(schedule).toStdString() << "\n";
}

// The same schedule plays the same way: equal seeds leave equal files, texts and findings.
TEST(DictationSchedule, ASeedAlwaysPlaysTheSameWay)
{
    for (std::uint64_t seed : {3ULL, 17ULL, 1234ULL, 99991ULL}) {
        const Schedule schedule = generate(seed);
        const Result first = run(schedule);
        const Result second = run(schedule);
        EXPECT_EQ(first.fingerprint.toStdString(), second.fingerprint.toStdString()) << "seed " << seed;
        EXPECT_EQ(describe(schedule), describe(generate(seed)));
    }
}

Event at(Action action, int value = 0, int extra = 0)
{
    return Event{action, value, extra};
}

// Plain dictations keep every promise: the harness itself reports nothing where nothing broke.
TEST(DictationSchedule, PlainDictationsBreakNothing)
{
    struct Case {
        const char* name;
        Config config;
        std::vector<Event> events;
        bool wordsReachTheUser = true;
    };
    Config batch;
    Config realtime;
    realtime.path = Config::Path::openAIRealtime;
    Config toggle;
    toggle.toggle = true;
    // Without a transcript record, the audio is all the History keeps of a dictation.
    Config notKept;
    notKept.keepRecordings = false;
    Config realtimeNotKept = notKept;
    realtimeNotKept.path = Config::Path::openAIRealtime;
    const std::vector<Event> recordNotWritten = {at(Action::failNextWrite, int(WriteKind::transcript)),
                                                 at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp),
                                                 at(Action::wait, 6000)};
    const std::vector<Case> cases = {
        {"typed", batch, {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::wait, 6000)}},
        {"typed, its record not written, recordings not kept", notKept, recordNotWritten},
        {"typed through realtime, its record not written, recordings not kept", realtimeNotKept, recordNotWritten},
        {"typed through realtime", realtime,
         {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::wait, 6000)}},
        {"toggled", toggle,
         {at(Action::hotkeyDown), at(Action::wait, 40), at(Action::hotkeyUp), at(Action::wait, 1200),
          at(Action::hotkeyDown), at(Action::wait, 40), at(Action::hotkeyUp), at(Action::wait, 6000)}},
        {"filed into the Inbox", batch,
         {at(Action::hotkeyDown), at(Action::optionDown), at(Action::wait, 1500), at(Action::hotkeyUp),
          at(Action::optionUp), at(Action::wait, 6000)}},
        {"cancelled while recording", batch,
         {at(Action::hotkeyDown), at(Action::wait, 800), at(Action::escapeDown), at(Action::wait, 600),
          at(Action::escapeUp), at(Action::hotkeyUp), at(Action::wait, 3000)},
         false},
        {"failed, then transcribed again", batch,
         {at(Action::engineAnswer, int(Answer::rejected)), at(Action::hotkeyDown), at(Action::wait, 1500),
          at(Action::hotkeyUp), at(Action::wait, 8000), at(Action::retranscribe, 0), at(Action::wait, 3000)},
         false},
        // The user's call is made during the request; the recording's own call comes after the
        // slow first one and is still the dictation's, which fails as the provider said.
        {"a stacked recording transcribed again before its own pass", batch,
         {at(Action::engineAnswer, int(Answer::slowText)), at(Action::engineAnswer, int(Answer::rejected)),
          at(Action::hotkeyDown), at(Action::wait, 500), at(Action::hotkeyUp), at(Action::wait, 40),
          at(Action::hotkeyDown), at(Action::wait, 300), at(Action::hotkeyUp), at(Action::wait, 40),
          at(Action::retranscribe, 1, 1), at(Action::wait, 20000)}},
        {"copied when nothing takes text", batch,
         {at(Action::target, int(Target::nothing)), at(Action::hotkeyDown), at(Action::wait, 1500),
          at(Action::hotkeyUp), at(Action::wait, 6000)}},
    };
    for (const Case& c : cases) {
        const Schedule schedule{0, c.config, c.events};
        const Result result = run(schedule);
        EXPECT_TRUE(result.violations.empty()) << c.name << "\n" << describe(result).toStdString();
        EXPECT_EQ(result.fingerprint.contains(QStringLiteral("d0w1 d0w2 d0w3")), c.wordsReachTheUser)
            << c.name << "\n" << result.fingerprint.toStdString();
    }
}

// A cancel reaches what is under way for the current dictation, whatever it is doing, and leaves
// a stack already being committed alone, and, while the next recording runs, the one before it.
// A cancelled insert stack's recordings stay as "Keep recordings" says.
TEST(DictationSchedule, ACancelReachesTheCurrentDictationWhateverItIsDoing)
{
    struct Case {
        const char* name;
        Config config;
        std::vector<Event> events;
        bool wordsReachTheUser;
        bool audioStays = false;
        bool recordStays = false;
    };
    Config batch;
    Config realtime;
    realtime.path = Config::Path::openAIRealtime;
    Config mistral;
    mistral.path = Config::Path::mistralRealtime;
    Config transformed;
    transformed.aiTransform = true;
    Config notKept;
    notKept.keepRecordings = false;
    const std::vector<Event> dictate = {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp)};
    auto then = [&](std::vector<Event> before, std::initializer_list<Event> after) {
        before.insert(before.end(), after);
        return before;
    };
    const std::vector<Case> cases = {
        {"batch, still stopping", batch,
         then({at(Action::slowStop)}, {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp),
                                       at(Action::wait, 300), at(Action::cancelCommand), at(Action::wait, 8000)}),
         false},
        {"batch, transcribing in its stack", batch,
         then(dictate, {at(Action::wait, 300), at(Action::cancelCommand), at(Action::wait, 8000)}), false, true},
        {"batch, transcribed and waiting in its stack", batch,
         then(dictate, {at(Action::wait, 2000), at(Action::cancelCommand), at(Action::wait, 8000)}), false, true,
         true},
        {"batch, transcribing in its stack, recordings not kept", notKept,
         then(dictate, {at(Action::wait, 300), at(Action::cancelCommand), at(Action::wait, 8000)}), false},
        {"batch, transcribed in its stack, recordings not kept", notKept,
         then(dictate, {at(Action::wait, 2000), at(Action::cancelCommand), at(Action::wait, 8000)}), false, false,
         true},
        {"batch, waiting in its stack while the next recording is cancelled", batch,
         then(dictate, {at(Action::wait, 1000), at(Action::hotkeyDown), at(Action::wait, 800), at(Action::cancelCommand),
                        at(Action::wait, 300), at(Action::hotkeyUp), at(Action::wait, 8000)}),
         true},
        {"batch, its stack being committed", transformed,
         then(dictate, {at(Action::wait, 3200), at(Action::cancelCommand), at(Action::wait, 8000)}), true},
        // Its grace ran out while the user recorded into the Inbox only: its commit began then,
        // and the cancel right after that recording stopped reaches the Inbox stack alone.
        {"batch, committed while the next recording went into the Inbox", batch,
         then(dictate, {at(Action::wait, 500), at(Action::hotkeyDown), at(Action::wait, 100), at(Action::optionDown),
                        at(Action::wait, 3500), at(Action::hotkeyUp), at(Action::optionUp), at(Action::wait, 100),
                        at(Action::cancelCommand), at(Action::wait, 8000)}),
         true},
        {"realtime, waiting for the final text", realtime,
         then({at(Action::sessionOutcome, int(Session::slowFinal))}, {at(Action::hotkeyDown), at(Action::wait, 1500),
                                                                     at(Action::hotkeyUp), at(Action::wait, 2000),
                                                                     at(Action::cancelCommand), at(Action::wait, 20000)}),
         false},
        {"realtime, in its batch fallback", realtime,
         then({at(Action::sessionOutcome, int(Session::cutWithoutClose))},
              {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::wait, 700),
               at(Action::cancelCommand), at(Action::wait, 8000)}),
         false},
        {"realtime into the Inbox, waiting for the final text", mistral,
         {at(Action::sessionOutcome, int(Session::slowFinal)), at(Action::hotkeyDown), at(Action::optionDown),
          at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::optionUp), at(Action::wait, 2000),
          at(Action::cancelCommand), at(Action::wait, 20000)},
         false},
        {"realtime into the Inbox, in its batch fallback", mistral,
         {at(Action::sessionOutcome, int(Session::closedWith1011)), at(Action::hotkeyDown), at(Action::optionDown),
          at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::optionUp), at(Action::wait, 700),
          at(Action::cancelCommand), at(Action::wait, 8000)},
         false},
    };
    for (const Case& c : cases) {
        const Schedule schedule{0, c.config, c.events};
        const Result result = run(schedule);
        EXPECT_TRUE(result.violations.empty()) << c.name << "\n" << describe(result).toStdString();
        EXPECT_EQ(result.fingerprint.contains(QStringLiteral("d0w1 d0w2 d0w3")), c.wordsReachTheUser)
            << c.name << "\n" << result.fingerprint.toStdString();
        if (!c.wordsReachTheUser) {
            EXPECT_EQ(result.fingerprint.contains(QStringLiteral("Recordings/")), c.audioStays)
                << c.name << "\n" << result.fingerprint.toStdString();
            EXPECT_EQ(result.fingerprint.contains(QStringLiteral("Transcripts/")), c.recordStays) << c.name;
            EXPECT_FALSE(result.fingerprint.contains(QStringLiteral("Inbox/"))) << c.name;
        }
    }
}

// The hotkey listener forgets a toggled dictation that ended elsewhere only when the application
// tells it so: the next press then starts a new dictation instead of stopping the one gone. A
// start that failed ended elsewhere too.
TEST(DictationSchedule, AToggleDictationEndedElsewhereLetsTheNextPressStartOne)
{
    struct Case {
        const char* name;
        std::vector<Event> ending;
        std::vector<Event> before = {};
        const char* words = "d1w1 d1w2 d1w3";
    };
    Config toggle;
    toggle.toggle = true;
    const std::vector<Case> cases = {
        {"cancelled by the command", {at(Action::cancelCommand)}},
        {"cancelled with Escape", {at(Action::escapeDown), at(Action::wait, 700), at(Action::escapeUp)}},
        {"its capture broke", {at(Action::micBreaks)}},
        // Every attempt fails, so no recording is made before the next press.
        {"its start failed", {}, {at(Action::micFailsStarts, 3)}, "d0w1 d0w2 d0w3"},
    };
    const std::vector<Event> press = {at(Action::hotkeyDown), at(Action::wait, 40), at(Action::hotkeyUp)};
    for (const Case& c : cases) {
        std::vector<Event> events = c.before;
        events.insert(events.end(), press.begin(), press.end());
        events.push_back(at(Action::wait, 1200));
        events.insert(events.end(), c.ending.begin(), c.ending.end());
        events.push_back(at(Action::wait, 3000));
        events.insert(events.end(), press.begin(), press.end());
        events.push_back(at(Action::wait, 1500));
        // Stops it (had the listener missed the end, this press would start the second dictation
        // only now, and the schedule's end would stop it before it holds a word).
        events.insert(events.end(), press.begin(), press.end());
        const Result result = run(Schedule{0, toggle, events});
        EXPECT_TRUE(result.violations.empty()) << c.name << "\n" << describe(result).toStdString();
        EXPECT_TRUE(result.fingerprint.contains(QLatin1String(c.words)))
            << c.name << "\n" << result.fingerprint.toStdString();
    }
}

// What the user did is what excuses the app, never less: deleting an Inbox item ends its stack
// even when the item's file cannot be removed, so the next Inbox dictation begins its own with the
// prompt of that moment; and a panel kept up by the user's own presses while the microphone fails
// to start is not a panel left behind.
TEST(DictationSchedule, WhatTheUserDidExcusesWhatTheyAskedFor)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        const char* reaches; // what the user gets: words, or a file
        Config config = {};
    };
    std::vector<Event> failingPresses;
    for (int press = 0; press < 4; ++press) {
        failingPresses.insert(failingPresses.end(), {at(Action::micFailsStarts, 3), at(Action::hotkeyDown),
                                                     at(Action::wait, 1700), at(Action::hotkeyUp), at(Action::wait, 1000)});
    }
    failingPresses.insert(failingPresses.end(), {at(Action::hotkeyDown), at(Action::wait, 1500), at(Action::hotkeyUp)});
    Config realtime;
    realtime.path = Config::Path::openAIRealtime;
    Config keepOff;
    keepOff.keepRecordings = false;
    const std::vector<Case> cases = {
        {"an Inbox item deleted though its file stays, then a new Inbox dictation with another prompt",
         {at(Action::hotkeyDown), at(Action::optionDown), at(Action::wait, 1500), at(Action::hotkeyUp),
          at(Action::wait, 300), at(Action::failNextWrite, int(WriteKind::removeInboxItem)),
          at(Action::deleteInboxItem, -1), at(Action::hotkeyDown), at(Action::changeSettings), at(Action::wait, 1500),
          at(Action::hotkeyUp), at(Action::optionUp), at(Action::wait, 8000)},
         "d1w1 d1w2 d1w3"},
        {"presses while the microphone fails to start, then a dictation", failingPresses, "d0w1 d0w2 d0w3"},
        {"a cancelled dictation whose audio could not be removed, transcribed again after a restart",
         {at(Action::failNextWrite, int(WriteKind::remove)), at(Action::hotkeyDown), at(Action::wait, 50),
          at(Action::hotkeyUp), at(Action::wait, 25), at(Action::cancelCommand), at(Action::wait, 3000),
          at(Action::crash), at(Action::retranscribe, 0, 1), at(Action::wait, 8000)},
         "Transcripts/2026-01-15T09-00-00Z.json", realtime},
        {"a failed stacked recording, a realtime one whose capture broke, and a cancel held past the stack's grace",
         {at(Action::engineAnswer, int(Answer::rejected)), at(Action::sessionOutcome, int(Session::breaksWhileLive)),
          at(Action::hotkeyDown), at(Action::wait, 280), at(Action::hotkeyUp), at(Action::wait, 1450),
          at(Action::switchPath, int(Config::Path::openAIRealtime)), at(Action::hotkeyDown), at(Action::wait, 1470),
          at(Action::micBreaks), at(Action::escapeDown), at(Action::wait, 600), at(Action::escapeUp),
          at(Action::hotkeyUp), at(Action::wait, 8000)},
         "Recordings/2026-01-15T09-00-00Z.wav", keepOff},
    };
    for (const Case& c : cases) {
        const Result result = run(Schedule{0, c.config, c.events});
        EXPECT_TRUE(result.violations.empty()) << c.name << "\n" << describe(result).toStdString();
        EXPECT_TRUE(result.fingerprint.contains(QLatin1String(c.reaches)))
            << c.name << "\n" << result.fingerprint.toStdString();
    }
}

// Through the application's own sessions, every way a provider ends a pass leaves the words with
// the user: the final text when the provider gave it and closed, else the batch transcription of
// the kept audio (a cut with or without a close frame, a close before the final text, a refused
// connection, a break while the user speaks). Never the live text, which never holds all words.
TEST(DictationSchedule, RealSessionsEndAsTheirProviderSaid)
{
    const std::pair<const char*, Config::Path> providers[] = {
        {"OpenAI", Config::Path::openAIRealtime},
        {"Mistral", Config::Path::mistralRealtime},
        {"ElevenLabs", Config::Path::elevenLabsRealtime},
        {"Azure Speech", Config::Path::azureSpeechRealtime},
    };
    const std::pair<const char*, Session> endings[] = {
        {"final text, then a normal close", Session::normal},
        {"final text after a long wait", Session::slowFinal},
        {"cut without a close frame before the final text", Session::cutWithoutClose},
        {"closed with 1011 before the final text", Session::closedWith1011},
        {"closed with 1000 before the final text", Session::dropsAudio},
        {"refused at connect", Session::refusedAtConnect},
        {"cut while the user speaks", Session::breaksWhileLive},
    };
    for (const auto& [provider, path] : providers) {
        for (const auto& [ending, session] : endings) {
            Config config;
            config.path = path;
            config.realSessions = true;
            const std::vector<Event> events = {at(Action::sessionOutcome, int(session)), at(Action::hotkeyDown),
                                               at(Action::wait, 1500), at(Action::hotkeyUp), at(Action::wait, 25000)};
            const Result result = run(Schedule{0, config, events});
            EXPECT_TRUE(result.violations.empty()) << provider << ", " << ending << "\n" << describe(result).toStdString();
            EXPECT_TRUE(result.fingerprint.contains(QStringLiteral("d0w1 d0w2 d0w3")))
                << provider << ", " << ending << "\n" << result.fingerprint.toStdString();
        }
    }
}

// Real sessions too: the sockets settle before the clock moves on, so a seed plays one way.
TEST(DictationSchedule, ASeedWithRealSessionsAlwaysPlaysTheSameWay)
{
    for (std::uint64_t seed : {3ULL, 17ULL, 1234ULL, 99990ULL}) {
        const Schedule schedule = withRealSessions(generate(seed));
        const Result first = run(schedule);
        const Result second = run(schedule);
        EXPECT_EQ(first.fingerprint.toStdString(), second.fingerprint.toStdString()) << "seed " << seed;
    }
}

} // namespace
} // namespace velka::test::schedule
