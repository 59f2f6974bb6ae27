// Making schedules from a seed, printing them, and shrinking a failing one.

#include "support/schedule/DictationSchedule.h"

#include <QRegularExpression>

#include <algorithm>
#include <random>

namespace velka::test::schedule {

namespace {

// The engine is fixed so that a seed means the same schedule on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL) {}
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(m_engine() % static_cast<std::uint64_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool percent(int p) { return below(100) < p; }
    // An index into `weights`, each chosen in proportion to its weight.
    int pick(std::initializer_list<int> weights)
    {
        int total = 0;
        for (int w : weights) {
            total += w;
        }
        int roll = below(total);
        int index = 0;
        for (int w : weights) {
            if (roll < w) {
                return index;
            }
            roll -= w;
            ++index;
        }
        return index - 1;
    }

private:
    std::mt19937_64 m_engine;
};

class Builder {
public:
    Builder(Random& random, const Config& config) : r(random), c(config) {}

    void add(Action action, int value = 0, int extra = 0) { events.push_back(Event{action, value, extra}); }
    void wait(int ms) { add(Action::wait, ms); }

    // One press of the hotkey in toggle mode (down and up), or the start of a hold.
    void startDictation()
    {
        add(Action::hotkeyDown);
        if (c.toggle) {
            wait(r.between(20, 80));
            add(Action::hotkeyUp);
        }
    }
    void endDictation()
    {
        if (c.toggle) {
            add(Action::hotkeyDown);
            wait(r.between(20, 80));
        }
        add(Action::hotkeyUp);
    }

    void escapeHold(bool complete)
    {
        add(Action::escapeDown);
        wait(complete ? r.between(520, 700) : r.between(80, 420));
        add(Action::escapeUp);
    }

    // What happens while the user speaks: mostly nothing, sometimes a cancel or a broken capture.
    void duringRecording(int& remaining)
    {
        const int roll = r.below(100);
        if (roll < 10) {
            const int before = r.between(0, remaining);
            wait(before);
            remaining -= before;
            escapeHold(r.percent(70));
        } else if (roll < 14) {
            const int before = r.between(0, remaining);
            wait(before);
            remaining -= before;
            add(Action::micBreaks);
        } else if (roll < 20) {
            // Alt tapped: the destination flips.
            const int before = r.between(0, remaining);
            wait(before);
            remaining -= before;
            add(Action::optionDown);
            wait(r.between(30, 150));
            add(Action::optionUp);
        } else if (roll < 24) {
            const int before = r.between(0, remaining);
            wait(before);
            remaining -= before;
            add(Action::changeSettings);
        }
    }

    int duration()
    {
        const int roll = r.below(100);
        if (roll < 8) {
            return r.between(40, 280);
        }
        if (roll < 85) {
            return r.between(300, 3000);
        }
        return r.between(3000, 9000);
    }

    void dictation(bool inbox)
    {
        if (c.path != Config::Path::batch && r.percent(25)) {
            add(Action::sessionOutcome, r.between(1, 6));
        }
        if (inbox && r.percent(12)) {
            // The new item cannot be written: its stack ends with "Couldn't save to Inbox."
            add(Action::failNextWrite, static_cast<int>(WriteKind::inboxItem));
        }
        if (r.percent(inbox ? 30 : 10)) {
            // The provider fails this one: the Inbox item is then failed, to be retried.
            add(Action::engineAnswer, r.pick({0, 0, 60, 40}));
        }
        if (r.percent(15)) {
            add(Action::speak, static_cast<int>(r.pick({0, 3, 2})));
        } else if (r.percent(20)) {
            add(Action::speak, static_cast<int>(Voice::words));
        }
        startDictation();
        int remaining = duration();
        if (inbox) {
            const int before = std::min(remaining, r.between(0, 250));
            wait(before);
            remaining -= before;
            add(Action::optionDown);
            const int hold = r.between(220, 500);
            wait(hold);
            remaining = std::max(0, remaining - hold);
        }
        duringRecording(remaining);
        wait(remaining);
        endDictation();
        if (inbox) {
            wait(r.between(0, 120));
            add(Action::optionUp);
            if (r.percent(15)) {
                // The newest item deleted while it is still being transcribed.
                wait(r.between(50, 1500));
                if (r.percent(40)) {
                    add(Action::failNextWrite,
                        static_cast<int>(r.percent(50) ? WriteKind::removeInboxItem : WriteKind::removeTranscript));
                }
                add(Action::deleteInboxItem, -1);
            } else if (r.percent(30)) {
                wait(r.between(1500, 6000));
                add(Action::retryInboxItem, r.below(8));
            }
        }
    }

