// Playing one schedule against the application model and checking what it left behind.

#include "support/schedule/DictationSchedule.h"

#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"
#include "app/AppModelRealtimeHost.h"
#include "app/RecordingComposition.h"
#include "audio/RecordingFileNames.h"
#include "audio/WavFile.h"
#include "cloud/AzureSpeechSettings.h"
#include "core/AppPaths.h"
#include "core/InboxStore.h"
#include "dictation/RecordingStackCoordinator.h"
#include "input/TextInsertionService.h"
#include "support/app/FakeAppServices.h"
#include "support/history/FaultInjectingFileStore.h"
#include "support/input/FakeTextInsertionPlatform.h"
#include "support/input/SameThreadHotkeyService.h"
#include "support/realtime/FakeWebSocketServer.h"
#include "support/realtime/LoopbackTraffic.h"
#include "support/schedule/EchoTextTransform.h"
#include "support/schedule/ObservedFileStore.h"
#include "support/schedule/RealtimeProviderScripts.h"
#include "support/schedule/ScriptedBatchEngine.h"
#include "support/schedule/ScriptedRealtimeSession.h"
#include "support/schedule/ToneRecorders.h"
#include "text/TextClipboard.h"
#include "text/TranscriptPostProcessor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <deque>
#include <set>
#include <map>