    // The hotkey is down while no recording runs, and Escape is held: the cancel then reaches
    // the work already under way (stacks, finishing realtime dictations).
    void cancelWhileBusy()
    {
        switch (r.pick({2, 2, 2, 4, 2, 2, 2})) {
        case 0:
            // The microphone refuses every start while the hotkey is held.
            add(Action::micFailsStarts, 3);
            add(Action::hotkeyDown);
            wait(r.between(1200, 1600));
            escapeHold(true);
            add(Action::hotkeyUp);
            break;
        case 1:
            // A press while the previous recording is still stopping does not start one.
            add(Action::slowStop);
            startDictation();
            wait(r.between(300, 1500));
            endDictation();
            wait(r.between(20, 120));
            add(Action::hotkeyDown);
            escapeHold(true);
            add(Action::hotkeyUp);
            break;
        case 2:
            // The cancel command while the dictation is transcribed, stacked or finishing.
            startDictation();
            wait(r.between(300, 2500));
            endDictation();
            wait(r.between(0, 2500));
            add(Action::cancelCommand);
            break;
        case 3: {
            // A cancel or a crash about when the stack's grace ends and its commit runs.
            startDictation();
            wait(r.between(300, 2000));
            endDictation();
            wait(r.between(2900, 4200));
            const int what = r.below(3);
            if (what == 0) {
                add(Action::cancelCommand);
            } else if (what == 1) {
                add(Action::crash);
            } else {
                add(Action::crashAtStep, r.between(1, 4));
            }
            break;
        }
        case 4:
            // The next dictation is cancelled while the one before waits in its stack.
            startDictation();
            wait(r.between(400, 2000));
            endDictation();
            wait(r.between(100, 1800));
            startDictation();
            wait(r.between(300, 1500));
            if (r.percent(50)) {
                escapeHold(true);
                endDictation();
            } else {
                add(Action::cancelCommand);
                wait(r.between(100, 400));
                endDictation();
            }
            break;
        case 5:
            // A crash in the middle of what the files go through.
            startDictation();
            wait(r.between(300, 2500));
            endDictation();
            wait(r.between(0, 3500));
            add(Action::crashAtStep, r.between(1, 8));
            break;
        default:
            // The capture breaks, the hotkey stays down, Escape follows.
            add(Action::hotkeyDown);
            wait(r.between(400, 2000));
            add(Action::micBreaks);
            wait(r.between(0, 1500));
            escapeHold(true);
            add(Action::hotkeyUp);
            break;
        }
    }

    void world()
    {
        switch (r.pick({28, c.path == Config::Path::batch ? 0 : 40, 22, 10, 6, 8, 6, 6, 8, 8, 8})) {
        case 0: {
            const int count = r.between(1, 3);
            for (int i = 0; i < count; ++i) {
                add(Action::engineAnswer, r.pick({35, 15, 35, 15}));
            }
            break;
        }
        case 1:
            add(Action::sessionOutcome, r.pick({10, 15, 15, 15, 15, 15, 15}));
            break;
        case 2:
            add(Action::failNextWrite, r.pick({20, 16, 16, 14, 10, 8, 8, 8, 6}));
            break;
        case 3:
            add(Action::target, r.pick({40, 30, 30}));
            break;
        case 4:
            add(Action::speak, r.pick({50, 25, 25}));
            break;
        case 5:
            add(Action::micFailsStarts, r.between(1, 3));
            break;
        case 6:
            add(Action::micSilentStart);
            break;
        case 7:
            add(Action::slowStop);
            break;
        case 8:
            add(Action::switchPath, r.pick({45, 35, 20}));
            break;
        case 9:
            add(Action::keepRecordings, r.percent(50) ? 1 : 0);
            break;
        default:
            add(Action::changeSettings);
            break;
        }
    }

    // One step of a deletion or of its undo fails.
    void deletionStepFails()
    {
        if (r.percent(85)) {
            static const WriteKind kinds[] = {WriteKind::removeTranscript, WriteKind::removeInboxItem, WriteKind::stashFolder,
                                              WriteKind::intent,           WriteKind::removeFolder,    WriteKind::move};
            add(Action::failNextWrite, static_cast<int>(kinds[r.pick({3, 3, 2, 2, 2, 2})]));
        }
    }