namespace velka::test::schedule {

namespace {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

constexpr qint64 kRestWithin = 10000;        // ms after the last event
constexpr qint64 kSettleLimit = 120000;      // ms of simulated time after the schedule
constexpr qint64 kObserveEvery = 250;        // ms between looks at the files during a wait
constexpr double kWordsNeedSeconds = 0.3;    // a recording shorter than this holds no words
constexpr double kTooShortSeconds = 0.2;     // the recording control discards shorter captures
constexpr int kWastedRewrites = 3;           // identical rewrites of an Inbox item in a row
constexpr qint64 kTimingSlack = 100;         // ms the harness allows between what it saw and when the app did it
// The modifier keys' codes in the listener's key domain (their flags are what the decisions read).
constexpr quint16 kFnKeyCode = 63;
constexpr quint16 kAltKeyCode = 58;

// Counts the events this thread delivers, so the harness knows when nothing is left to run.
class EventCounter final : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
    quint64 count = 0;
};

// The application's TextClipboard, as the system clipboard the notice talks about.
class RecordedTextClipboard final : public TextClipboard {
public:
    QStringList writes;
    void replaceWithPlainText(const QString& text) override { writes << text; }
};

bool isQuiet(const DictationStatus& status)
{
    switch (status.kind()) {
    case DictationStatus::Kind::idle:
    case DictationStatus::Kind::canceled:
    case DictationStatus::Kind::toast:
        return true;
    default:
        return false;
    }
}

QString statusName(const DictationStatus& status)
{
    switch (status.kind()) {
    case DictationStatus::Kind::toast:
        return QStringLiteral("toast \"%1\"").arg(status.text());
    case DictationStatus::Kind::starting:
        return QStringLiteral("starting");
    case DictationStatus::Kind::copiedToClipboard:
        return QStringLiteral("copied \"%1\"").arg(status.text());
    case DictationStatus::Kind::error:
        return QStringLiteral("error \"%1\"").arg(status.text());
    case DictationStatus::Kind::idle:
        return QStringLiteral("idle");
    case DictationStatus::Kind::transcribing:
        return QStringLiteral("transcribing");
    case DictationStatus::Kind::transforming:
        return QStringLiteral("transforming");
    case DictationStatus::Kind::inserting:
        return QStringLiteral("inserting");
    case DictationStatus::Kind::inserted:
        return QStringLiteral("inserted");
    case DictationStatus::Kind::canceled:
        return QStringLiteral("canceled");
    case DictationStatus::Kind::noSpeech:
        return QStringLiteral("no speech");
    }
    return {};
}

QString itemStatusName(InboxItem::TranscriptStatus status)
{
    switch (status) {
    case InboxItem::TranscriptStatus::pending:
        return QStringLiteral("pending");
    case InboxItem::TranscriptStatus::transcribing:
        return QStringLiteral("transcribing");
    case InboxItem::TranscriptStatus::completed:
        return QStringLiteral("completed");
    case InboxItem::TranscriptStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The words a dictation's audio holds are "d<dictation>w<k>"; a delivered text is read back
// into them.
const QRegularExpression& wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bd(\\d+)w(\\d)\\b"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Per dictation, how often each of its words occurs in `text`.
std::map<int, std::map<int, int>> wordsIn(const QString& text)
{
    std::map<int, std::map<int, int>> found;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        ++found[match.captured(1).toInt()][match.captured(2).toInt()];
    }
    return found;
}

// What a text holds: whether it is blank, and the spoken words in it.
struct TextContent {
    bool blank = true;
    QSet<QString> words;

    static TextContent of(const QString& text)
    {
        TextContent content;
        content.blank = text.trimmed().isEmpty();
        auto it = wordPattern().globalMatch(text);
        while (it.hasNext()) {
            content.words.insert(it.next().captured(0).toLower());
        }
        return content;
    }
    // A new version holds less when it is blank where this was not, or when it misses spoken
    // words this held (part of them, or all: another dictation's, or none). A text without
    // words (hesitations only, say) replaces spoken words only when the user asked for that
    // transcription.
    bool lostIn(const TextContent& next, bool userAsked) const
    {
        if (next.blank && !blank) {
            return true;
        }
        if (next.words.isEmpty()) {
            return !words.isEmpty() && !userAsked;
        }
        return !next.words.contains(words);
    }
    QString describe() const
    {
        return blank ? QStringLiteral("blank") : QStringLiteral("%1 spoken words").arg(words.size());
    }
};

struct Dictation {
    int index = 0;
    QString fileName;
    QString stem;
    Voice voice = Voice::words;
    bool streaming = false;
    int process = 0;
    bool reachedRecording = false;
    std::optional<double> duration;
    // Where the user sent it: the Inbox when the Inbox key's hold, or its taps, said so while
    // it recorded; and since when (from the moment it records).
    bool inbox = false;
    qint64 destinationSince = 0;
    qint64 startedAt = 0;
    qint64 stoppedAt = -1;
    int pendingCalls = 0;     // provider calls for its audio not answered yet
    // The provider's answers to its own pass: how many, the last one's time and whether it gave text.
    int answers = 0;
    qint64 lastAnswerAt = -1;
    bool lastAnswerText = false;
    bool sessionOpen = false; // its realtime session has not ended
    bool sessionEnded = false;
    bool captureBroke = false;
    // The provider was asked for its audio (a call or a realtime session), and a failure (an
    // error or "no speech") was shown after it stopped.
    bool providerAsked = false;
    bool failureShown = false;
    // Its stack was delivered (with the text of the recordings that came through).
    bool stackDelivered = false;
    // Its realtime session lost audio: the text it gave, delivered as it came, misses its words.
    bool heardWrong = false;
    // The user asked for a new dictation after it stopped: a realtime dictation's failure is
    // then told to no one (the panel belongs to the newer one).
    bool startedOver = false;
    // "Keep recordings" was off at some moment of its life.
    bool keepOffSeen = false;
    // The user's cancel dropped it (cancelled) or, where the harness cannot tell whether its
    // stack was still open or a start still ran, may have dropped it.
    bool cancelled = false;
    bool mayBeCancelled = false;
    qint64 cancelledAt = 0;
    QString cancelledWhile; // what the dictation was doing when the user cancelled
    // What a cancel leaves of it: nothing, or, for an insert stack's recording, what the
    // retention settings its stack began with keep.
    enum class CancelLeaves { nothing, keptAudio, noAudio, unknown };
    CancelLeaves cancelLeaves = CancelLeaves::nothing;
    // The user asked for its recording to be transcribed again after the cancel dropped it.
    bool transcribedAgainAfterCancel = false;
    // The provider gave its words (not for a transcription the user asked for later).
    bool transcribed = false;
    // The completing write of its Inbox item failed and "Couldn't save to Inbox." was shown (its
    // recordings are kept).
    bool inboxWriteFailed = false;
    // The user cancelled another dictation while this one's words waited to be delivered.
    bool waitedThroughCancel = false;
    // A newer dictation was started (or its start attempted) after this one stopped and before
    // its words were delivered.
    bool overtaken = false;
    bool recordWriteFailed = false;
    // A transcript record of it reached the disk (from any pass, the user's too).
    bool recordWritten = false;
    bool userDeleted = false;
    bool deletedWithInboxItem = false;
    bool undoRequested = false;
    // A cancel that came after the user asked it back may have dropped it (the harness cannot
    // tell), leaving what its stack's retention settings keep.
    std::optional<CancelLeaves> undoneMayBeCancelled;
    QStringList filesAtDeletion; // relative paths
    bool cutByCrash = false;
    // The generation of the prompt and vocabulary when its capture started and when it stopped.
    int settingsAtStart = 0;
    int settingsAtStop = 0;

    static constexpr int kWords = 3;
    QStringList spokenWords() const
    {
        QStringList words;
        for (int k = 1; k <= kWords; ++k) {
            words << QStringLiteral("d%1w%2").arg(index).arg(k);
        }
        return words;
    }
};

struct Delivery {
    int dictation = 0;
    qint64 at = 0;
    std::map<int, int> words;
};

class World;

// One run of the application: what a crash throws away.
struct Process {
    Process(World& world, int number, const QString& folder, const QDateTime& wallStart);
    ~Process();

    World& world;
    int number;
    QString folder;
    ManualClock clock;
    // False from the moment the process goes: fakes that outlive it then touch nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::shared_ptr<FakeOverlayControl> overlay = std::make_shared<FakeOverlayControl>();
    FaultInjectingFileStore faults{LiveDictationFileStore::shared()};
    ObservedFileStore store{faults};
    ToneRecorderSet recorders;
    TextInsertionService insertion;
    std::shared_ptr<ScriptedBatchEngine> engine;
    EchoTextTransform transform{clock, alive, 800ms};
    std::shared_ptr<SameThreadHotkeyService> hotkeys;
    LinuxRecordingParts* parts = nullptr;
    std::unique_ptr<AppModel> model;
    // The realtime provider on the loopback, with real sessions, and the sessions made so far.
    std::unique_ptr<FakeWebSocketServer> provider;
    int sessionsMade = 0;
    LoopbackTraffic traffic;
    int trafficScannedAt = -1; // the connections seen by the last scan for sockets
    // Whether something is on its way between a session and the provider: sockets are only
    // looked for while one is connected or still connecting, and again once a new one came.
    bool sessionTrafficInFlight()
    {
        if (!provider || (provider->liveConnectionCount() == 0 && sessionsMade <= provider->connectionCount())) {
            return false;
        }
        const int seen = sessionsMade + provider->connectionCount();
        if (seen != trafficScannedAt) {
            trafficScannedAt = seen;
            traffic.rescan();
        }
        return traffic.inFlight();
    }
};

class World {
public:
    explicit World(const Schedule& schedule);
    ~World();

    Result play();

    // --- hooks of the boundary fakes
    QString wordsOf(const QString& audioPath);
    ScriptedRealtimeSession::Outcome nextSessionOutcome();
    QStringList wordsOfCapture(std::optional<int> index) const;
    std::shared_ptr<RealtimeSessionHandle> makeSession(Process& process, StreamingRecorderKind kind);
    // Scripts the provider for the application's own session `real` makes.
    std::shared_ptr<RealtimeSessionHandle> makeRealSession(Process& process, StreamingRecorderKind kind,
                                                           const RealtimeStartParameters& parameters,
                                                           const RealtimeDictationOrchestrator::SessionMaker& real);
    void fileCreated(const QString& path, bool streaming);
    void captureStopped(const QString& path, double seconds);
    void deliverHotkey(const HotkeyServiceEvent& event, const HotkeyService::Handler& handler);
    void transcriptSaved(const TranscriptRecord& record);
    void inboxItemWritten(const InboxItem& item);
    void statusChanged();
    // A failure was shown: for any dictation stopped so far (which one is not told).
    void failureShown();
    // "Couldn't save to Inbox.": the words of the stack whose completing write failed went to its
    // records and recordings.
    void inboxSaveFailureShown();
    void recordingStateChanged();
    void isRecordingChanged();
    void activity() { m_lastActivity = std::max(m_lastActivity, now()); }

    FakeAppEnvironment env;
    FakeAccessibility accessibility;
    FakeClipboard systemClipboard;
    FakeKeyInjector keys;
    FakeFrontmostApplication frontmost;
    RecordedTextClipboard textClipboard;
    ToneMicrophone microphone;

private:
    qint64 now() const;
    void violate(const QString& invariant, const QString& detail);
    void startProcess();
    void configure(AppModel& model);
    void applySettings(AppModel& model);
    void applyPath(AppModel& model);
    void checkSettingsOf(const ScriptedBatchEngine::Call& call);
    void waitForLoads();
    void apply(const Event& event);
    void key(KeyEventType type, quint16 keyCode, quint64 flagsOn, quint64 flagsOff);
    void advance(qint64 ms);
    void runQueued();
    bool runReady();
    void observe();
    void observeRest();
    void observeDeliveries();
    void observeFiles();
    // A stack as the harness follows it from what it did: the batch recordings the user stopped
    // for one destination while the previous one's stack could not have been committed yet.
    struct OpenStack {
        int destination = 0; // 0 insert, 1 Inbox
        std::vector<std::pair<int, bool>> members; // dictation, surely a member
        // When the last recording surely in it joined (-1: none did). One that may not have
        // joined, such as a realtime recording whose capture broke, keeps the stack open for sure
        // no longer: the stack may have been committed when the grace of the others ended.
        qint64 lastSureJoin = -1;
        // What the stack began with (unsure where it may have begun with an earlier member).
        int settings = 0;
        bool settingsSure = true;
        bool keepRecordings = true;
        bool keepSure = true;
        // Dropped perhaps, with the Inbox item of a recording that may have been in it.
        bool mayBeGone = false;
    };
    // One dictation a cancel now is for: what it is doing, whether the cancel surely drops it,
    // and what the cancel leaves of it.
    struct ScopeEntry {
        int index = 0;
        QString doing;
        bool surely = true;
        Dictation::CancelLeaves leaves = Dictation::CancelLeaves::nothing;
    };
    std::optional<int> liveCapture(bool* stopping = nullptr);
    bool stackSurelyOpen(const OpenStack& stack) const;
    // Whether a capture may be recording into the destination now (what puts off the commit of
    // that destination's stack); noteQuiet keeps since when none may have been (m_quietSince).
    bool mayRecordInto(int destination);
    void noteQuiet();
    bool stackSurelyCommitted(const OpenStack& stack) const;
    // Open stacks that must have been detached for their commit by now leave the open ones: no
    // cancel reaches them, and a later recording begins a new stack.
    void settleCommits();
    void enqueue(Dictation& d, bool surely);
    void forgetStackOf(int index, int destination);
    void hesitationsDelivered();
    void markDelivered(const OpenStack& stack);
    void markMayBeGone(OpenStack& stack);
    // A start the user asked for may still be under way: no capture recorded since.
    bool startMayRun() const;
    // The same seen by a cancel: also while the capture being stopped is a start's attempt that
    // never reached recording (the start tries again, or gives up).
    bool startUnderWay();
    // Whether, from what the harness did and saw, anything could be under way to cancel.
    bool somethingToCancel();
    // A realtime provider of the loopback server still owes a session its answer.
    bool providerOwes() const;
    void inboxKey(HotkeyServiceEvent::Kind kind);
    // The user pressed the dictation hotkey (went down, in toggle mode a whole press): what they
    // asked for follows from what runs, as the panel shows it.
    void hotkeyPressed();
    void judgePressAfterFailedStart();
    std::vector<ScopeEntry> cancelScope();
    void markCancelScope();
    void cover(const QString& row);
    void crash();
    // The disk as a crash leaves it now; the process goes at the next look (restartAfterCrash).
    void takeCrashSnapshot();
    void restartAfterCrash();
    void finishSchedule();
    void checkOutcomes();
    void checkCancelledFiles(const Dictation& d, const QSet<QString>& files);
    void checkDeliveredHistory(const Dictation& d, const QSet<QString>& files);
    QString fingerprint() const;

    Dictation* dictationByFile(const QString& fileName);
    Dictation* dictationByStem(const QString& stem);
    bool hasWords(const Dictation& d) const;
    double durationOf(const Dictation& d) const;
    int deliveriesOf(const Dictation& d, bool* partial, qint64 after = -1) const;
    bool retentionMayRemoveAudio(const Dictation& d) const;
    QSet<QString> filesOf(const Dictation& d) const;
    // A newer recording got the same file name (once this one's audio was removed).
    bool nameTakenByLater(const Dictation& d) const;
    QString folderPath(const QString& relative) const { return QDir(m_folder).filePath(relative); }
    // Whether a file of the recording `stem` waits in a pending History deletion's stash.
    bool isStashed(const QString& stem) const;
    QString describeDictation(const Dictation& d) const;

    Schedule m_schedule;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_folder;
    int m_processCount = 0;
    std::unique_ptr<Process> m_process;
    qint64 m_timeBase = 0;
    EventCounter m_events;

    std::shared_ptr<std::deque<ScriptedBatchEngine::Step>> m_engineScript =
        std::make_shared<std::deque<ScriptedBatchEngine::Step>>();
    std::deque<ScriptedRealtimeSession::Outcome> m_sessionScript;
    // Provider calls made by what the user asked for (process, call number).
    std::set<std::pair<int, quint64>> m_userCalls;
    // Files of the Inbox items the user retried (process, file name): a retry transcribes an
    // item's recordings one after another, and an attempt may be repeated later, so only the
    // first call falls within the user's action. A History re-transcription makes its one call
    // during the request; a later call for its file is the dictation's own pass, which may still
    // be to come when the user re-transcribes a recording of an open stack.
    std::set<std::pair<int, QString>> m_userFiles;
    bool m_userAction = false;
    qint64 m_lastUserRequest = -1;
    // Recordings and Inbox items the user asked to be transcribed again: their new text may hold
    // no words.
    QSet<QString> m_retranscribing;
    QSet<QString> m_retryingItems;
    std::optional<OpenStack> m_open[2]; // insert, Inbox
    // Stacks surely detached for their commit whose text was not seen yet, oldest first.
    std::vector<OpenStack> m_committing;
    // Since when no capture may have been recording into each destination (none: one may now).
    std::optional<qint64> m_quietSince[2] = {0, 0};
    bool m_keepRecordings = true;
    // The listener's last start request, and whether the hotkey still counts as down since.
    qint64 m_startRequestedAt = -1;
    bool m_hotkeyOn = false;
    // As the user sees it: when they last pressed for a start that has not recorded, failed or
    // been called off yet (-1: none); whether a start they asked for failed with no press since;
    // the press after such a failure, until it is judged; the last start of the microphone and
    // the last error shown.
    qint64 m_startWantedAt = -1;
    bool m_startFailed = false;
    std::optional<qint64> m_pressAfterFailedStart;
    qint64 m_microphoneStartedAt = -1;
    qint64 m_errorShownAt = -1;
    // Inbox items whose completing write failed, until "Couldn't save to Inbox." is shown.
    QSet<QString> m_failedItemWrites;
    // Inbox items whose first write failed: they never reach the disk.
    QSet<QString> m_unwrittenItems;
    int m_pendingCalls = 0;
    int m_openSessions = 0;
    qint64 m_busyAt = 0;      // the last moment something recorded, started or waited for the provider
    qint64 m_unrestSince = 0; // when the status or the panel last left rest
    Voice m_voice = Voice::words;
    int m_settings = 0; // the generation of the prompt and vocabulary
    quint64 m_keyFlags = 0;
    bool m_escapeDown = false;

    std::vector<Dictation> m_dictations;
    std::vector<Delivery> m_deliveries;
    QString m_seenTyped;
    qsizetype m_seenClipboard = 0;
    int m_copyNotices = 0; // shown since the last look at the clipboard
    std::vector<qint64> m_fillerDeliveries;
    QHash<QString, TextContent> m_recordTexts; // recording id -> its latest record's text
    QHash<QString, TextContent> m_itemTexts;   // Inbox item id -> its latest version's text
    QHash<QString, QStringList> m_itemRecordings;
    std::map<QString, std::pair<std::optional<InboxItem>, int>> m_itemLastWrite;
    QSet<QString> m_deletedItems;
    QSet<QString> m_lastFiles;

    qint64 m_lastActivity = 0;
    qint64 m_lastObserved = -1;
    bool m_atRest = true;
    qint64 m_restSince = 0;
    QString m_unrest;

    std::vector<Violation> m_violations;
    QSet<QString> m_reported;
    bool m_aborted = false;

    QSet<QString> m_coverage;
    Config::Path m_path = Config::Path::batch;
    // Steps of the file store until the process dies (0: no crash waits), and the crash taken.
    int m_crashCountdown = 0;
    bool m_crashPending = false;
    QString m_typedAtCrash;
    qsizetype m_copiesAtCrash = 0;
    // Files whose removal failed: what the user cancelled may leave them.
    QSet<QString> m_failedRemovals;
    // When an Inbox deletion could not be prepared (its stash folder or intent not written): a
    // deletion that failed then leaves its Inbox item. Every time counts, not only the last one.
    std::vector<qint64> m_deletionStepFailures;
    // When each Inbox item's file could not be removed: a deletion that failed there keeps the
    // item, listed as failed, and the user may retry it.
    QHash<QString, std::vector<qint64>> m_itemRemovalFailures;
};

// ---------------------------------------------------------------------------------------------
// Process

Process::Process(World& w, int n, const QString& f, const QDateTime& wallStart)
    : world(w)
    , number(n)
    , folder(f)
    , clock(wallStart)
    , recorders(clock, w.microphone, [] { return AppPaths::recordingsDirectory(); })
    , insertion(TextInsertionService::Platform{&w.accessibility, &w.systemClipboard, &w.keys, &w.frontmost}, clock)
{
}

Process::~Process()
{
    *alive = false;
    model.reset();
    hotkeys.reset();
    if (provider) {
        // The realtime sessions the process let go of are deleted while the clock they hold
        // still exists: left over, their sockets would go on reporting to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        provider.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// World

World::World(const Schedule& schedule)
    : m_schedule(schedule), m_keepRecordings(schedule.config.keepRecordings), m_path(schedule.config.path)
{
    // Memory-backed when the system has such a folder: the file steps sync to disk.
    const QString shm = QStringLiteral("/dev/shm");
    m_root = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
        ? std::make_unique<QTemporaryDir>(shm + QStringLiteral("/velka-schedule-XXXXXX"))
        : std::make_unique<QTemporaryDir>();
    env.storeKey(TranscriptionMode::openAI, QStringLiteral("sk-test"));
    env.storeKey(TranscriptionMode::mistral, QStringLiteral("mistral-test"));
    env.storeKey(TranscriptionMode::elevenLabs, QStringLiteral("xi-test"));
    env.storeKey(TranscriptionMode::azureSpeech, QStringLiteral("az-test"));
    env.permissions->grantAccessibility(schedule.config.accessibility);
    // Trying the microphone is work for the user, as a provider call is: the panel shows it, and
    // a start that fails shows its error.
    microphone.onStart = [this] {
        if (!m_crashPending) {
            m_busyAt = now();
            m_microphoneStartedAt = now();
        }
    };
    // The focused application pastes what the clipboard holds where its caret is.
    keys.onPost = [this] {
        FakeTextControl& field = *accessibility.focused;
        if (const auto spliced = TextInsertionService::splice(field.value, field.selection, systemClipboard.plainText())) {
            field.value = spliced->first;
            field.selection = spliced->second;
        }
    };
    frontmost.app = FrontmostApplication{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
    QCoreApplication::instance()->installEventFilter(&m_events);
}

World::~World()
{
    QCoreApplication::instance()->removeEventFilter(&m_events);
    // The next schedule starts with an empty event loop.
    if (m_schedule.config.realSessions) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::removePostedEvents(nullptr);
    m_process.reset();
    QCoreApplication::removePostedEvents(nullptr);
    qunsetenv("VELKA_APP_SUPPORT_DIR");
}

qint64 World::now() const
{
    return m_timeBase + (m_process ? m_process->clock.monotonic().count() : 0);
}

void World::violate(const QString& invariant, const QString& detail)
{
    const QString key = invariant + QLatin1Char('|') + detail;
    if (m_reported.contains(key)) {
        return;
    }
    m_reported.insert(key);
    m_violations.push_back(Violation{invariant, detail});
}

void World::startProcess()
{
    const int processNumber = m_processCount++;
    m_folder = m_root->filePath(QStringLiteral("run%1").arg(processNumber));
    QDir().mkpath(m_folder);
    qputenv("VELKA_APP_SUPPORT_DIR", m_folder.toUtf8());
    const QDateTime wall = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC).addMSecs(m_timeBase);
    m_process = std::make_unique<Process>(*this, processNumber, m_folder, wall);
    Process& p = *m_process;
    p.engine = std::make_shared<ScriptedBatchEngine>(p.clock, p.alive, m_engineScript,
                                                     [this](const QString& path) { return wordsOf(path); });
    const int number = p.number;
    p.engine->onCall = [this, number](const ScriptedBatchEngine::Call& call) {
        ++m_pendingCalls;
        m_busyAt = now();
        switch (call.answer) {
        case ScriptedBatchEngine::Answer::connectionLost:
            cover(QStringLiteral("provider: connection lost"));
            break;
        case ScriptedBatchEngine::Answer::rejected:
            cover(QStringLiteral("provider: rejected"));
            break;
        case ScriptedBatchEngine::Answer::slowText:
            cover(QStringLiteral("provider: slow"));
            break;
        default:
            break;
        }
        if (m_userAction || m_userFiles.count({number, call.fileName})) {
            m_userCalls.insert({number, call.number});
        } else {
            checkSettingsOf(call);
            if (Dictation* d = dictationByFile(call.fileName)) {
                ++d->pendingCalls;
                d->providerAsked = true;
            }
        }
    };
    p.engine->onAnswer = [this, number](const ScriptedBatchEngine::Call& call, std::exception_ptr error) {
        activity();
        m_pendingCalls = std::max(0, m_pendingCalls - 1);
        m_busyAt = now();
        if (!m_userCalls.count({number, call.number})) {
            if (Dictation* d = dictationByFile(call.fileName)) {
                d->pendingCalls = std::max(0, d->pendingCalls - 1);
                ++d->answers;
                d->lastAnswerAt = now();
                d->lastAnswerText = !error;
            }
        }
        const bool text = call.answer == ScriptedBatchEngine::Answer::text
            || call.answer == ScriptedBatchEngine::Answer::slowText;
        if (!error && text && !m_userCalls.count({number, call.number})) {
            if (Dictation* d = dictationByFile(call.fileName); d && hasWords(*d)) {
                d->transcribed = true;
            }
        }
    };
    p.store.onTranscriptSaveFailed = [this](const TranscriptRecord& record) {
        if (Dictation* d = dictationByStem(record.recordingID)) {
            d->recordWriteFailed = true;
        }
    };
    // Only a write that completes the item (or the first, without which there is no item to
    // complete) leaves its words in the records and recordings alone.
    p.store.onInboxItemWriteFailed = [this](const InboxItem& item) {
        const bool first = !m_itemRecordings.contains(item.id);
        if (first) {
            m_unwrittenItems.insert(item.id);
        }
        if (first || item.transcriptStatus == InboxItem::TranscriptStatus::completed
            || item.transcriptStatus == InboxItem::TranscriptStatus::failed) {
            m_failedItemWrites.insert(item.id);
            m_itemRecordings[item.id] = item.recordingIDs;
        }
    };
    p.store.onTranscriptSaved = [this](const TranscriptRecord& record) { transcriptSaved(record); };
    p.store.beforeStep = [this](DictationFileStore::Operation) {
        if (m_crashCountdown > 0 && --m_crashCountdown == 0) {
            cover(QStringLiteral("crash inside a file-store operation"));
            takeCrashSnapshot();
        }
    };
    p.store.onRemoveFailed = [this](const QString& path) {
        m_failedRemovals.insert(QFileInfo(path).fileName());
        if (const QString id = QFileInfo(path).completeBaseName(); m_itemRecordings.contains(id)) {
            m_itemRemovalFailures[id].push_back(now());
        }
    };
    p.store.onStepFailed = [this](DictationFileStore::Operation operation) {
        if (operation == DictationFileStore::Operation::makeStashDirectory
            || operation == DictationFileStore::Operation::writeJsonFile) {
            m_deletionStepFailures.push_back(now());
        }
        static const std::map<DictationFileStore::Operation, QString> rows = {
            {DictationFileStore::Operation::saveTranscript, QStringLiteral("transcript record")},
            {DictationFileStore::Operation::writeInboxItem, QStringLiteral("Inbox item")},
            {DictationFileStore::Operation::moveFile, QStringLiteral("move")},
            {DictationFileStore::Operation::removeFile, QStringLiteral("file removal")},
            {DictationFileStore::Operation::removeTranscript, QStringLiteral("transcript removal")},
            {DictationFileStore::Operation::removeInboxItem, QStringLiteral("Inbox item removal")},
            {DictationFileStore::Operation::makeStashDirectory, QStringLiteral("stash folder")},
            {DictationFileStore::Operation::writeJsonFile, QStringLiteral("intent")},
            {DictationFileStore::Operation::removeFolder, QStringLiteral("folder removal")},
        };
        cover(QStringLiteral("file-store failure: ") + rows.at(operation));
    };
    p.store.onInboxItemWritten = [this](const InboxItem& item) { inboxItemWritten(item); };
    auto cores = p.recorders.cores();
    for (std::size_t i = 0; i < cores.size(); ++i) {
        const bool streaming = i > 0;
        cores[i]->onFileCreated = [this, streaming](const QString& path) { fileCreated(path, streaming); };
        cores[i]->onStopped = [this](const QString& path, double seconds) { captureStopped(path, seconds); };
    }

    Process* process = &p;
    // The hotkey listener's decisions run on this thread on the manual clock; the application
    // starts them with its own settings (and tells them when a dictation ended elsewhere).
    p.hotkeys = std::make_shared<SameThreadHotkeyService>(p.clock, [this] { return m_keyFlags; });
    p.hotkeys->deliver = [this](const HotkeyServiceEvent& event, const HotkeyService::Handler& handler) {
        deliverHotkey(event, handler);
    };

    AppServices services = env.services();
    services.clock = &p.clock;
    services.hotkeyService = p.hotkeys;
    services.overlayController = p.overlay;
    services.historyInbox = nullptr;
    services.dictationFileStore = &p.store;
    services.openAIEngine = p.engine;
    services.mistralEngine = p.engine;
    services.elevenLabsEngine = p.engine;
    services.azureSpeechEngine = p.engine;
    std::optional<CloudProviderEndpoints> endpoints;
    if (m_schedule.config.realSessions) {
        p.provider = std::make_unique<FakeWebSocketServer>();
        p.provider->setClock(&p.clock);
        endpoints = CloudProviderEndpoints::allAt(p.provider->baseUrl());
        env.defaults.setString(AzureSpeechSettings::endpointKey(), p.provider->baseUrl().toString());
    }
    // The recording side as the application composes it, with the recorders, typing target,
    // clipboard, transform and realtime sessions of the test.
    AppServices recording = services;
    recording.textInsertionService = std::shared_ptr<TextInsertionService>(std::shared_ptr<void>(), &p.insertion);
    recording.standardDefaults = &env.defaults;
    services.makeRecordingCoordinator = [this, process, recording,
                                         endpoints](AppModel& model) -> std::shared_ptr<RecordingCoordinatorOperations> {
        LinuxRecordingOverrides overrides;
        overrides.recorders = &process->recorders.recorders;
        overrides.clipboard = &textClipboard;
        overrides.transformer = &process->transform;
        overrides.playSystemSound = [](const QString&) {};
        overrides.lidClosed = [] { return false; };
        overrides.realtimeEndpoints = endpoints;
        auto parts = std::make_shared<LinuxRecordingParts>(model, recording, frontmost, std::move(overrides));
        process->parts = parts.get();
        RealtimeDictationOrchestrator& orchestrator = parts->realtime.orchestrator();
        if (endpoints) {
            orchestrator.setSessionMaker([process, real = orchestrator.sessionMaker()](
                                             StreamingRecorderKind kind, const RealtimeStartParameters& parameters) {
                return process->world.makeRealSession(*process, kind, parameters, real);
            });
        } else {
            orchestrator.setSessionMaker([process](StreamingRecorderKind kind, const RealtimeStartParameters&) {
                return process->world.makeSession(*process, kind);
            });
        }
        return std::shared_ptr<RecordingCoordinatorOperations>(parts, &parts->composition);
    };
    AppModelOptions options;
    options.testHost = true;
    p.model = std::make_unique<AppModel>(services, env.defaults, options);
    AppModel* model = p.model.get();
    // As at the application's start: once the model has put the data folder in order, which
    // recording ids it names is read, before the user can act, so an id whose files a deletion
    // removes later in this process is still not handed out again.
    prepareRecordingFileNames(AppPaths::recordingsDirectory());
    QThreadPool::globalInstance()->waitForDone();
    configure(*model);
    // Without the accessibility grant the application starts no listener; the keys still come.
    if (!p.hotkeys->running()) {
        HotkeyConfiguration hotkey;
        hotkey.mode = m_schedule.config.toggle ? HotkeyMode::toggle : HotkeyMode::holdToTalk;
        hotkey.binding = HotkeyBinding::fnKey;
        p.hotkeys->start(hotkey, LanguageHotkeyScheme::off, std::nullopt, true,
                         [model](const HotkeyServiceEvent& event) { model->handleHotkeyEvent(event); });
    }
    QObject::connect(model, &AppModel::dictationStatusChanged, model, [this] { statusChanged(); });
    QObject::connect(model, &AppModel::recordingStateChanged, model, [this] { recordingStateChanged(); });
    QObject::connect(model, &AppModel::isRecordingChanged, model, [this] { isRecordingChanged(); });
    // While a newer dictation records, the copy notice of an older one goes into its hint.
    QObject::connect(model, &AppModel::recordingHintChanged, model, [this, model] {
        const QString hint = model->recordingHint().value_or(QString());
        if (hint == DictationOutput::kNoAccessibilityNotice || hint == DictationOutput::kInsertFailedNotice) {
            ++m_copyNotices;
        } else if (!hint.isEmpty() && !m_crashPending) {
            // While a newer dictation records, an older one's failure is told in its hint.
            failureShown();
            if (hint == RecordingStackCoordinator::kInboxSaveFailedMessage) {
                inboxSaveFailureShown();
            }
        }
    });
    waitForLoads();
}

void World::configure(AppModel& model)
{
    const Config& c = m_schedule.config;
    model.refreshAPIKeyStatuses();
    applyPath(model);
    model.setKeepRecordings(m_keepRecordings);
    model.setKeepTranscripts(c.keepTranscripts);
    model.setHotkeyMode(c.toggle ? HotkeyMode::toggle : HotkeyMode::holdToTalk);
    model.setInboxHotkeyEnabled(true);
    model.setAiTransform(c.aiTransform ? AITextTransform::polish : AITextTransform::none);
    TextProcessingSettings processing = model.textProcessing();
    processing.removeFillerWordsEnglish = c.removeFillers;
    model.setTextProcessing(processing);
    applySettings(model);
    model.refreshPermissions();
}

void World::applyPath(AppModel& model)
{
    model.setTranscriptionMode(m_path == Config::Path::mistralRealtime      ? TranscriptionMode::mistral
                               : m_path == Config::Path::elevenLabsRealtime  ? TranscriptionMode::elevenLabs
                               : m_path == Config::Path::azureSpeechRealtime ? TranscriptionMode::azureSpeech
                                                                             : TranscriptionMode::openAI);
    model.setOpenAIRealtimeDictation(m_path == Config::Path::openAIRealtime);
    model.setMistralRealtimeDictation(m_path == Config::Path::mistralRealtime);
    model.setElevenLabsRealtimeDictation(m_path == Config::Path::elevenLabsRealtime);
    model.setAzureSpeechRealtimeDictation(m_path == Config::Path::azureSpeechRealtime);
}

void World::cover(const QString& row)
{
    if (!coverageRows().contains(row)) {
        violate(QStringLiteral("harness"), QStringLiteral("no coverage row \"%1\"").arg(row));
    }
    m_coverage.insert(row);
}

// The prompt and the vocabulary name their generation, so a provider call shows which it was
// made with.
void World::applySettings(AppModel& model)
{
    const QString marker = QStringLiteral("Velkasettings%1").arg(m_settings);
    model.setOpenAITranscriptionPrompt(marker + QStringLiteral(" is a name."));
    TextProcessingSettings processing = model.textProcessing();
    VocabularyEntry entry;
    entry.word = marker;
    processing.vocabulary = {entry};
    model.setTextProcessing(processing);
}

// A stack transcribes every segment with the prompt and vocabulary it began with; the batch
// fallback of a realtime dictation uses those of its start.
void World::checkSettingsOf(const ScriptedBatchEngine::Call& call)
{
    const Dictation* d = dictationByFile(call.fileName);
    if (!d || !m_process) {
        return;
    }
    std::optional<int> expected;
    QString what;
    for (const std::optional<OpenStack>& open : m_open) {
        if (!open) {
            continue;
        }
        for (const auto& [index, surely] : open->members) {
            if (index != d->index) {
                continue;
            }
            if (!surely || !open->settingsSure) {
                return; // which stack it is in, and what that began with, is not known here
            }
            expected = open->settings;
            what = QStringLiteral("a segment of a stack begun by %1")
                       .arg(describeDictation(m_dictations[open->members.front().first]));
        }
    }
    if (!expected && d->streaming) {
        expected = d->settingsAtStart;
        what = QStringLiteral("the batch fallback of %1").arg(describeDictation(*d));
    }
    if (!expected) {
        return;
    }
    static const QRegularExpression marker(QStringLiteral("Velkasettings(\\d+)"));
    QSet<int> used;
    QStringList texts = call.vocabularyHints;
    texts << call.prompt.value_or(QString());
    for (const QString& text : texts) {
        auto it = marker.globalMatch(text);
        while (it.hasNext()) {
            used.insert(it.next().captured(1).toInt());
        }
    }
    if (used != QSet<int>{*expected}) {
        QStringList seen;
        for (int generation : used) {
            seen << QString::number(generation);
        }
        seen.sort();
        violate(QStringLiteral("settings"), QStringLiteral("%1 was transcribed with the prompt and vocabulary of settings %2, not %3")
                                                .arg(what, seen.join(QLatin1Char('+')))
                                                .arg(*expected));
    }
}

// The lists are read by workers at start: wait for them, so every run sees the same start.
void World::waitForLoads()
{
    Process& p = *m_process;
    // Real time, generous: on a loaded machine the worker may wait a long while for a core.
    QElapsedTimer waited;
    waited.start();
    while (p.model->isLoadingRecordings() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (p.model->isLoadingRecordings()) {
            QThread::usleep(100);
        }
    }
    if (p.model->isLoadingRecordings()) {
        violate(QStringLiteral("harness"), QStringLiteral("the History list never finished loading"));
        m_aborted = true;
    }
    runQueued();
}

// Delivers everything queued on the event loop until nothing more comes.
void World::runQueued()
{
    for (int round = 0; round < 10000; ++round) {
        const quint64 before = m_events.count;
        QCoreApplication::sendPostedEvents();
        // The loopback sockets of real sessions: the event loop runs until nothing is on its way
        // between them, so the manual clock never moves on while a frame is in flight.
        if (m_schedule.config.realSessions) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (m_events.count == before) {
            if (!m_process || !m_process->sessionTrafficInFlight()) {
                return;
            }
            QThread::usleep(20);
        }
    }
    violate(QStringLiteral("harness"), QStringLiteral("the event loop never came to rest"));
    m_aborted = true;
}

// Runs the queue and the timers due now, until neither has anything left.
bool World::runReady()
{
    Process& p = *m_process;
    for (int round = 0; round < 100000; ++round) {
        runQueued();
        const auto due = p.clock.nextTimerDue();
        if (!due || *due > p.clock.monotonic()) {
            return true;
        }
        p.clock.runDue();
    }
    violate(QStringLiteral("harness"), QStringLiteral("timers due now never stop coming"));
    m_aborted = true;
    return false;
}

void World::advance(qint64 ms)
{
    Process& p = *m_process;
    const Millis target = p.clock.monotonic() + Millis(ms);
    while (!m_aborted) {
        if (!runReady()) {
            return;
        }
        if (m_crashPending) {
            // The process died in the middle of a file step: the rest of the wait is the next one's.
            restartAfterCrash();
            return;
        }
        const auto due = p.clock.nextTimerDue();
        if (!due || *due > target) {
            break;
        }
        p.clock.advance(*due - p.clock.monotonic());
        observeRest();
        if (now() - m_lastObserved >= kObserveEvery) {
            observe();
        }
    }
    p.clock.advance(target - p.clock.monotonic());
    runReady();
    if (m_crashPending) {
        restartAfterCrash();
        return;
    }
    observe();
}

// ---------------------------------------------------------------------------------------------
// Events

void World::key(KeyEventType type, quint16 keyCode, quint64 flagsOn, quint64 flagsOff)
{
    m_keyFlags = (m_keyFlags | flagsOn) & ~flagsOff;
    HotkeyKeyEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = m_keyFlags;
    m_process->hotkeys->handleKeyEvent(event);
}

void World::apply(const Event& e)
{
    Process& p = *m_process;
    judgePressAfterFailedStart();
    if (e.action != Action::wait) {
        activity();
    }
    switch (e.action) {
    case Action::wait:
        advance(e.value);
        return;
    case Action::hotkeyDown:
        if (!(m_keyFlags & KeyFlags::function)) {
            hotkeyPressed();
        }
        key(KeyEventType::flagsChanged, kFnKeyCode, KeyFlags::function, 0);
        break;
    case Action::hotkeyUp:
        if (!m_schedule.config.toggle) {
            m_startWantedAt = -1; // a start still under way is called off
        }
        key(KeyEventType::flagsChanged, kFnKeyCode, 0, KeyFlags::function);
        break;
    case Action::optionDown:
        key(KeyEventType::flagsChanged, kAltKeyCode, KeyFlags::option, 0);
        break;
    case Action::optionUp:
        key(KeyEventType::flagsChanged, kAltKeyCode, 0, KeyFlags::option);
        break;
    case Action::escapeDown:
        m_escapeDown = true;
        key(KeyEventType::keyDown, KeyCode::escape, 0, 0);
        break;
    case Action::escapeUp:
        m_escapeDown = false;
        key(KeyEventType::keyUp, KeyCode::escape, 0, 0);
        break;
    case Action::speak:
        m_voice = static_cast<Voice>(std::clamp(e.value, 0, 2));
        break;
    case Action::engineAnswer: {
        static const ScriptedBatchEngine::Answer answers[] = {
            ScriptedBatchEngine::Answer::text, ScriptedBatchEngine::Answer::slowText,
            ScriptedBatchEngine::Answer::connectionLost, ScriptedBatchEngine::Answer::rejected};
        m_engineScript->push_back({answers[std::clamp(e.value, 0, 3)], 600ms});
        break;
    }
    case Action::sessionOutcome:
        m_sessionScript.push_back(static_cast<ScriptedRealtimeSession::Outcome>(std::clamp(e.value, 0, 6)));
        break;
    case Action::failNextWrite: {
        static const DictationFileStore::Operation operations[] = {
            DictationFileStore::Operation::saveTranscript,     DictationFileStore::Operation::writeInboxItem,
            DictationFileStore::Operation::moveFile,           DictationFileStore::Operation::removeFile,
            DictationFileStore::Operation::removeTranscript,   DictationFileStore::Operation::removeInboxItem,
            DictationFileStore::Operation::makeStashDirectory, DictationFileStore::Operation::writeJsonFile,
            DictationFileStore::Operation::removeFolder};
        p.faults.addRule(FaultInjectingFileStore::Rule{operations[std::clamp(e.value, 0, 8)], {}, 1});
        break;
    }
    case Action::target:
        if (e.value != static_cast<int>(Target::field)) {
            cover(QStringLiteral("typing target: paste only or nothing"));
        }
        accessibility.hasFocus = e.value == static_cast<int>(Target::field);
        keys.canPost = e.value != static_cast<int>(Target::nothing);
        break;
    case Action::micFailsStarts:
        cover(QStringLiteral("microphone fails a start"));
        microphone.failingStarts += std::max(0, e.value);
        break;
    case Action::micSilentStart:
        cover(QStringLiteral("microphone hears nothing at a start"));
        microphone.nextStartSilent = true;
        break;
    case Action::micBreaks:
        if (const auto capture = liveCapture()) {
            cover(QStringLiteral("capture breaks"));
            m_dictations[*capture].captureBroke = true;
        }
        for (ToneRecorderCore* core : p.recorders.cores()) {
            core->raisePipelineError();
        }
        break;
    case Action::slowStop:
        cover(QStringLiteral("slow stop"));
        microphone.nextStopLatency = 900ms;
        break;
    case Action::deleteInboxItem: {
        QList<InboxItem> items = p.model->inboxItems();
        if (items.isEmpty()) {
            break;
        }
        std::stable_sort(items.begin(), items.end(), [](const InboxItem& a, const InboxItem& b) {
            return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.recordingID < b.recordingID;
        });
        // A negative number counts from the newest.
        const InboxItem item = items.at(e.value < 0 ? items.size() - 1 - (-e.value - 1) % items.size() : e.value % items.size());
        observe();
        const bool pending = item.transcriptStatus == InboxItem::TranscriptStatus::pending
            || item.transcriptStatus == InboxItem::TranscriptStatus::transcribing;
        const bool deleted = p.model->history().inbox().deleteInboxItem(item);
        // Its stack is dropped with the item: a later Inbox recording begins a new one. A
        // recording only perhaps in the open stack may have left it with an earlier commit, so
        // that stack may or may not be gone.
        const auto dropFromStack = [&](const Dictation& d) {
            std::optional<OpenStack>& open = m_open[1];
            if (!open) {
                return;
            }
            const auto member = std::find_if(open->members.begin(), open->members.end(),
                                             [&](const auto& m) { return m.first == d.index; });
            if (member == open->members.end()) {
                return;
            }
            if (member->second) {
                open.reset();
                return;
            }
            open->members.erase(member);
            open->mayBeGone = true;
            if (open->members.empty()) {
                open.reset();
            }
        };
        // A deletion whose item file could not be removed has already ended the item's work and
        // dropped its stacked recordings: the user is told it failed, yet they are gone.
        if (!deleted && m_failedRemovals.contains(item.id + QStringLiteral(".json"))) {
            for (const QString& id : item.recordingIDs) {
                if (Dictation* d = dictationByStem(id)) {
                    d->userDeleted = true;
                    // The user is told; the item whose work ended stays, failed, to retry.
                    d->failureShown = true;
                    dropFromStack(*d);
                    d->undoRequested = false;
                    // An undo in the History gives back only what the History deletion took.
                    d->deletedWithInboxItem = true;
                }
            }
        }
        if (deleted) {
            if (pending) {
                cover(QStringLiteral("Inbox item deleted while pending"));
            }
            m_deletedItems.insert(item.id);
            for (const QString& id : item.recordingIDs) {
                if (Dictation* d = dictationByStem(id)) {
                    d->userDeleted = true;
                    d->undoRequested = false;
                    d->deletedWithInboxItem = true;
                    dropFromStack(*d);
                }
            }
        }
        break;
    }
    case Action::deleteHistoryEntry: {
        QList<Recording> list = p.model->recordings();
        if (list.isEmpty()) {
            break;
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Recording& a, const Recording& b) { return a.id < b.id; });
        const Recording recording = list.at(e.value % list.size());
        Dictation* d = dictationByStem(recording.id);
        observe();
        QStringList files;
        if (d) {
            for (const QString& file : filesOf(*d)) {
                if (!file.startsWith(QLatin1String("Inbox/"))) {
                    files << file;
                }
            }
        }
        const bool crashedBefore = m_crashPending;
        try {
            p.model->history().services().scheduleHistoryDeletion(recording);
            cover(QStringLiteral("History entry deleted"));
            if (d) {
                d->userDeleted = true;
                d->undoRequested = false;
                d->filesAtDeletion = files;
            }
        } catch (...) {
            // The process died in the middle: the next start finishes the deletion the user asked
            // for from its record, or withdraws it.
            if (d && m_crashPending && !crashedBefore) {
                d->userDeleted = true;
                d->undoRequested = false;
            }
        }
        break;
    }
    case Action::undoDeletion: {
        const auto pending = p.model->pendingHistoryDeletion();
        if (!pending) {
            break;
        }
        if (Dictation* d = dictationByStem(pending->recording.id); d && !d->deletedWithInboxItem) {
            d->userDeleted = false;
            d->undoRequested = true;
            d->undoneMayBeCancelled.reset();
        }
        cover(QStringLiteral("deletion undone"));
        const bool crashedBefore = m_crashPending;
        try {
            p.model->history().services().undoPendingHistoryDeletion();
        } catch (...) {
        }
        // The process died in the middle: unless the undo's mark was written, the next start
        // finishes the deletion.
        if (Dictation* d = dictationByStem(pending->recording.id);
            d && !d->deletedWithInboxItem && m_crashPending && !crashedBefore) {
            d->userDeleted = true;
            d->undoRequested = false;
        }
        break;
    }
    case Action::retranscribe: {
        QList<Recording> list = p.model->recordings();
        list.removeIf([](const Recording& r) { return !r.audioURL; });
        if (list.isEmpty()) {
            break;
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Recording& a, const Recording& b) { return a.id < b.id; });
        const Recording recording = list.at(e.value % list.size());
        const auto queued = m_engineScript->size();
        if (e.extra) {
            m_engineScript->push_front({ScriptedBatchEngine::Answer::fillersOnly, 600ms});
        }
        m_retranscribing.insert(recording.id);
        if (Dictation* d = dictationByStem(recording.id); d && d->cancelled) {
            d->transcribedAgainAfterCancel = true;
        }
        m_lastUserRequest = now();
        cover(QStringLiteral("transcribed again"));
        m_userAction = true;
        p.model->history().services().retranscribeRecording(recording);
        m_userAction = false;
        // A transcription that never asked the provider leaves the answer for no one.
        if (e.extra && m_engineScript->size() > queued) {
            m_engineScript->pop_front();
        }
        break;
    }
    case Action::retryInboxItem: {
        QList<InboxItem> items = p.model->inboxItems();
        items.removeIf([](const InboxItem& item) { return item.transcriptStatus != InboxItem::TranscriptStatus::failed; });
        if (items.isEmpty()) {
            break;
        }
        std::stable_sort(items.begin(), items.end(),
                         [](const InboxItem& a, const InboxItem& b) { return a.recordingID < b.recordingID; });
        const InboxItem& item = items.at(e.value % items.size());
        m_retryingItems.insert(item.id);
        for (const QString& id : item.recordingIDs) {
            if (const Dictation* d = dictationByStem(id)) {
                m_userFiles.insert({m_process->number, d->fileName});
            }
        }
        m_lastUserRequest = now();
        cover(QStringLiteral("Inbox item retried"));
        m_userAction = true;
        p.model->history().inbox().retryInboxItem(item);
        m_userAction = false;
        break;
    }
    case Action::crash:
        crash();
        return;
    case Action::crashAtStep:
        m_crashCountdown = std::max(1, e.value);
        break;
    case Action::changeSettings:
        cover(QStringLiteral("prompt and vocabulary changed"));
        ++m_settings;
        applySettings(*p.model);
        break;
    case Action::cancelCommand:
        m_startWantedAt = -1;
        markCancelScope();
        p.model->performDictationCommand(DictationCommand::cancel);
        break;
    case Action::switchPath:
        cover(QStringLiteral("engine or realtime switched mid-run"));
        m_path = static_cast<Config::Path>(std::clamp(e.value, 0, 2));
        applyPath(*p.model);
        break;
    case Action::keepRecordings:
        cover(QStringLiteral("keep recordings switched mid-run"));
        m_keepRecordings = e.value != 0;
        if (!m_keepRecordings) {
            for (Dictation& d : m_dictations) {
                d.keepOffSeen = true;
            }
        }
        p.model->setKeepRecordings(m_keepRecordings);
        break;
    }
    if (!m_crashPending) {
        runReady();
    }
    if (m_crashPending) {
        restartAfterCrash();
        return;
    }
    observe();
}

void World::deliverHotkey(const HotkeyServiceEvent& event, const HotkeyService::Handler& handler)
{
    if (!m_process || !m_process->model) {
        return;
    }
    AppModel& model = *m_process->model;
    switch (event.kind) {
    case HotkeyServiceEvent::Kind::hotkeyDown:
        m_startRequestedAt = now();
        m_hotkeyOn = true;
        for (Dictation& d : m_dictations) {
            d.startedOver = d.startedOver || d.stoppedAt >= 0;
        }
        break;
    case HotkeyServiceEvent::Kind::hotkeyUp:
        m_hotkeyOn = false;
        break;
    case HotkeyServiceEvent::Kind::cancel:
        m_startWantedAt = -1;
        markCancelScope();
        m_hotkeyOn = false;
        break;
    case HotkeyServiceEvent::Kind::inboxModifierDown:
    case HotkeyServiceEvent::Kind::inboxModifierUp:
    case HotkeyServiceEvent::Kind::inboxModifierTap:
        inboxKey(event.kind);
        break;
    default:
        break;
    }
    // The ring that fills while Escape is held promises a cancel: it is for something to cancel.
    const bool ringFor = event.kind == HotkeyServiceEvent::Kind::cancelHoldStarted && somethingToCancel();
    handler(event);
    if (event.kind == HotkeyServiceEvent::Kind::cancelHoldStarted && !ringFor && model.cancelHoldProgress()) {
        violate(QStringLiteral("not-quiet"), QStringLiteral("the hold-to-cancel ring started with nothing to cancel (status %1)")
                                                 .arg(statusName(model.dictationStatus())));
    }
}

void World::recordingStateChanged()
{
    Process& p = *m_process;
    if (!p.model) {
        return;
    }
    const RecordingState state = p.model->recordingState();
    if (state == RecordingState::starting) {
        for (Dictation& earlier : m_dictations) {
            bool partial = false;
            if (earlier.duration && !earlier.cancelled && deliveriesOf(earlier, &partial) == 0) {
                earlier.overtaken = true;
            }
        }
    }
}

void World::isRecordingChanged()
{
    if (!m_process->model->isRecording()) {
        return;
    }
    m_startWantedAt = -1;
    m_startFailed = false;
    if (const auto index = liveCapture(); index && !m_dictations[*index].reachedRecording) {
        settleCommits();
        m_dictations[*index].reachedRecording = true;
        m_dictations[*index].destinationSince = now();
        noteQuiet();
    }
}

std::optional<int> World::liveCapture(bool* stopping)
{
    for (ToneRecorderCore* core : m_process->recorders.cores()) {
        if (const Dictation* d = core->isCapturing() ? dictationByFile(QFileInfo(core->currentPath()).fileName()) : nullptr) {
            if (stopping) {
                *stopping = core->isStopping();
            }
            return d->index;
        }
    }
    return std::nullopt;
}

// The Inbox key counts while the dictation records (the panel says so), not while it starts or
// stops: held, it sends the dictation to the Inbox, released after that, back; a tap flips it.
void World::inboxKey(HotkeyServiceEvent::Kind kind)
{
    bool stopping = false;
    const auto capture = liveCapture(&stopping);
    if (!capture || stopping || !m_dictations[*capture].reachedRecording) {
        return;
    }
    Dictation& d = m_dictations[*capture];
    if (kind == HotkeyServiceEvent::Kind::inboxModifierTap) {
        cover(QStringLiteral("destination flipped by a tap of the Inbox key"));
    }
    const bool inbox = kind == HotkeyServiceEvent::Kind::inboxModifierDown ? true
        : kind == HotkeyServiceEvent::Kind::inboxModifierUp                ? false
                                                                            : !d.inbox;
    if (inbox != d.inbox) {
        settleCommits();
        d.inbox = inbox;
        d.destinationSince = now();
        noteQuiet();
    }
}

void World::hotkeyPressed()
{
    const bool running = liveCapture().has_value();
    if (m_schedule.config.toggle && (running || m_startWantedAt >= 0)) {
        m_startWantedAt = -1; // a press that stops the recording, or calls off the start under way
        return;
    }
    if (running) {
        return; // held while the last recording is still stopping: nothing new can start yet
    }
    m_startWantedAt = now();
    if (m_startFailed) {
        cover(QStringLiteral("press after a failed start"));
        m_startFailed = false;
        m_pressAfterFailedStart = now();
    }
}

// After a start failed, the next press while nothing runs asks for a dictation as any other: it
// starts the microphone, or shows why it cannot. (A press that starts nothing leaves the user
// pressing again, and the press after that stops what they meant to start.)
void World::judgePressAfterFailedStart()
{
    if (!m_pressAfterFailedStart || m_crashPending) {
        return;
    }
    const qint64 pressed = *std::exchange(m_pressAfterFailedStart, std::nullopt);
    if (m_microphoneStartedAt < pressed && m_errorShownAt < pressed) {
        violate(QStringLiteral("outcome"),
                QStringLiteral("the press of the hotkey at %1 s, the first after a start that failed, started no recording "
                               "and showed no error")
                    .arg(double(pressed) / 1000.0, 0, 'f', 3));
    }
}

// A stack cannot have been committed within the grace after its last recording joined, nor
// while one of its recordings is still with the provider, nor while a recording for its
// destination that began within the grace still runs (its commit waits for that one).
bool World::stackSurelyOpen(const OpenStack& stack) const
{
    if (stack.mayBeGone || stack.lastSureJoin < 0) {
        return false;
    }
    const qint64 graceEnds = stack.lastSureJoin + qint64(RecordingStackCoordinator::kCommitGracePeriod * 1000);
    if (now() < graceEnds) {
        return true;
    }
    for (ToneRecorderCore* core : m_process->recorders.cores()) {
        if (!core->isCapturing() || core->isStopping()) {
            continue;
        }
        for (const Dictation& d : m_dictations) {
            if (d.fileName == QFileInfo(core->currentPath()).fileName() && d.reachedRecording
                && d.inbox == (stack.destination == 1) && d.destinationSince < graceEnds) {
                return true;
            }
        }
    }
    return std::any_of(stack.members.begin(), stack.members.end(), [&](const auto& member) {
        return member.second && m_dictations[member.first].pendingCalls > 0;
    });
}

bool World::mayRecordInto(int destination)
{
    for (ToneRecorderCore* core : m_process->recorders.cores()) {
        if (!core->isCapturing()) {
            continue;
        }
        const Dictation* d = dictationByFile(QFileInfo(core->currentPath()).fileName());
        if (!d) {
            return true; // a capture the harness cannot place
        }
        // Still starting, it records into no destination yet; stopping, it is counted until its
        // file is complete.
        if (d->reachedRecording && d->inbox == (destination == 1)) {
            return true;
        }
    }
    return false;
}

void World::noteQuiet()
{
    for (int destination : {0, 1}) {
        if (mayRecordInto(destination)) {
            m_quietSince[destination].reset();
        } else if (!m_quietSince[destination]) {
            m_quietSince[destination] = now();
        }
    }
}

// The commit timer of a stack is armed once its last segment is transcribed, for what is left of
// the grace after its last join but at least the shortest delay; when it fires while the user
// records into the stack's destination it is put off by that shortest delay, again and again,
// and otherwise the stack is detached. So a stack whose recordings are all surely in it is surely
// detached once the provider has answered each of them for good, the timer's first moment has
// passed, and since then (or since anything last recorded into its destination, for a whole delay)
// nothing recorded into its destination. Recordings into the other destination put nothing off.
bool World::stackSurelyCommitted(const OpenStack& stack) const
{
    if (stack.mayBeGone || stack.lastSureJoin < 0 || stack.members.empty()) {
        return false;
    }
    const std::optional<qint64> quietSince = m_quietSince[stack.destination];
    if (!quietSince) {
        return false;
    }
    // An error may be followed by another attempt after at most the longest wait of the retry rule.
    static const qint64 retryWithin = [] {
        const RetryPolicy retries;
        return qint64(*std::max_element(retries.delays.begin(), retries.delays.end()) * 1000) + kTimingSlack;
    }();
    qint64 transcribed = -1;
    for (const auto& [index, surely] : stack.members) {
        const Dictation& d = m_dictations[index];
        if (!surely || d.pendingCalls > 0 || d.answers == 0 || (!d.lastAnswerText && now() < d.lastAnswerAt + retryWithin)) {
            return false;
        }
        transcribed = std::max(transcribed, d.lastAnswerAt);
    }
    const qint64 shortest = qint64(RecordingStackCoordinator::kShortestCommitDelay * 1000);
    const qint64 firstFiring =
        std::max(stack.lastSureJoin + qint64(RecordingStackCoordinator::kCommitGracePeriod * 1000), transcribed + shortest);
    if (now() < firstFiring + kTimingSlack) {
        return false;
    }
    return *quietSince <= firstFiring || now() >= *quietSince + shortest + kTimingSlack;
}

void World::settleCommits()
{
    for (std::optional<OpenStack>& open : m_open) {
        if (open && stackSurelyCommitted(*open)) {
            m_committing.push_back(std::move(*open));
            open.reset();
        }
    }
}

void World::enqueue(Dictation& d, bool surely)
{
    std::optional<OpenStack>& open = m_open[d.inbox ? 1 : 0];
    if (open && !stackSurelyOpen(*open)) {
        // The earlier stack may have been committed: its recordings may or may not be this one's.
        for (auto& member : open->members) {
            member.second = false;
        }
        open->settingsSure = open->settingsSure && open->settings == m_settings;
        open->keepSure = open->keepSure && open->keepRecordings == m_keepRecordings;
        open->mayBeGone = false; // this one is in it, whichever it is now
    }
    if (!open) {
        open = OpenStack{};
        open->destination = d.inbox ? 1 : 0;
        open->settings = m_settings;
        open->keepRecordings = m_keepRecordings;
        open->settingsSure = surely;
        open->keepSure = surely;
    }
    open->members.push_back({d.index, surely});
    if (surely) {
        open->lastSureJoin = now();
    }
    // Its retention is the stack's.
    if (!open->keepRecordings || !open->keepSure) {
        d.keepOffSeen = true;
    }
}

// Every recording of the stack may have had its words delivered with it.
void World::markDelivered(const OpenStack& stack)
{
    for (const auto& member : stack.members) {
        m_dictations[member.first].stackDelivered = true;
    }
}

// None of the stack's recordings is surely in it any more, and the stack itself may be gone.
void World::markMayBeGone(OpenStack& stack)
{
    for (auto& member : stack.members) {
        member.second = false;
    }
    stack.mayBeGone = true;
}

// The stack holding this recording was committed (or dropped with its Inbox item).
void World::forgetStackOf(int index, int destination)
{
    for (auto it = m_committing.begin(); it != m_committing.end(); ++it) {
        if (it->destination == destination
            && std::any_of(it->members.begin(), it->members.end(), [&](const auto& member) { return member.first == index; })) {
            markDelivered(*it);
            m_committing.erase(it);
            return;
        }
    }
    std::optional<OpenStack>& open = m_open[destination];
    if (!open) {
        return;
    }
    const auto delivered = std::find_if(open->members.begin(), open->members.end(),
                                        [&](const auto& member) { return member.first == index; });
    if (delivered == open->members.end()) {
        return;
    }
    // Which of them shared its stack is not always known: each may have been in it.
    markDelivered(*open);
    if (delivered->second) {
        open.reset();
    }
}

// Hesitations name no dictation: they are the open insert stack's text. When an earlier stack may
// have held some of its recordings (committed while the later one stopped), that earlier stack may
// be the one delivered and the later one still open: the stack stays, perhaps gone, until a second
// delivery or the next recording's join settles it.
void World::hesitationsDelivered()
{
    // Insert stacks are typed in the order they were detached: the hesitations are the oldest
    // detached stack's text, or, where that one gave none, a later one's (the open one's too).
    const auto committed = std::find_if(m_committing.begin(), m_committing.end(),
                                        [](const OpenStack& stack) { return stack.destination == 0; });
    if (committed != m_committing.end()) {
        for (const OpenStack& stack : m_committing) {
            if (stack.destination == 0) {
                markDelivered(stack);
            }
        }
        m_committing.erase(committed);
        if (m_open[0]) {
            markDelivered(*m_open[0]);
            markMayBeGone(*m_open[0]);
        }
        return;
    }
    std::optional<OpenStack>& open = m_open[0];
    if (!open || open->members.empty()) {
        return;
    }
    markDelivered(*open);
    const bool split = std::any_of(open->members.begin(), open->members.end(), [](const auto& member) { return !member.second; });
    if (split && !open->mayBeGone) {
        markMayBeGone(*open);
        return;
    }
    open.reset();
}

bool World::startMayRun() const
{
    // Three attempts, each waiting for the microphone, end well within this.
    constexpr qint64 kStartGivesUpWithin = 8000;
    if (!m_hotkeyOn || m_startRequestedAt < 0 || now() - m_startRequestedAt > kStartGivesUpWithin) {
        return false;
    }
    return std::none_of(m_dictations.begin(), m_dictations.end(), [&](const Dictation& d) {
        return d.process == m_process->number && d.reachedRecording && d.startedAt >= m_startRequestedAt;
    });
}

bool World::startUnderWay()
{
    bool stopping = false;
    const auto capture = liveCapture(&stopping);
    if (!capture) {
        return startMayRun();
    }
    return stopping && !m_dictations[*capture].reachedRecording;
}

bool World::providerOwes() const
{
    return m_process && m_process->provider && m_process->provider->busyConnectionCount() > 0;
}

bool World::somethingToCancel()
{
    constexpr qint64 kTextMayStillCome = 60000;
    if (liveCapture() || startMayRun() || m_open[0] || m_open[1] || m_pendingCalls > 0 || m_openSessions > 0
        || providerOwes()) {
        return true;
    }
    if (m_lastUserRequest >= 0 && now() - m_lastUserRequest < kTextMayStillCome) {
        return true;
    }
    return std::any_of(m_dictations.begin(), m_dictations.end(), [&](const Dictation& d) {
        bool partial = false;
        // A realtime dictation's finish may still run after its text came through.
        return d.process == m_process->number && d.stoppedAt >= 0 && !d.cancelled
            && now() - d.stoppedAt < kTextMayStillCome && (d.streaming || deliveriesOf(d, &partial) == 0);
    });
}

// What the user's cancel is for, judged from what the harness did: a recording starting or
// running goes alone. Otherwise the cancel drops the recording being stopped, the open stacks
// (an insert stack's recordings then stay or go as the retention settings its stack began with
// say; an Inbox stack leaves nothing) and the finish of the newest realtime dictation. A stack
// surely detached for its commit is not reached (settleCommits took it out of the open ones); a
// stack that may have been committed already, and a start that may still run, leave it open
// whether the cancel took them.
std::vector<World::ScopeEntry> World::cancelScope()
{
    std::vector<ScopeEntry> scope;
    bool stopping = false;
    const auto capture = liveCapture(&stopping);
    if (capture && !stopping) {
        scope.push_back({*capture, QStringLiteral("recording"), true, Dictation::CancelLeaves::nothing});
        return scope;
    }
    const bool starting = startUnderWay();
    if (capture) {
        scope.push_back({*capture, starting ? QStringLiteral("starting") : QStringLiteral("stopping"), true,
                         Dictation::CancelLeaves::nothing});
    }
    for (int destination : {0, 1}) {
        const std::optional<OpenStack>& open = m_open[destination];
        if (!open) {
            continue;
        }
        const bool surelyOpen = !starting && stackSurelyOpen(*open);
        Dictation::CancelLeaves leaves = Dictation::CancelLeaves::nothing;
        if (destination == 0) {
            leaves = !open->keepSure      ? Dictation::CancelLeaves::unknown
                : open->keepRecordings ? Dictation::CancelLeaves::keptAudio
                                       : Dictation::CancelLeaves::noAudio;
        }
        for (const auto& [index, member] : open->members) {
            scope.push_back({index, destination ? QStringLiteral("in an Inbox stack") : QStringLiteral("in an insert stack"),
                             surelyOpen && member, leaves});
        }
    }
    // The newest dictation, when it went the realtime way and nothing was started since.
    for (auto it = m_dictations.rbegin(); it != m_dictations.rend(); ++it) {
        if (it->process != m_process->number || !it->reachedRecording) {
            continue;
        }
        bool partial = false;
        const bool inStack = std::any_of(scope.begin(), scope.end(), [&](const ScopeEntry& e) { return e.index == it->index; });
        if (it->streaming && it->stoppedAt >= 0 && !inStack) {
            // Its finish may still run after its text came through (and then takes its files).
            const bool pressedSince = m_startRequestedAt > it->stoppedAt;
            const bool surely = !starting && !pressedSince && it->sessionOpen && deliveriesOf(*it, &partial) == 0;
            scope.push_back({it->index, QStringLiteral("finishing its realtime pass"), surely, Dictation::CancelLeaves::nothing});
        }
        break;
    }
    return scope;
}

void World::markCancelScope()
{
    observeDeliveries();
    settleCommits();
    const auto scope = cancelScope();
    {
        bool stopping = false;
        const auto capture = liveCapture(&stopping);
        const bool stacked = m_open[0] || m_open[1];
        if (capture && !stopping) {
            cover(QStringLiteral("cancel while recording"));
            if (stacked) {
                cover(QStringLiteral("cancel while recording, earlier recordings stacked"));
            }
        } else if (startUnderWay()) {
            cover(QStringLiteral("cancel while a start may run"));
        } else if (capture) {
            cover(QStringLiteral("cancel while stopping"));
        }
        for (const ScopeEntry& entry : scope) {
            if (entry.doing == QLatin1String("finishing its realtime pass")) {
                cover(QStringLiteral("cancel while a realtime dictation finishes"));
            }
        }
        if (!capture || stopping) {
            for (const std::optional<OpenStack>& open : m_open) {
                if (open) {
                    cover(stackSurelyOpen(*open) ? QStringLiteral("cancel with an open stack")
                                                 : QStringLiteral("cancel while a stack may be committed"));
                }
            }
        }
        if (!m_committing.empty()) {
            cover(QStringLiteral("cancel after a stack was surely detached for its commit"));
        }
    }
    for (Dictation& d : m_dictations) {
        bool partial = false;
        const bool inScope = std::any_of(scope.begin(), scope.end(), [&](const ScopeEntry& e) { return e.index == d.index; });
        if (d.transcribed && !inScope && !d.cancelled && d.process == m_process->number && deliveriesOf(d, &partial) == 0) {
            d.waitedThroughCancel = true;
        }
    }
    for (const ScopeEntry& entry : scope) {
        Dictation& d = m_dictations[entry.index];
        if (!entry.surely && !d.cancelled && d.undoRequested) {
            d.undoneMayBeCancelled = entry.leaves;
        }
        if (d.cancelled || (!entry.surely && d.mayBeCancelled)) {
            continue;
        }
        if (entry.surely) {
            d.cancelled = true;
            // An undone deletion gave its files back; the cancel now takes them.
            d.undoRequested = false;
        } else {
            d.mayBeCancelled = true;
        }
        // What was delivered up to this moment came before the cancel.
        d.cancelledAt = now() + 1;
        d.cancelledWhile = entry.doing;
        d.cancelLeaves = entry.leaves;
    }
    bool stopping = false;
    const auto capture = liveCapture(&stopping);
    if (capture && !stopping) {
        return;
    }
    for (std::optional<OpenStack>& open : m_open) {
        if (!open) {
            continue;
        }
        if (startUnderWay()) {
            // Perhaps dropped, perhaps still open.
            for (auto& member : open->members) {
                member.second = false;
            }
            open->settingsSure = false;
            open->keepSure = false;
        } else {
            open.reset();
        }
    }
}

void World::crash()
{
    observe();
    takeCrashSnapshot();
    restartAfterCrash();
}

void World::takeCrashSnapshot()
{
    if (m_crashPending) {
        return;
    }
    m_crashPending = true;
    m_crashCountdown = 0;
    cover(QStringLiteral("crash"));
    if (std::any_of(std::begin(m_open), std::end(m_open),
                    [&](const std::optional<OpenStack>& open) { return open && !stackSurelyOpen(*open); })) {
        cover(QStringLiteral("crash while a stack may be committed"));
    }
    // The disk as the crash leaves it: the next start works on a copy taken now, so nothing the
    // dying process still does reaches it.
    const QString from = m_folder;
    const QString to = m_root->filePath(QStringLiteral("run%1").arg(m_processCount));
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(path, target);
        // The application's folder stays where it is across a restart: a stash's record names
        // its files by their full paths, which must name the copy.
        if (QDir(from).relativeFilePath(path).startsWith(QLatin1String("PendingDeletes/"))) {
            QFile file(target);
            if (file.open(QIODevice::ReadOnly)) {
                QByteArray content = file.readAll();
                file.close();
                content.replace((from + QLatin1Char('/')).toUtf8(), (to + QLatin1Char('/')).toUtf8());
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    file.write(content);
                }
            }
        }
    }
    for (const QString& sub : {QStringLiteral("Recordings"), QStringLiteral("Transcripts"), QStringLiteral("Inbox"),
                               QStringLiteral("PendingDeletes")}) {
        QDir().mkpath(QDir(to).filePath(sub));
    }
    // Nor does anything it still types or copies reach the user.
    m_typedAtCrash = accessibility.focused->value;
    m_copiesAtCrash = textClipboard.writes.size();
}

void World::restartAfterCrash()
{
    if (m_schedule.config.realSessions && m_process->provider) {
        // The dying process's sessions hear their connections end while it is still there (what
        // they do then reaches only the disk it leaves behind): a socket's last event must never
        // reach a session whose process is gone.
        m_process->provider->abortAll();
        for (int round = 0; round < 10000 && m_process->sessionTrafficInFlight(); ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    m_crashPending = false;
    if (accessibility.focused->value != m_typedAtCrash) {
        accessibility.focused->value = m_typedAtCrash;
        accessibility.focused->selection = TextSelection{m_typedAtCrash.size(), 0};
    }
    while (textClipboard.writes.size() > m_copiesAtCrash) {
        textClipboard.writes.removeLast();
    }
    // What the process had not finished when it died is left to the next start: a capture, and
    // the removal of what the user had just cancelled.
    constexpr qint64 kCancelTakesEffectWithin = 2000;
    for (Dictation& d : m_dictations) {
        if (d.process == m_process->number
            && (!d.duration || (d.cancelled && now() - d.cancelledAt < kCancelTakesEffectWithin))) {
            d.cutByCrash = true;
        }
    }
    // The clock of the next process goes on from here (also while this one is torn down).
    m_timeBase += m_process->clock.monotonic().count();
    // Nothing the dying process had queued runs any more, nor what its teardown queues (what it
    // had let go of is still deleted, see ~Process).
    if (m_schedule.config.realSessions) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::removePostedEvents(nullptr);
    m_process.reset();
    QCoreApplication::removePostedEvents(nullptr);
    m_keyFlags = 0;
    m_escapeDown = false;
    m_hotkeyOn = false;
    m_startWantedAt = -1;
    m_startFailed = false;
    m_pressAfterFailedStart.reset(); // the process died before it could answer the press
    m_open[0].reset();
    m_open[1].reset();
    m_committing.clear();
    m_pendingCalls = 0;
    m_openSessions = 0;
    for (Dictation& d : m_dictations) {
        d.pendingCalls = 0;
        d.sessionOpen = false;
    }
    // A pending History deletion is finished by the next start: the user's deletion stands.
    startProcess();
    m_quietSince[0] = m_quietSince[1] = now();
    runReady();
    observe();
}

// ---------------------------------------------------------------------------------------------
// The boundary fakes' hooks

// A file name is free again once its recording was removed: the newest dictation owns it.
Dictation* World::dictationByFile(const QString& fileName)
{
    for (auto it = m_dictations.rbegin(); it != m_dictations.rend(); ++it) {
        if (it->fileName == fileName) {
            return &*it;
        }
    }
    return nullptr;
}

Dictation* World::dictationByStem(const QString& stem)
{
    for (auto it = m_dictations.rbegin(); it != m_dictations.rend(); ++it) {
        if (it->stem == stem) {
            return &*it;
        }
    }
    return nullptr;
}

void World::fileCreated(const QString& path, bool streaming)
{
    if (m_crashPending) {
        return;
    }
    // Names have one-second resolution; a name whose audio was removed is free again, but the
    // earlier recording's transcript record may still be kept under it.
    const QString stem = QFileInfo(path).completeBaseName();
    if (const Dictation* earlier = dictationByStem(stem);
        earlier && QFileInfo::exists(folderPath(QStringLiteral("Transcripts/") + stem + QStringLiteral(".json")))) {
        violate(QStringLiteral("file-vanished"),
                QStringLiteral("a new recording took the name of %1, whose transcript record is still kept: the two "
                               "share one History entry, and what happens to the new one happens to the old one's text")
                    .arg(describeDictation(*earlier)));
    }
    Dictation d;
    d.index = static_cast<int>(m_dictations.size());
    d.fileName = QFileInfo(path).fileName();
    d.stem = QFileInfo(path).completeBaseName();
    d.voice = m_voice;
    d.streaming = streaming;
    d.process = m_process->number;
    d.settingsAtStart = m_settings;
    d.keepOffSeen = !m_keepRecordings;
    d.startedAt = now();
    m_dictations.push_back(d);
}

void World::captureStopped(const QString& path, double seconds)
{
    if (m_crashPending) {
        return;
    }
    activity();
    Dictation* d = dictationByFile(QFileInfo(path).fileName());
    if (!d) {
        return;
    }
    d->duration = seconds;
    d->settingsAtStop = m_settings;
    d->stoppedAt = now();
    // A stack committed before this one joins is seen first.
    observeDeliveries();
    settleCommits();
    noteQuiet();
    // A batch recording the user stopped is stacked; a realtime one whose session already ended
    // may go the same way, as may one whose capture broke.
    if (d->cancelled || !d->reachedRecording || (!d->streaming && seconds < kTooShortSeconds)) {
        return;
    }
    if (!d->streaming || d->sessionEnded) {
        enqueue(*d, !d->streaming && !d->captureBroke);
    }
}

double World::durationOf(const Dictation& d) const
{
    if (d.duration) {
        return *d.duration;
    }
    const double seconds = WavReader::durationOf(folderPath(QStringLiteral("Recordings/") + d.fileName));
    return std::max(0.0, seconds);
}

bool World::hasWords(const Dictation& d) const
{
    return d.voice == Voice::words && durationOf(d) >= kWordsNeedSeconds;
}

QString World::wordsOf(const QString& audioPath)
{
    const Dictation* d = dictationByFile(QFileInfo(audioPath).fileName());
    if (!d) {
        return {};
    }
    const double seconds = WavReader::durationOf(audioPath);
    if (seconds < kWordsNeedSeconds) {
        return {};
    }
    switch (d->voice) {
    case Voice::words:
        return d->spokenWords().join(QLatin1Char(' '));
    case Voice::fillers:
        return QStringLiteral("um, uh, um");
    case Voice::nothing:
        return {};
    }
    return {};
}

ScriptedRealtimeSession::Outcome World::nextSessionOutcome()
{
    ScriptedRealtimeSession::Outcome outcome = ScriptedRealtimeSession::Outcome::normal;
    if (!m_sessionScript.empty()) {
        outcome = m_sessionScript.front();
        m_sessionScript.pop_front();
    }
    return outcome;
}

// The session is made right after the recorder started: the newest capture is its audio.
QStringList World::wordsOfCapture(std::optional<int> index) const
{
    if (!index) {
        return {};
    }
    const Dictation& d = m_dictations[*index];
    if (d.voice == Voice::words) {
        return d.spokenWords();
    }
    if (d.voice == Voice::fillers) {
        return QStringList{QStringLiteral("um,"), QStringLiteral("uh,"), QStringLiteral("um")};
    }
    return {};
}

std::shared_ptr<RealtimeSessionHandle> World::makeSession(Process& process, StreamingRecorderKind kind)
{
    ScriptedRealtimeSession::Script script;
    script.outcome = nextSessionOutcome();
    const auto index = liveCapture();
    script.words = wordsOfCapture(index);
    script.minimumSeconds = kWordsNeedSeconds;
    script.bytesPerSecond = RealtimeDictationOrchestrator::sampleRate(kind) * 2;
    script.clockAlive = process.alive;
    auto session = std::make_shared<ScriptedRealtimeSession>(process.clock, script);
    const bool trusted = script.outcome != ScriptedRealtimeSession::Outcome::dropsAudio;
    ++m_openSessions;
    m_busyAt = now();
    cover(QStringLiteral("realtime dictation"));
    static const char* const outcomes[] = {nullptr, "slow final", "refused at connect", "breaks while live",
                                           "cut without close", "closed with 1011", "drops audio"};
    if (const char* outcome = outcomes[static_cast<int>(script.outcome)]) {
        cover(QStringLiteral("realtime session: ") + QLatin1String(outcome));
    }
    if (index) {
        m_dictations[*index].sessionOpen = true;
        m_dictations[*index].providerAsked = true;
    }
    const int number = process.number;
    session->onEnded = [this, index, trusted, number](bool withFinal) {
        if (!m_process || m_process->number != number) {
            return;
        }
        activity();
        m_openSessions = std::max(0, m_openSessions - 1);
        m_busyAt = now();
        if (index) {
            m_dictations[*index].sessionOpen = false;
            m_dictations[*index].sessionEnded = true;
        }
        if (index && withFinal && trusted) {
            m_dictations[*index].transcribed = true;
        }
        if (index && !trusted) {
            m_dictations[*index].heardWrong = true;
        }
    };
    return session;
}

std::shared_ptr<RealtimeSessionHandle> World::makeRealSession(Process& process, StreamingRecorderKind kind,
                                                              const RealtimeStartParameters& parameters,
                                                              const RealtimeDictationOrchestrator::SessionMaker& real)
{
    ProviderPass pass;
    pass.outcome = nextSessionOutcome();
    const auto index = liveCapture();
    pass.words = wordsOfCapture(index);
    pass.minimumSeconds = kWordsNeedSeconds;
    pass.bytesPerSecond = RealtimeDictationOrchestrator::sampleRate(kind) * 2;
    // What the provider said, not what the session made of it.
    if (index) {
        m_dictations[*index].providerAsked = true;
    }
    pass.onFinalSent = [this, index](bool withWords) {
        activity();
        m_busyAt = now();
        if (index && withWords) {
            m_dictations[*index].transcribed = true;
        }
    };
    // A script no connection took belongs to a session that never got through its handshake.
    process.provider->dropQueuedScripts();
    ++process.sessionsMade;
    scriptProvider(*process.provider, kind, std::move(pass));
    return real(kind, parameters);
}

void World::transcriptSaved(const TranscriptRecord& record)
{
    if (m_crashPending) {
        return;
    }
    const TextContent content = TextContent::of(record.text);
    const auto previous = m_recordTexts.constFind(record.recordingID);
    const bool userAsked = m_retranscribing.contains(record.recordingID);
    if (previous != m_recordTexts.cend() && previous->lostIn(content, userAsked)) {
        const Dictation* d = dictationByStem(record.recordingID);
        violate(QStringLiteral("text-shrank"),
                QStringLiteral("the transcript record of %1 went from %2 to %3%4")
                    .arg(d ? describeDictation(*d) : record.recordingID, previous->describe(), content.describe(),
                         content.words.isEmpty() || content.words.contains(previous->words)
                             ? QString()
                             : QStringLiteral(" of another dictation")));
    }
    m_recordTexts[record.recordingID] = content;
    if (Dictation* d = dictationByStem(record.recordingID)) {
        d->recordWritten = true;
    }
}

void World::inboxItemWritten(const InboxItem& item)
{
    if (m_crashPending) {
        return;
    }
    const TextContent content = TextContent::of(item.transcriptText.value_or(QString()));
    const auto previous = m_itemTexts.constFind(item.id);
    if (previous != m_itemTexts.cend() && previous->lostIn(content, m_retryingItems.contains(item.id))) {
        violate(QStringLiteral("text-shrank"), QStringLiteral("an Inbox item went from %1 to %2 (now %3)")
                                                   .arg(previous->describe(), content.describe(),
                                                        itemStatusName(item.transcriptStatus)));
    }
    m_itemTexts[item.id] = content;
    m_itemRecordings[item.id] = item.recordingIDs;
    for (const QString& stem : item.recordingIDs) {
        Dictation* d = dictationByStem(stem);
        if (!d || !d->reachedRecording) {
            continue;
        }
        if (!d->inbox) {
            violate(QStringLiteral("outcome"),
                    QStringLiteral("%1 was meant to be typed but was filed into the Inbox").arg(describeDictation(*d)));
        } else if (item.transcriptStatus == InboxItem::TranscriptStatus::completed) {
            cover(QStringLiteral("dictation filed into the Inbox"));
        }
        if (item.transcriptStatus == InboxItem::TranscriptStatus::completed
            || item.transcriptStatus == InboxItem::TranscriptStatus::failed) {
            forgetStackOf(d->index, 1);
        }
    }
    // A file is written when it changes, not again and again with the same content.
    auto& [last, repeats] = m_itemLastWrite[item.id];
    repeats = last && *last == item ? repeats + 1 : 0;
    last = item;
    if (repeats == kWastedRewrites) {
        violate(QStringLiteral("wasted-writes"), QStringLiteral("an unchanged Inbox item (%1) was written %2 times in a row")
                                                     .arg(itemStatusName(item.transcriptStatus))
                                                     .arg(kWastedRewrites + 1));
    }
}

void World::failureShown()
{
    for (Dictation& d : m_dictations) {
        if (d.process == m_process->number && (d.stoppedAt >= 0 || d.captureBroke)) {
            d.failureShown = true;
        }
    }
}

void World::inboxSaveFailureShown()
{
    cover(QStringLiteral("\"Couldn't save to Inbox.\" shown"));
    // The Inbox stacks this notice may be for: the open one and those detached for their commit.
    std::vector<const OpenStack*> stacks;
    if (m_open[1]) {
        stacks.push_back(&*m_open[1]);
    }
    for (const OpenStack& stack : m_committing) {
        if (stack.destination == 1) {
            stacks.push_back(&stack);
        }
    }
    // Such a stack's item was never written, though an earlier notice (of another stack,
    // failing at the same time) already took its failed write: this notice is for its stack.
    const bool openItemUnwritten = std::any_of(m_unwrittenItems.cbegin(), m_unwrittenItems.cend(), [&](const QString& item) {
        const QStringList stems = m_itemRecordings.value(item);
        return std::any_of(stacks.begin(), stacks.end(), [&](const OpenStack* stack) {
            return std::any_of(stack->members.begin(), stack->members.end(),
                               [&](const auto& member) { return stems.contains(m_dictations[member.first].stem); });
        });
    });
    if (m_failedItemWrites.isEmpty() && !openItemUnwritten) {
        return;
    }
    for (const QString& item : std::as_const(m_failedItemWrites)) {
        for (const QString& stem : m_itemRecordings.value(item)) {
            if (Dictation* d = dictationByStem(stem)) {
                d->inboxWriteFailed = true;
            }
        }
    }
    m_failedItemWrites.clear();
    // Recordings that joined an item never written are named by no write: its stack names them
    // (each that may have been in it).
    for (const OpenStack* stack : stacks) {
        for (const auto& member : stack->members) {
            m_dictations[member.first].inboxWriteFailed = true;
        }
    }
}

void World::statusChanged()
{
    if (m_crashPending) {
        return;
    }
    const DictationStatus status = m_process->model->dictationStatus();
    if (status.kind() == DictationStatus::Kind::copiedToClipboard) {
        ++m_copyNotices;
    }
    if (status.kind() == DictationStatus::Kind::error || status.kind() == DictationStatus::Kind::noSpeech) {
        failureShown();
    }
    if (status.kind() == DictationStatus::Kind::error) {
        m_errorShownAt = now();
        // The start the user pressed for tried the microphone and ends in an error with nothing
        // recorded: it failed.
        if (m_startWantedAt >= 0 && m_microphoneStartedAt >= m_startWantedAt && !liveCapture()) {
            cover(QStringLiteral("a start failed"));
            m_startWantedAt = -1;
            m_startFailed = true;
        }
    }
    if (status.kind() == DictationStatus::Kind::error && status.text() == RecordingStackCoordinator::kInboxSaveFailedMessage) {
        inboxSaveFailureShown();
    }
    observeRest();
}

// ---------------------------------------------------------------------------------------------
// Observation

void World::observe()
{
    // After the moment of a crash, what the dying process does is not looked at.
    if (!m_process || !m_process->model || m_crashPending) {
        return;
    }
    m_lastObserved = now();
    observeDeliveries();
    settleCommits();
    noteQuiet();
    observeFiles();
    observeRest();
}

void World::observeRest()
{
    if (!m_process || !m_process->model || m_crashPending) {
        return;
    }
    const DictationStatus status = m_process->model->dictationStatus();
    const bool visible = m_process->overlay->visible;
    const bool atRest = isQuiet(status) && !visible;
    if (atRest && !m_atRest) {
        m_restSince = now();
    }
    if (!atRest && m_atRest) {
        m_unrestSince = now();
    }
    if (!atRest) {
        m_unrest = visible ? QStringLiteral("%1 with the overlay shown").arg(statusName(status)) : statusName(status);
    }
    m_atRest = atRest;
    // Away from rest only while something records or waits for the provider, and a little after.
    if (liveCapture() || m_pendingCalls > 0 || m_openSessions > 0 || providerOwes()) {
        m_busyAt = now();
    }
    if (!atRest && now() - std::max(m_unrestSince, m_busyAt) > kRestWithin) {
        violate(QStringLiteral("not-quiet"),
                QStringLiteral("the status stayed %1 for over %2 s while nothing recorded and the provider owed nothing")
                    .arg(m_unrest)
                    .arg(kRestWithin / 1000));
    }
}

void World::observeDeliveries()
{
    const qint64 at = now();
    std::vector<int> delivered;
    bool hesitations = false;
    // Typed text: whatever words the field gained since the last look, wherever its caret was.
    const QString& typed = accessibility.focused->value;
    if (typed != m_seenTyped) {
        const auto before = wordsIn(m_seenTyped);
        for (const auto& [dictation, counts] : wordsIn(typed)) {
            std::map<int, int> gained;
            for (const auto& [word, n] : counts) {
                const auto old = before.find(dictation);
                const int had = old == before.end() || !old->second.count(word) ? 0 : old->second.at(word);
                if (n > had) {
                    gained[word] = n - had;
                }
            }
            if (!gained.empty()) {
                m_deliveries.push_back(Delivery{dictation, at, gained});
                delivered.push_back(dictation);
            }
        }
        const QString hesitation = QStringLiteral("uh");
        for (qsizetype n = typed.count(hesitation, Qt::CaseInsensitive) - m_seenTyped.count(hesitation, Qt::CaseInsensitive);
             n > 0; --n) {
            m_fillerDeliveries.push_back(at);
            hesitations = true;
        }
        m_seenTyped = typed;
    }
    const bool copied = m_seenClipboard < textClipboard.writes.size();
    for (; m_seenClipboard < textClipboard.writes.size(); ++m_seenClipboard) {
        const QString& copy = textClipboard.writes.at(m_seenClipboard);
        for (const auto& [dictation, words] : wordsIn(copy)) {
            m_deliveries.push_back(Delivery{dictation, at, words});
            delivered.push_back(dictation);
        }
        if (copy.contains(QStringLiteral("uh"), Qt::CaseInsensitive)) {
            m_fillerDeliveries.push_back(at);
            hesitations = true;
        }
        // Each copy has its notice, set right after it.
        if (m_copyNotices == 0) {
            violate(QStringLiteral("outcome"), QStringLiteral("a text was copied to the clipboard without the notice"));
        } else {
            --m_copyNotices;
            cover(QStringLiteral("text copied with the notice"));
        }
    }
    if (copied) {
        m_copyNotices = 0;
    }
    for (const int index : delivered) {
        if (index < 0 || index >= static_cast<int>(m_dictations.size())) {
            continue;
        }
        const Dictation& d = m_dictations[index];
        if (d.inbox) {
            violate(QStringLiteral("outcome"),
                    QStringLiteral("%1 was meant for the Inbox but its text was typed or copied").arg(describeDictation(d)));
        }
        // Its stack was committed: the next recording starts a new one.
        forgetStackOf(index, 0);
    }
    if (hesitations) {
        hesitationsDelivered();
    }
}

bool World::nameTakenByLater(const Dictation& d) const
{
    return std::any_of(m_dictations.begin(), m_dictations.end(),
                       [&](const Dictation& later) { return later.index > d.index && later.fileName == d.fileName; });
}

// The files of a dictation that exist now, relative to the data folder (none once its name
// belongs to a newer recording).
QSet<QString> World::filesOf(const Dictation& d) const
{
    QSet<QString> files;
    if (nameTakenByLater(d)) {
        return files;
    }
    const QString audio = QStringLiteral("Recordings/") + d.fileName;
    if (QFileInfo::exists(folderPath(audio))) {
        files.insert(audio);
    }
    const QString record = QStringLiteral("Transcripts/") + d.stem + QStringLiteral(".json");
    if (QFileInfo::exists(folderPath(record))) {
        files.insert(record);
    }
    for (auto it = m_itemRecordings.cbegin(); it != m_itemRecordings.cend(); ++it) {
        const QString item = QStringLiteral("Inbox/") + it.key() + QStringLiteral(".json");
        if (it.value().contains(d.stem) && QFileInfo::exists(folderPath(item))) {
            files.insert(item);
        }
    }
    return files;
}

bool World::isStashed(const QString& stem) const
{
    QDirIterator it(folderPath(QStringLiteral("PendingDeletes")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).fileName().contains(stem)) {
            return true;
        }
    }
    return false;
}

QString World::describeDictation(const Dictation& d) const
{
    QString kind = d.streaming ? QStringLiteral("realtime") : QStringLiteral("batch");
    return QStringLiteral("dictation %1 (%2, %3, %4 s)")
        .arg(d.index)
        .arg(kind, d.fileName)
        .arg(durationOf(d), 0, 'f', 2);
}

// Without "keep recordings" the audio goes once its text reached the user. A dictation that
// failed or heard nothing keeps its audio whatever the setting, to be transcribed again, and so
// does one whose transcript record was never written although transcripts are kept: the audio is
// then all the History holds of what was said.
bool World::retentionMayRemoveAudio(const Dictation& d) const
{
    if (!d.keepOffSeen || (m_schedule.config.keepTranscripts && !d.recordWritten)) {
        return false;
    }
    if (!hasWords(d)) {
        // Hesitations are a text too, unless they are taken out: once they were delivered.
        if (d.voice != Voice::fillers || durationOf(d) < kWordsNeedSeconds || m_schedule.config.removeFillers) {
            return false;
        }
        if (std::any_of(m_fillerDeliveries.begin(), m_fillerDeliveries.end(),
                        [&](qint64 at) { return d.stoppedAt >= 0 && at >= d.stoppedAt; })) {
            return true;
        }
        for (const InboxItem& item : InboxStore::loadAll()) {
            if (item.recordingIDs.contains(d.stem) && item.transcriptStatus == InboxItem::TranscriptStatus::completed) {
                return true;
            }
        }
        return false;
    }
    bool partial = false;
    if (deliveriesOf(d, &partial) > 0) {
        return true;
    }
    for (const InboxItem& item : InboxStore::loadAll()) {
        if (item.recordingIDs.contains(d.stem) && item.transcriptStatus == InboxItem::TranscriptStatus::completed) {
            return true;
        }
    }
    return false;
}

int World::deliveriesOf(const Dictation& d, bool* partial, qint64 after) const
{
    std::map<int, int> words;
    for (const Delivery& delivery : m_deliveries) {
        if (delivery.dictation != d.index || delivery.at < after) {
            continue;
        }
        for (const auto& [k, n] : delivery.words) {
            words[k] += n;
        }
    }
    int most = 0;
    int least = std::numeric_limits<int>::max();
    for (int k = 1; k <= Dictation::kWords; ++k) {
        const int n = words.count(k) ? words[k] : 0;
        most = std::max(most, n);
        least = std::min(least, n);
    }
    if (partial) {
        *partial = most != least;
    }
    return most;
}

void World::observeFiles()
{
    QSet<QString> files;
    for (const QString& sub : {QStringLiteral("Recordings"), QStringLiteral("Transcripts"), QStringLiteral("Inbox")}) {
        const QDir dir(folderPath(sub));
        for (const QString& name : dir.entryList(QDir::Files)) {
            files.insert(sub + QLatin1Char('/') + name);
        }
    }
    for (const QString& gone : m_lastFiles) {
        if (files.contains(gone)) {
            continue;
        }
        const QString folder = gone.section(QLatin1Char('/'), 0, 0);
        const QString name = gone.section(QLatin1Char('/'), 1);
        std::vector<const Dictation*> owners;
        if (folder == QLatin1String("Recordings")) {
            if (const Dictation* d = dictationByFile(name)) {
                owners.push_back(d);
            }
        } else if (folder == QLatin1String("Transcripts")) {
            if (const Dictation* d = dictationByStem(QFileInfo(name).completeBaseName())) {
                owners.push_back(d);
            }
        } else {
            const QString itemID = QFileInfo(name).completeBaseName();
            if (m_deletedItems.contains(itemID)) {
                continue;
            }
            for (const QString& stem : m_itemRecordings.value(itemID)) {
                if (const Dictation* d = dictationByStem(stem)) {
                    owners.push_back(d);
                }
            }
        }
        for (const Dictation* d : owners) {
            const bool cancelKeepsIt = d->cancelled && d->cancelLeaves == Dictation::CancelLeaves::keptAudio
                && folder == QLatin1String("Recordings");
            if (((d->cancelled || d->mayBeCancelled) && !cancelKeepsIt) || d->userDeleted || !d->reachedRecording) {
                continue;
            }
            if (folder == QLatin1String("Recordings") && !d->streaming && durationOf(*d) < kTooShortSeconds) {
                continue;
            }
            if (folder == QLatin1String("Recordings") && retentionMayRemoveAudio(*d)) {
                continue;
            }
            violate(QStringLiteral("file-vanished"),
                    QStringLiteral("%1 disappeared at %2 s: %3 was neither cancelled nor deleted by the user%4")
                        .arg(gone)
                        .arg(double(now()) / 1000.0, 0, 'f', 3)
                        .arg(describeDictation(*d),
                             d->recordWriteFailed && !d->recordWritten
                                 ? QStringLiteral(" (no transcript record of it could be written)")
                                 : QString()));
        }
    }
    m_lastFiles = files;
}

// ---------------------------------------------------------------------------------------------
// The end

void World::finishSchedule()
{
    judgePressAfterFailedStart();
    // The user lets go of every key.
    if (m_escapeDown) {
        apply(Event{Action::escapeUp});
    }
    if (m_keyFlags & KeyFlags::option) {
        apply(Event{Action::optionUp});
    }
    if (m_keyFlags & KeyFlags::function) {
        apply(Event{Action::hotkeyUp});
    }
    if (m_schedule.config.toggle && m_process->hotkeys->isHotkeyDown()) {
        apply(Event{Action::hotkeyDown});
        apply(Event{Action::hotkeyUp});
    }
    // Then waits until nothing is left to happen.
    const qint64 end = now() + kSettleLimit;
    while (!m_aborted && now() < end) {
        runReady();
        const auto due = m_process->clock.nextTimerDue();
        if (!due) {
            break;
        }
        advance(std::max<qint64>(0, due->count() - m_process->clock.monotonic().count()));
    }
    observe();
    if (m_process->clock.nextTimerDue()) {
        const auto ring = m_process->model->cancelHoldProgress();
        violate(QStringLiteral("not-quiet"),
                ring ? QStringLiteral("the hold-to-cancel ring still runs %1 s after the last event (at %2)")
                           .arg(kSettleLimit / 1000)
                           .arg(*ring, 0, 'f', 1)
                     : QStringLiteral("work is still scheduled %1 s after the last event").arg(kSettleLimit / 1000));
    }
}

void World::checkOutcomes()
{
    if (!m_atRest) {
        violate(QStringLiteral("not-quiet"), QStringLiteral("at rest the status stays %1").arg(m_unrest));
    } else if (m_restSince > m_lastActivity + kRestWithin) {
        violate(QStringLiteral("not-quiet"), QStringLiteral("the status came to rest %1 s after the last event")
                                                 .arg(double(m_restSince - m_lastActivity) / 1000.0, 0, 'f', 1));
    }

    const QList<InboxItem> items = InboxStore::loadAll();
    for (const Dictation& d : m_dictations) {
        const QSet<QString> files = filesOf(d);
        const QString name = describeDictation(d);
        if (d.undoRequested) {
            // The user asked for it back: what was moved away must be back, or still where it
            // can be brought back from.
            for (const QString& file : d.filesAtDeletion) {
                const bool isAudio = file.startsWith(QLatin1String("Recordings/"));
                if (files.contains(file) || (isAudio && retentionMayRemoveAudio(d))) {
                    continue;
                }
                if (d.undoneMayBeCancelled && (!isAudio || *d.undoneMayBeCancelled != Dictation::CancelLeaves::keptAudio)) {
                    continue;
                }
                if (!isStashed(QFileInfo(file).completeBaseName())) {
                    violate(QStringLiteral("file-vanished"),
                            QStringLiteral("%1 of %2 is gone although the user undid its deletion").arg(file, name));
                }
            }
        }
        if (d.userDeleted) {
            continue;
        }
        if (!d.reachedRecording) {
            if (!d.cutByCrash && files.contains(QStringLiteral("Recordings/") + d.fileName)) {
                violate(QStringLiteral("cancelled-left-file"),
                        QStringLiteral("the file of a start that never recorded is still there (%1)").arg(name));
            }
            continue;
        }
        bool partial = false;
        if (d.cancelled) {
            if (deliveriesOf(d, &partial, d.cancelledAt) > 0) {
                violate(QStringLiteral("outcome"), QStringLiteral("%1 was cancelled while %2, then its text was delivered")
                                                       .arg(name, d.cancelledWhile));
            }
            // A crash before the cancel had stopped the capture leaves the file to the next start;
            // files the user deleted before the cancel and asked back after it are back.
            if (deliveriesOf(d, &partial) == 0 && !d.cutByCrash && !d.undoRequested) {
                checkCancelledFiles(d, files);
            }
            continue;
        }
        // The cancel may have taken it: it is judged only if its text came through.
        if (d.mayBeCancelled && deliveriesOf(d, &partial) == 0) {
            continue;
        }
        if (!d.streaming && durationOf(d) < kTooShortSeconds) {
            continue;
        }
        std::optional<InboxItem> item;
        for (const InboxItem& candidate : items) {
            if (candidate.recordingIDs.contains(d.stem)) {
                item = candidate;
            }
        }
        // What the Inbox shows: the listed item (a write that failed was reported, and the
        // item on disk is then put right by the next start).
        std::optional<InboxItem> shown = item;
        for (const InboxItem& candidate : m_process->model->inboxItems()) {
            if (candidate.recordingIDs.contains(d.stem)) {
                shown = candidate;
            }
        }
        if (shown && (shown->transcriptStatus == InboxItem::TranscriptStatus::pending
                      || shown->transcriptStatus == InboxItem::TranscriptStatus::transcribing)) {
            violate(QStringLiteral("outcome"), QStringLiteral("the Inbox item of %1 stays %2 with nothing working on it")
                                                   .arg(name, itemStatusName(shown->transcriptStatus)));
            continue;
        }
        if (!hasWords(d)) {
            if (item && item->transcriptStatus == InboxItem::TranscriptStatus::completed
                && item->transcriptText.value_or(QString()).trimmed().isEmpty()) {
                violate(QStringLiteral("outcome"),
                        QStringLiteral("%1 held no words and was filed as a completed, empty Inbox item").arg(name));
            }
            continue;
        }
        const int delivered = deliveriesOf(d, &partial);
        const QStringList words = d.spokenWords();
        const auto holdsWords = [&](const InboxItem& candidate) {
            return candidate.transcriptStatus == InboxItem::TranscriptStatus::completed
                && std::all_of(words.begin(), words.end(),
                               [&](const QString& w) { return candidate.transcriptText.value_or(QString()).contains(w); });
        };
        // A retry the user asked for writes its text without checking the write: the list shows
        // it, the record keeps it and the next start offers the item (still on disk) for a retry.
        const bool inInbox = item
            && (holdsWords(*item) || (shown->id == item->id && m_retryingItems.contains(item->id) && holdsWords(*shown)));
        if (partial) {
            violate(QStringLiteral("outcome"), QStringLiteral("only part of the text of %1 was delivered").arg(name));
        }
        if (delivered + (inInbox ? 1 : 0) > 1) {
            violate(QStringLiteral("outcome"), QStringLiteral("%1 was delivered %2 times%3")
                                                   .arg(name)
                                                   .arg(delivered + (inInbox ? 1 : 0))
                                                   .arg(inInbox ? QStringLiteral(" (once into the Inbox)") : QString()));
            continue;
        }
        if (delivered + (inInbox ? 1 : 0) == 1) {
            checkDeliveredHistory(d, files);
            continue;
        }
        // The provider gave the words: nothing but a crash, or an Inbox item that could not be
        // written (the user is told), keeps them from the user.
        const bool itemWriteFailedUntold = d.streaming && d.startedOver && std::any_of(m_failedItemWrites.begin(), m_failedItemWrites.end(), [&](const QString& id) {
            return m_itemRecordings.value(id).contains(d.stem);
        });
        if (d.transcribed && d.process == m_process->number && !d.inboxWriteFailed && !itemWriteFailedUntold) {
            QStringList notes;
            if (item) {
                notes << QStringLiteral("its Inbox item is %1").arg(itemStatusName(item->transcriptStatus));
            }
            if (d.waitedThroughCancel) {
                notes << QStringLiteral("the user cancelled another dictation meanwhile");
            }
            if (d.overtaken) {
                notes << QStringLiteral("a newer dictation was started before its words came");
            }
            if (d.recordWriteFailed) {
                notes << QStringLiteral("its transcript record could not be written");
            }
            violate(QStringLiteral("outcome"),
                    QStringLiteral("%1 was transcribed by its %2 pass but its text was never delivered%3")
                        .arg(name, d.streaming ? QStringLiteral("realtime") : QStringLiteral("batch"),
                             notes.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(notes.join(QStringLiteral("; ")))));
            continue;
        }
        // Failed as the user sees it: the provider was asked for its audio or its capture broke,
        // and a failure was shown; a dictation silently ignored is a loss. Then the History lists
        // it with its audio and, for an Inbox dictation, the Inbox a failed item naming it.
        if (d.process == m_process->number && !d.providerAsked && !d.captureBroke) {
            violate(QStringLiteral("outcome"),
                    QStringLiteral("%1 was silently ignored: the provider was never asked for its words").arg(name));
            continue;
        }
        if (d.process == m_process->number && !d.failureShown && !d.stackDelivered && !d.heardWrong
            && !(d.streaming && d.startedOver)) {
            violate(QStringLiteral("outcome"), QStringLiteral("%1 was not delivered and no failure was shown").arg(name));
            continue;
        }
        if (!d.undoRequested) {
            const QList<Recording> listed = m_process->model->recordings();
            if (std::none_of(listed.begin(), listed.end(),
                             [&](const Recording& r) { return r.id == d.stem && r.audioURL.has_value(); })) {
                violate(QStringLiteral("outcome"),
                        QStringLiteral("%1 failed but the History does not list it with its audio").arg(name));
                continue;
            }
        }
        if (d.inbox && !d.inboxWriteFailed && !itemWriteFailedUntold && !d.undoRequested && !d.cutByCrash && d.process == m_process->number
            && !(shown && shown->transcriptStatus == InboxItem::TranscriptStatus::failed)
            && !(shown && d.stackDelivered)) {
            violate(QStringLiteral("outcome"),
                    QStringLiteral("%1 failed but the Inbox lists no failed item naming it%2")
                        .arg(name, shown ? QStringLiteral(" (its item is %1)").arg(itemStatusName(shown->transcriptStatus))
                                         : QString()));
            continue;
        }
        // Failed: its audio must be there to be transcribed again, from the History or the Inbox
        // (or, when the user's undo of its deletion could not put it back yet, where the undo
        // can be tried again and the next start puts it back from).
        const QString audio = folderPath(QStringLiteral("Recordings/") + d.fileName);
        if (!QFileInfo::exists(audio)) {
            if (!(d.undoRequested && isStashed(d.stem))) {
                violate(QStringLiteral("outcome"), QStringLiteral("%1 was lost: its text went nowhere and its audio is gone%2")
                                                       .arg(name, item ? QStringLiteral(" (Inbox item %1)").arg(itemStatusName(item->transcriptStatus))
                                                                       : QString()));
            }
            continue;
        }
        try {
            if (WavReader::open(audio)->wasRepaired()) {
                violate(QStringLiteral("outcome"),
                        QStringLiteral("%1 failed and its kept audio has a broken header (sizes of 0)").arg(name));
            }
        } catch (...) {
            violate(QStringLiteral("outcome"), QStringLiteral("%1 failed and its kept audio cannot be read").arg(name));
        }
    }
}

// A delivered dictation stays in the History as the retention settings say: with "Keep
// transcripts" on, the transcript record written for it stays (its audio is watched as files
// vanish: it may go only where a record of it was kept). A cancel that came after its text may
// have taken its files, as may the user; a deletion undone is judged by the undo.
void World::checkDeliveredHistory(const Dictation& d, const QSet<QString>& files)
{
    if (!m_schedule.config.keepTranscripts || !d.recordWritten || d.mayBeCancelled || d.undoRequested) {
        return;
    }
    const QString record = QStringLiteral("Transcripts/") + d.stem + QStringLiteral(".json");
    if (!nameTakenByLater(d) && !files.contains(record) && !isStashed(d.stem)) {
        violate(QStringLiteral("outcome"),
                QStringLiteral("%1 was delivered but its transcript record is gone although transcripts are kept")
                    .arg(describeDictation(d)));
    }
}

// An insert stack's recordings stay after a cancel as the retention settings its stack began
// with say: with "Keep recordings" on, its audio (and its transcript record) stay in the History,
// with it off the audio goes. Everything else a cancel takes leaves nothing.
void World::checkCancelledFiles(const Dictation& d, const QSet<QString>& files)
{
    const QString audio = QStringLiteral("Recordings/") + d.fileName;
    const QString record = QStringLiteral("Transcripts/") + d.stem + QStringLiteral(".json");
    QStringList left;
    for (const QString& file : files) {
        // A file whose removal failed stays, as does an Inbox item whose deletion failed in the
        // cancel; nothing is lost by that.
        const auto inCancel = [&](qint64 at) { return at >= d.cancelledAt - 1 && at < d.cancelledAt + 1000; };
        const bool deletionFailed = file.startsWith(QLatin1String("Inbox/"))
            && std::any_of(m_deletionStepFailures.begin(), m_deletionStepFailures.end(), inCancel);
        // Its item's file could not be removed in the cancel: the item stays, failed, and a retry
        // of it writes the recording's transcript record again.
        bool itemStayed = false;
        if (file == record) {
            for (auto it = m_itemRemovalFailures.cbegin(); it != m_itemRemovalFailures.cend(); ++it) {
                itemStayed = itemStayed
                    || (m_itemRecordings.value(it.key()).contains(d.stem)
                        && std::any_of(it->begin(), it->end(), inCancel));
            }
        }
        // Its audio could not be removed in the cancel, so the History lists it (at the latest after
        // a restart): when the user then has it transcribed again, that writes its record anew.
        const bool transcribedAgain = file == record && d.transcribedAgainAfterCancel && m_failedRemovals.contains(d.fileName);
        // Its words came but their record could not be written: the audio is all the History
        // holds of it.
        const bool onlyAudio = file == audio && m_schedule.config.keepTranscripts && d.recordWriteFailed && !d.recordWritten;
        const bool allowed = m_failedRemovals.contains(QFileInfo(file).fileName()) || deletionFailed || itemStayed || transcribedAgain || onlyAudio ? true
            : file.startsWith(QLatin1String("Transcripts/"))                       ? d.cancelLeaves != Dictation::CancelLeaves::nothing
            : file == audio && (d.cancelLeaves == Dictation::CancelLeaves::keptAudio
                                || d.cancelLeaves == Dictation::CancelLeaves::unknown);
        if (!allowed) {
            left << file;
        }
    }
    left.sort();
    if (!left.isEmpty()) {
        violate(QStringLiteral("cancelled-left-file"), QStringLiteral("%1 was cancelled while %2 but left %3")
                                                           .arg(describeDictation(d), d.cancelledWhile, left.join(QStringLiteral(", "))));
    }
    // (Or waiting in a deletion's stash the user asked it back from, for the next start to restore.)
    if (d.cancelLeaves == Dictation::CancelLeaves::keptAudio && !files.contains(audio) && !isStashed(d.stem)) {
        violate(QStringLiteral("file-vanished"),
                QStringLiteral("%1 was cancelled in an insert stack that keeps its recordings, but its audio is gone")
                    .arg(describeDictation(d)));
    }
}

QString World::fingerprint() const
{
    QStringList lines;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(m_folder).relativeFilePath(path);
        // Inbox items and stashes are named by random ids: only what they hold is compared.
        if (relative.startsWith(QLatin1String("PendingDeletes/"))) {
            files << QStringLiteral("PendingDeletes/… %1").arg(QFileInfo(path).fileName());
        } else if (relative.startsWith(QLatin1String("Inbox/"))) {
            files << QStringLiteral("Inbox/… %1").arg(m_itemRecordings.value(QFileInfo(path).completeBaseName()).join(QLatin1Char(',')));
        } else {
            files << QStringLiteral("%1 %2").arg(relative).arg(QFileInfo(path).size());
        }
    }
    files.sort();
    lines << files;
    for (const InboxItem& item : InboxStore::loadAll()) {
        lines << QStringLiteral("item %1 %2 %3")
                     .arg(item.recordingIDs.join(QLatin1Char(',')), itemStatusName(item.transcriptStatus),
                          item.transcriptText.value_or(QString()));
    }
    lines << QStringLiteral("typed: ") + accessibility.focused->value;
    lines << QStringLiteral("copied: ") + textClipboard.writes.join(QLatin1Char('|'));
    for (const Violation& v : m_violations) {
        lines << v.invariant + QLatin1Char(' ') + v.detail;
    }
    return lines.join(QLatin1Char('\n'));
}

Result World::play()
{
    startProcess();
    for (const Event& event : m_schedule.events) {
        if (m_aborted) {
            break;
        }
        apply(event);
    }
    Result result;
    if (!m_aborted) {
        finishSchedule();
    }
    if (!m_aborted) {
        checkOutcomes();
    }
    result.violations = m_violations;
    result.coverage.assign(m_coverage.begin(), m_coverage.end());
    std::sort(result.coverage.begin(), result.coverage.end());
    result.fingerprint = fingerprint();
    result.simulatedMs = now();
    return result;
}

} // namespace

Result run(const Schedule& schedule)
{
    // Thousands of schedules log millions of lines; VELKA_SCHEDULE_LOG=1 keeps them.
    static const bool quiet = [] {
        if (!qEnvironmentVariableIsSet("VELKA_SCHEDULE_LOG")) {
            QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        }
        return true;
    }();
    Q_UNUSED(quiet);
    World world(schedule);
    return world.play();
}

} // namespace velka::test::schedule