    void user()
    {
        const int what = r.pick({26, 26, 10, 16, 24});
        if (what <= 2) {
            deletionStepFails();
        }
        switch (what) {
        case 0:
            add(Action::deleteInboxItem, r.below(8));
            break;
        case 1:
            add(Action::deleteHistoryEntry, r.below(8));
            if (r.percent(50)) {
                wait(r.between(200, 6000));
                if (r.percent(35)) {
                    add(Action::failNextWrite, static_cast<int>(WriteKind::move));
                } else {
                    deletionStepFails();
                }
                add(Action::undoDeletion);
            }
            break;
        case 2:
            add(Action::undoDeletion);
            break;
        case 3:
            add(Action::retranscribe, r.below(8), r.percent(40) ? 1 : 0);
            break;
        default:
            add(Action::retryInboxItem, r.below(8));
            break;
        }
    }

    void pause()
    {
        const int roll = r.below(100);
        if (roll < 55) {
            wait(r.between(100, 2500));
        } else if (roll < 88) {
            wait(r.between(2500, 6000));
        } else {
            wait(r.between(8000, 20000));
        }
    }

    Random& r;
    const Config& c;
    std::vector<Event> events;
};

} // namespace

Schedule generate(std::uint64_t seed)
{
    Random r(seed);
    Schedule schedule;
    schedule.seed = seed;
    Config& c = schedule.config;
    c.path = static_cast<Config::Path>(r.pick({45, 35, 20}));
    c.toggle = r.percent(30);
    c.keepRecordings = r.percent(75);
    c.keepTranscripts = r.percent(85);
    c.accessibility = r.percent(85);
    c.removeFillers = r.percent(50);
    c.aiTransform = r.percent(30);

    Builder b(r, c);
    int crashes = 0;
    const int gestures = r.between(6, 15);
    for (int i = 0; i < gestures; ++i) {
        switch (r.pick({30, 30, 16, 12, 14, 3})) {
        case 0:
            b.world();
            continue; // no pause: it concerns the next gesture
        case 1:
            b.dictation(false);
            break;
        case 2:
            b.dictation(true);
            break;
        case 3:
            b.cancelWhileBusy();
            break;
        case 4:
            b.user();
            break;
        default:
            if (crashes < 2) {
                ++crashes;
                if (r.percent(50)) {
                    b.add(Action::crash);
                } else {
                    b.add(Action::crashAtStep, r.between(1, 8));
                }
            }
            break;
        }
        b.pause();
    }
    schedule.events = std::move(b.events);
    return schedule;
}

const QStringList& coverageRows()
{
    static const QStringList rows = {
        QStringLiteral("dictation filed into the Inbox"),
        QStringLiteral("destination flipped by a tap of the Inbox key"),
        QStringLiteral("realtime dictation"),
        QStringLiteral("cancel while recording"),
        QStringLiteral("cancel while recording, earlier recordings stacked"),
        QStringLiteral("cancel while a start may run"),
        QStringLiteral("cancel while stopping"),
        QStringLiteral("cancel with an open stack"),
        QStringLiteral("cancel while a stack may be committed"),
        QStringLiteral("cancel after a stack was surely detached for its commit"),
        QStringLiteral("cancel while a realtime dictation finishes"),
        QStringLiteral("crash"),
        QStringLiteral("crash inside a file-store operation"),
        QStringLiteral("crash while a stack may be committed"),
        QStringLiteral("file-store failure: transcript record"),
        QStringLiteral("file-store failure: Inbox item"),
        QStringLiteral("file-store failure: move"),
        QStringLiteral("file-store failure: file removal"),
        QStringLiteral("file-store failure: transcript removal"),
        QStringLiteral("file-store failure: Inbox item removal"),
        QStringLiteral("file-store failure: stash folder"),
        QStringLiteral("file-store failure: intent"),
        QStringLiteral("file-store failure: folder removal"),
        QStringLiteral("Inbox item deleted while pending"),
        QStringLiteral("Inbox item retried"),
        QStringLiteral("History entry deleted"),
        QStringLiteral("deletion undone"),
        QStringLiteral("transcribed again"),
        QStringLiteral("engine or realtime switched mid-run"),
        QStringLiteral("keep recordings switched mid-run"),
        QStringLiteral("prompt and vocabulary changed"),
        QStringLiteral("provider: connection lost"),
        QStringLiteral("provider: rejected"),
        QStringLiteral("provider: slow"),
        QStringLiteral("realtime session: slow final"),
        QStringLiteral("realtime session: refused at connect"),
        QStringLiteral("realtime session: breaks while live"),
        QStringLiteral("realtime session: cut without close"),
        QStringLiteral("realtime session: closed with 1011"),
        QStringLiteral("realtime session: drops audio"),
        QStringLiteral("microphone fails a start"),
        QStringLiteral("a start failed"),
        QStringLiteral("press after a failed start"),
        QStringLiteral("microphone hears nothing at a start"),
        QStringLiteral("capture breaks"),
        QStringLiteral("slow stop"),
        QStringLiteral("typing target: paste only or nothing"),
        QStringLiteral("text copied with the notice"),
        QStringLiteral("\"Couldn't save to Inbox.\" shown"),
    };
    return rows;
}

QString describe(const Config& c)
{
    static const char* const paths[] = {"batch", "openai-realtime", "mistral-realtime", "elevenlabs-realtime",
                                        "azure-speech-realtime"};
    const char* path = paths[static_cast<int>(c.path)];
    auto on = [](bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("%1, %2, keep recordings %3, keep transcripts %4, accessibility %5, remove fillers %6, "
                          "AI transform %7%8")
        .arg(QLatin1String(path), c.toggle ? QStringLiteral("toggle") : QStringLiteral("hold"), on(c.keepRecordings),
             on(c.keepTranscripts), on(c.accessibility), on(c.removeFillers), on(c.aiTransform),
             c.realSessions ? QStringLiteral(", real realtime sessions") : QString());
}

QString describe(const Event& e)
{
    static const char* const voices[] = {"words", "fillers", "nothing"};
    static const char* const answers[] = {"text", "slow text", "connection lost", "rejected"};
    static const char* const sessions[] = {"normal",           "slow final",        "refused at connect", "breaks while live",
                                           "cut without close", "closed with 1011", "drops audio"};
    static const char* const writes[] = {"transcript record", "Inbox item",    "move",   "remove",       "transcript removal",
                                         "Inbox item removal", "stash folder", "intent", "folder removal"};
    static const char* const paths[] = {"batch", "OpenAI realtime", "Mistral realtime"};
    static const char* const targets[] = {"focused field", "paste only", "nothing takes text"};
    switch (e.action) {
    case Action::wait:
        return QStringLiteral("wait %1 ms").arg(e.value);
    case Action::hotkeyDown:
        return QStringLiteral("hotkey down");
    case Action::hotkeyUp:
        return QStringLiteral("hotkey up");
    case Action::optionDown:
        return QStringLiteral("Alt down");
    case Action::optionUp:
        return QStringLiteral("Alt up");
    case Action::escapeDown:
        return QStringLiteral("Escape down");
    case Action::escapeUp:
        return QStringLiteral("Escape up");
    case Action::speak:
        return QStringLiteral("next recordings hold %1").arg(QLatin1String(voices[std::clamp(e.value, 0, 2)]));
    case Action::engineAnswer:
        return QStringLiteral("next provider answer: %1").arg(QLatin1String(answers[std::clamp(e.value, 0, 3)]));
    case Action::sessionOutcome:
        return QStringLiteral("next realtime session: %1").arg(QLatin1String(sessions[std::clamp(e.value, 0, 6)]));
    case Action::failNextWrite:
        return QStringLiteral("next %1 write fails").arg(QLatin1String(writes[std::clamp(e.value, 0, 8)]));
    case Action::target:
        return QStringLiteral("typing target: %1").arg(QLatin1String(targets[std::clamp(e.value, 0, 2)]));
    case Action::micFailsStarts:
        return QStringLiteral("microphone fails the next %1 start(s)").arg(e.value);
    case Action::micSilentStart:
        return QStringLiteral("microphone hears nothing on the next start");
    case Action::micBreaks:
        return QStringLiteral("microphone capture breaks");
    case Action::slowStop:
        return QStringLiteral("next microphone stop is slow");
    case Action::deleteInboxItem:
        return e.value < 0 ? QStringLiteral("delete the newest Inbox item") : QStringLiteral("delete Inbox item #%1").arg(e.value);
    case Action::deleteHistoryEntry:
        return QStringLiteral("delete History entry #%1").arg(e.value);
    case Action::undoDeletion:
        return QStringLiteral("undo the History deletion");
    case Action::retranscribe:
        return QStringLiteral("transcribe History entry #%1 again%2")
            .arg(e.value)
            .arg(e.extra ? QStringLiteral(" (the provider hears only fillers)") : QString());
    case Action::retryInboxItem:
        return QStringLiteral("retry failed Inbox item #%1").arg(e.value);
    case Action::crash:
        return QStringLiteral("CRASH, then start again");
    case Action::changeSettings:
        return QStringLiteral("the transcription prompt and vocabulary are edited");
    case Action::cancelCommand:
        return QStringLiteral("the cancel command");
    case Action::crashAtStep:
        return QStringLiteral("CRASH before the %1. file-store step from now, then start again").arg(e.value);
    case Action::switchPath:
        return QStringLiteral("transcription switched to %1").arg(QLatin1String(paths[std::clamp(e.value, 0, 2)]));
    case Action::keepRecordings:
        return QStringLiteral("\"Keep recordings\" switched %1").arg(e.value ? QStringLiteral("on") : QStringLiteral("off"));
    }
    return {};
}

QString describe(const Schedule& s)
{
    QStringList lines;
    lines << QStringLiteral("seed %1: %2").arg(s.seed).arg(describe(s.config));
    std::int64_t at = 0;
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const Event& e = s.events[i];
        if (e.action == Action::wait) {
            at += e.value;
            continue;
        }
        lines << QStringLiteral("  %1  t=%2s  %3").arg(i, 3).arg(double(at) / 1000.0, 0, 'f', 3).arg(describe(e));
    }
    lines << QStringLiteral("       t=%1s  end of the schedule (every key released)").arg(double(at) / 1000.0, 0, 'f', 3);
    lines << QStringLiteral("  replay: --seed %1 --events '%2'%3")
                 .arg(s.seed)
                 .arg(encodeEvents(s.events), s.config.realSessions ? QStringLiteral(" --real-sessions") : QString());
    return lines.join(QLatin1Char('\n'));
}

QString encodeEvents(const std::vector<Event>& events)
{
    QStringList parts;
    for (const Event& e : events) {
        parts << QStringLiteral("%1,%2,%3").arg(static_cast<int>(e.action)).arg(e.value).arg(e.extra);
    }
    return parts.join(QLatin1Char(';'));
}

std::vector<Event> decodeEvents(const QString& text)
{
    std::vector<Event> events;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(QLatin1Char(','));
        const int action = fields.value(0).toInt();
        if (action < 0 || action > static_cast<int>(Action::keepRecordings)) {
            continue;
        }
        events.push_back(Event{static_cast<Action>(action), fields.value(1).toInt(), fields.value(2).toInt()});
    }
    return events;
}

QString describe(const Result& result)
{
    QStringList lines;
    for (const Violation& v : result.violations) {
        lines << QStringLiteral("  [%1] %2").arg(v.invariant, v.detail);
    }
    return lines.join(QLatin1Char('\n'));
}

QString signature(const Violation& v)
{
    QString text = v.detail;
    text.replace(QRegularExpression(QStringLiteral("dictation \\d+ \\((\\w+)[^)]*\\)")), QStringLiteral("\\1 dictation"));
    text.replace(QRegularExpression(QStringLiteral("[0-9T:-]+Z(-\\d+)?\\.(wav|json)")), QStringLiteral("<file>"));
    text.replace(QRegularExpression(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json")),
                 QStringLiteral("<item>.json"));
    text.replace(QRegularExpression(QStringLiteral("\\d+(\\.\\d+)?")), QStringLiteral("#"));
    return v.invariant + QStringLiteral(": ") + text;
}

Schedule shrink(const Schedule& schedule, const QString& wanted, int maxRuns)
{
    int runs = 0;
    auto fails = [&](const Schedule& candidate) {
        ++runs;
        const Result result = run(candidate);
        return std::any_of(result.violations.begin(), result.violations.end(),
                           [&](const Violation& v) { return signature(v) == wanted; });
    };
    Schedule current = schedule;
    std::size_t chunk = std::max<std::size_t>(1, current.events.size() / 2);
    while (runs < maxRuns) {
        bool progress = false;
        for (std::size_t i = 0; i < current.events.size() && runs < maxRuns;) {
            Schedule candidate = current;
            const auto from = candidate.events.begin() + static_cast<std::ptrdiff_t>(i);
            candidate.events.erase(from, from + static_cast<std::ptrdiff_t>(std::min(chunk, current.events.size() - i)));
            if (fails(candidate)) {
                current = std::move(candidate);
                progress = true;
            } else {
                i += chunk;
            }
        }
        if (!progress) {
            if (chunk == 1) {
                break;
            }
            chunk /= 2;
        }
    }
    // Shorter waits read more easily: halve each while the failure stays.
    for (std::size_t i = 0; i < current.events.size() && runs < maxRuns; ++i) {
        while (current.events[i].action == Action::wait && current.events[i].value > 50 && runs < maxRuns) {
            Schedule candidate = current;
            candidate.events[i].value /= 2;
            if (!fails(candidate)) {
                break;
            }
            current = std::move(candidate);
        }
    }
    return current;
}

} // namespace velka::test::schedule
