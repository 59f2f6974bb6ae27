// Playing one schedule against the application model and checking what it left behind.

#include "support/schedule/DictationSchedule.h"

#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"
#include "app/AppModelRealtimeHost.h"
#include "app/RecordingComposition.h"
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
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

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
    // A new version holds less when it is blank where this was not, or when it holds spoken words
    // but misses some this held (part of them, or another dictation's). Another transcription
    // that heard something else (hesitations only, say) is a new text, not less of this one.
    bool lostIn(const TextContent& next) const
    {
        return (next.blank && !blank) || (!next.words.isEmpty() && !next.words.contains(words));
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
    bool cancelled = false;
    qint64 cancelledAt = 0;
    QString cancelledWhile; // what the dictation was doing when the user cancelled
    // The provider gave its words (not for a transcription the user asked for later).
    bool transcribed = false;
    // Its Inbox item could not be written (the user is told; its recordings are kept).
    bool inboxWriteFailed = false;
    // The user cancelled another dictation while this one's words waited to be delivered.
    bool waitedThroughCancel = false;
    // A newer dictation was started (or its start attempted) after this one stopped and before
    // its words were delivered.
    bool overtaken = false;
    bool recordWriteFailed = false;
    bool inInboxStack = false;
    bool userDeleted = false;
    bool deletedWithInboxItem = false;
    bool undoRequested = false;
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
    // The dictations a cancel now is for, with what each is doing.
    std::vector<std::pair<int, QString>> cancelScope();
    void markCancelScope();
    void crash();
    void finishSchedule();
    void checkOutcomes();
    QString fingerprint() const;

    Dictation* dictationByFile(const QString& fileName);
    Dictation* dictationByStem(const QString& stem);
    std::optional<int> dictationOfCapture();
    bool hasWords(const Dictation& d) const;
    double durationOf(const Dictation& d) const;
    int deliveriesOf(const Dictation& d, bool* partial, qint64 after = -1) const;
    bool retentionMayRemoveAudio(const Dictation& d) const;
    QSet<QString> filesOf(const Dictation& d) const;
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
    bool m_userAction = false;
    Voice m_voice = Voice::words;
    int m_settings = 0; // the generation of the prompt and vocabulary
    quint64 m_keyFlags = 0;
    bool m_escapeDown = false;

    std::vector<Dictation> m_dictations;
    std::vector<Delivery> m_deliveries;
    QString m_seenTyped;
    qsizetype m_seenClipboard = 0;
    bool m_copyNoticeShown = false; // since the last look at the clipboard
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

World::World(const Schedule& schedule) : m_schedule(schedule)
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
        if (m_userAction) {
            m_userCalls.insert({number, call.number});
        } else {
            checkSettingsOf(call);
        }
    };
    p.engine->onAnswer = [this, number](const ScriptedBatchEngine::Call& call, std::exception_ptr error) {
        activity();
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
    p.store.onInboxItemWriteFailed = [this](const InboxItem& item) {
        for (const QString& id : item.recordingIDs) {
            if (Dictation* d = dictationByStem(id)) {
                d->inboxWriteFailed = true;
            }
        }
    };
    p.store.onTranscriptSaved = [this](const TranscriptRecord& record) { transcriptSaved(record); };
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
            m_copyNoticeShown = true;
        }
    });
    waitForLoads();
}

void World::configure(AppModel& model)
{
    const Config& c = m_schedule.config;
    model.refreshAPIKeyStatuses();
    model.setTranscriptionMode(c.path == Config::Path::mistralRealtime      ? TranscriptionMode::mistral
                               : c.path == Config::Path::elevenLabsRealtime  ? TranscriptionMode::elevenLabs
                               : c.path == Config::Path::azureSpeechRealtime ? TranscriptionMode::azureSpeech
                                                                             : TranscriptionMode::openAI);
    model.setOpenAIRealtimeDictation(c.path == Config::Path::openAIRealtime);
    model.setMistralRealtimeDictation(c.path == Config::Path::mistralRealtime);
    model.setElevenLabsRealtimeDictation(c.path == Config::Path::elevenLabsRealtime);
    model.setAzureSpeechRealtimeDictation(c.path == Config::Path::azureSpeechRealtime);
    model.setKeepRecordings(c.keepRecordings);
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
    if (!d || !m_process || !m_process->parts) {
        return;
    }
    std::optional<int> expected;
    QString what;
    for (RecordingDestination destination : {RecordingDestination::insert, RecordingDestination::inbox}) {
        const auto& stack = m_process->parts->composition.stacks().currentStack(destination);
        if (!stack || stack->segments.empty()
            || std::none_of(stack->segments.begin(), stack->segments.end(),
                            [&](const RecordingSegment& s) { return s.recording.id == d->stem; })) {
            continue;
        }
        if (const Dictation* first = dictationByStem(stack->segments.front().recording.id)) {
            expected = first->settingsAtStop;
            what = QStringLiteral("a segment of a stack begun by %1").arg(describeDictation(*first));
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
    for (int i = 0; i < 20000 && p.model->isLoadingRecordings(); ++i) {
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
    if (e.action != Action::wait) {
        activity();
    }
    switch (e.action) {
    case Action::wait:
        advance(e.value);
        return;
    case Action::hotkeyDown:
        key(KeyEventType::flagsChanged, kFnKeyCode, KeyFlags::function, 0);
        break;
    case Action::hotkeyUp:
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
            DictationFileStore::Operation::saveTranscript, DictationFileStore::Operation::writeInboxItem,
            DictationFileStore::Operation::moveFile, DictationFileStore::Operation::removeFile};
        p.faults.addRule(FaultInjectingFileStore::Rule{operations[std::clamp(e.value, 0, 3)], {}, 1});
        break;
    }
    case Action::target:
        accessibility.hasFocus = e.value == static_cast<int>(Target::field);
        keys.canPost = e.value != static_cast<int>(Target::nothing);
        break;
    case Action::micFailsStarts:
        microphone.failingStarts += std::max(0, e.value);
        break;
    case Action::micSilentStart:
        microphone.nextStartSilent = true;
        break;
    case Action::micBreaks:
        for (ToneRecorderCore* core : p.recorders.cores()) {
            core->raisePipelineError();
        }
        break;
    case Action::slowStop:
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
        const InboxItem item = items.at(e.value % items.size());
        observe();
        if (p.model->history().inbox().deleteInboxItem(item)) {
            m_deletedItems.insert(item.id);
            for (const QString& id : item.recordingIDs) {
                if (Dictation* d = dictationByStem(id)) {
                    d->userDeleted = true;
                    d->undoRequested = false;
                    d->deletedWithInboxItem = true;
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
        try {
            p.model->history().services().scheduleHistoryDeletion(recording);
            if (d) {
                d->userDeleted = true;
                d->undoRequested = false;
                d->filesAtDeletion = files;
            }
        } catch (...) {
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
        }
        try {
            p.model->history().services().undoPendingHistoryDeletion();
        } catch (...) {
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
        m_userAction = true;
        p.model->history().inbox().retryInboxItem(items.at(e.value % items.size()));
        m_userAction = false;
        break;
    }
    case Action::crash:
        crash();
        return;
    case Action::changeSettings:
        ++m_settings;
        applySettings(*p.model);
        break;
    case Action::cancelCommand:
        markCancelScope();
        p.model->performDictationCommand(DictationCommand::cancel);
        break;
    }
    runReady();
    observe();
}

void World::deliverHotkey(const HotkeyServiceEvent& event, const HotkeyService::Handler& handler)
{
    if (!m_process || !m_process->model) {
        return;
    }
    AppModel& model = *m_process->model;
    if (event.kind == HotkeyServiceEvent::Kind::cancel) {
        markCancelScope();
    }
    // The ring that fills while Escape is held promises a cancel: it is for something to cancel.
    const bool ringFor = event.kind == HotkeyServiceEvent::Kind::cancelHoldStarted
        && (model.recordingState() != RecordingState::idle || !cancelScope().empty()
            || m_process->parts->composition.stacks().pendingCommitCount() > 0
            || m_process->parts->realtime.orchestrator().hasActiveDictationTask());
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
    if (const auto index = dictationOfCapture()) {
        m_dictations[*index].reachedRecording = true;
    }
}

// What the user's cancel is for: the recording being made, started or stopped, every stack not
// yet being committed (stacked recordings are one dictation to the user) and the finish of the
// current realtime dictation. Stacks already committing and the finishes of older dictations
// are not the user's current dictation: they go on.
std::vector<std::pair<int, QString>> World::cancelScope()
{
    Process& p = *m_process;
    const RecordingState state = p.model->recordingState();
    std::vector<std::pair<int, QString>> scope;
    if (const auto capturing = dictationOfCapture()) {
        scope.push_back({*capturing, state == RecordingState::stopping ? QStringLiteral("stopping")
                                         : state == RecordingState::starting ? QStringLiteral("starting")
                                                                             : QStringLiteral("recording")});
    }
    if (!p.parts) {
        return scope;
    }
    for (RecordingDestination destination : {RecordingDestination::insert, RecordingDestination::inbox}) {
        const auto& stack = p.parts->composition.stacks().currentStack(destination);
        if (!stack) {
            continue;
        }
        for (const RecordingSegment& segment : stack->segments) {
            if (Dictation* d = dictationByStem(segment.recording.id)) {
                scope.push_back({d->index, destination == RecordingDestination::inbox ? QStringLiteral("in an Inbox stack")
                                                                                      : QStringLiteral("in an insert stack")});
            }
        }
    }
    RealtimeDictationOrchestrator& orchestrator = p.parts->realtime.orchestrator();
    const auto active = orchestrator.activeDictationContext();
    if (active && orchestrator.hasActiveDictationTask() && p.model->currentDictationJobID() == active->jobID) {
        if (Dictation* d = dictationByStem(active->recordingID)) {
            scope.push_back({d->index, QStringLiteral("finishing its realtime pass")});
        }
    }
    return scope;
}

void World::markCancelScope()
{
    observeDeliveries();
    const auto scope = cancelScope();
    for (Dictation& d : m_dictations) {
        bool partial = false;
        const bool inScope = std::any_of(scope.begin(), scope.end(), [&](const auto& entry) { return entry.first == d.index; });
        if (d.transcribed && !inScope && !d.cancelled && d.process == m_process->number && deliveriesOf(d, &partial) == 0) {
            d.waitedThroughCancel = true;
        }
    }
    for (const auto& [index, doing] : scope) {
        Dictation& d = m_dictations[index];
        if (!d.cancelled) {
            d.cancelled = true;
            // An undone deletion gave its files back; the cancel now takes them.
            d.undoRequested = false;
            // What was delivered up to this moment came before the cancel.
            d.cancelledAt = now() + 1;
            d.cancelledWhile = doing;
        }
    }
}

void World::crash()
{
    observe();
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
    }
    for (const QString& sub : {QStringLiteral("Recordings"), QStringLiteral("Transcripts"), QStringLiteral("Inbox"),
                               QStringLiteral("PendingDeletes")}) {
        QDir().mkpath(QDir(to).filePath(sub));
    }
    for (Dictation& d : m_dictations) {
        if (d.process == m_process->number && !d.duration) {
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
    // A pending History deletion is finished by the next start: the user's deletion stands.
    startProcess();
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

std::optional<int> World::dictationOfCapture()
{
    for (ToneRecorderCore* core : m_process->recorders.cores()) {
        if (const Dictation* d = core->isCapturing() ? dictationByFile(QFileInfo(core->currentPath()).fileName()) : nullptr) {
            return d->index;
        }
    }
    return std::nullopt;
}

void World::fileCreated(const QString& path, bool streaming)
{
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
    m_dictations.push_back(d);
}

void World::captureStopped(const QString& path, double seconds)
{
    activity();
    if (Dictation* d = dictationByFile(QFileInfo(path).fileName())) {
        d->duration = seconds;
        d->settingsAtStop = m_settings;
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
    const auto index = dictationOfCapture();
    script.words = wordsOfCapture(index);
    script.minimumSeconds = kWordsNeedSeconds;
    script.bytesPerSecond = RealtimeDictationOrchestrator::sampleRate(kind) * 2;
    script.clockAlive = process.alive;
    auto session = std::make_shared<ScriptedRealtimeSession>(process.clock, script);
    const bool trusted = script.outcome != ScriptedRealtimeSession::Outcome::dropsAudio;
    session->onEnded = [this, index, trusted](bool withFinal) {
        activity();
        if (index && withFinal && trusted) {
            m_dictations[*index].transcribed = true;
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
    const auto index = dictationOfCapture();
    pass.words = wordsOfCapture(index);
    pass.minimumSeconds = kWordsNeedSeconds;
    pass.bytesPerSecond = RealtimeDictationOrchestrator::sampleRate(kind) * 2;
    // What the provider said, not what the session made of it.
    pass.onFinalSent = [this, index](bool withWords) {
        activity();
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
    const TextContent content = TextContent::of(record.text);
    const auto previous = m_recordTexts.constFind(record.recordingID);
    if (previous != m_recordTexts.cend() && previous->lostIn(content)) {
        const Dictation* d = dictationByStem(record.recordingID);
        violate(QStringLiteral("text-shrank"),
                QStringLiteral("the transcript record of %1 went from %2 to %3%4")
                    .arg(d ? describeDictation(*d) : record.recordingID, previous->describe(), content.describe(),
                         content.words.isEmpty() || content.words.contains(previous->words)
                             ? QString()
                             : QStringLiteral(" of another dictation")));
    }
    m_recordTexts[record.recordingID] = content;
}

void World::inboxItemWritten(const InboxItem& item)
{
    const TextContent content = TextContent::of(item.transcriptText.value_or(QString()));
    const auto previous = m_itemTexts.constFind(item.id);
    if (previous != m_itemTexts.cend() && previous->lostIn(content)) {
        violate(QStringLiteral("text-shrank"), QStringLiteral("an Inbox item went from %1 to %2 (now %3)")
                                                   .arg(previous->describe(), content.describe(),
                                                        itemStatusName(item.transcriptStatus)));
    }
    m_itemTexts[item.id] = content;
    m_itemRecordings[item.id] = item.recordingIDs;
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

void World::statusChanged()
{
    const DictationStatus status = m_process->model->dictationStatus();
    if (status.kind() == DictationStatus::Kind::copiedToClipboard) {
        m_copyNoticeShown = true;
    }
    // "Couldn't save to Inbox.": the words of the Inbox stack went to its records and recordings.
    if (status.kind() == DictationStatus::Kind::error && status.text() == RecordingStackCoordinator::kInboxSaveFailedMessage) {
        for (Dictation& d : m_dictations) {
            if (d.inInboxStack) {
                d.inboxWriteFailed = true;
            }
        }
    }
    observeRest();
}

// ---------------------------------------------------------------------------------------------
// Observation

void World::observe()
{
    if (!m_process || !m_process->model) {
        return;
    }
    m_lastObserved = now();
    if (m_process->parts) {
        if (const auto& stack = m_process->parts->composition.stacks().currentStack(RecordingDestination::inbox)) {
            for (const RecordingSegment& segment : stack->segments) {
                if (Dictation* d = dictationByStem(segment.recording.id)) {
                    d->inInboxStack = true;
                }
            }
        }
    }
    observeDeliveries();
    observeFiles();
    observeRest();
}

void World::observeRest()
{
    if (!m_process || !m_process->model) {
        return;
    }
    const DictationStatus status = m_process->model->dictationStatus();
    const bool visible = m_process->overlay->visible;
    const bool atRest = isQuiet(status) && !visible;
    if (atRest && !m_atRest) {
        m_restSince = now();
    }
    if (!atRest) {
        m_unrest = visible ? QStringLiteral("%1 with the overlay shown").arg(statusName(status)) : statusName(status);
    }
    m_atRest = atRest;
}

void World::observeDeliveries()
{
    const qint64 at = now();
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
            }
        }
        m_seenTyped = typed;
    }
    const bool copied = m_seenClipboard < textClipboard.writes.size();
    for (; m_seenClipboard < textClipboard.writes.size(); ++m_seenClipboard) {
        for (const auto& [dictation, words] : wordsIn(textClipboard.writes.at(m_seenClipboard))) {
            m_deliveries.push_back(Delivery{dictation, at, words});
        }
    }
    // The notice is set right after the copy.
    if (copied && !m_copyNoticeShown) {
        violate(QStringLiteral("outcome"), QStringLiteral("a text was copied to the clipboard without the notice"));
    }
    if (copied) {
        m_copyNoticeShown = false;
    }
}

// The files of a dictation that exist now, relative to the data folder.
QSet<QString> World::filesOf(const Dictation& d) const
{
    QSet<QString> files;
    for (const Dictation& later : m_dictations) {
        if (later.index > d.index && later.fileName == d.fileName) {
            return files; // the name now belongs to a newer recording
        }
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
// failed or heard nothing keeps its audio whatever the setting, to be transcribed again.
bool World::retentionMayRemoveAudio(const Dictation& d) const
{
    if (m_schedule.config.keepRecordings) {
        return false;
    }
    if (!hasWords(d)) {
        // Hesitations are a text too, unless they are taken out.
        return d.voice == Voice::fillers && durationOf(d) >= kWordsNeedSeconds && !m_schedule.config.removeFillers;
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
            if (d->cancelled || d->userDeleted || !d->reachedRecording) {
                continue;
            }
            if (folder == QLatin1String("Recordings") && !d->streaming && durationOf(*d) < kTooShortSeconds) {
                continue;
            }
            if (folder == QLatin1String("Recordings") && retentionMayRemoveAudio(*d)) {
                continue;
            }
            violate(QStringLiteral("file-vanished"),
                    QStringLiteral("%1 disappeared at %2 s: %3 was neither cancelled nor deleted by the user")
                        .arg(gone)
                        .arg(double(now()) / 1000.0, 0, 'f', 3)
                        .arg(describeDictation(*d)));
        }
    }
    m_lastFiles = files;
}

// ---------------------------------------------------------------------------------------------
// The end

void World::finishSchedule()
{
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
                if (files.contains(file) || (file.startsWith(QLatin1String("Recordings/")) && retentionMayRemoveAudio(d))) {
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
            if (deliveriesOf(d, &partial) == 0 && !files.isEmpty() && !d.cutByCrash && !d.undoRequested) {
                QStringList list = files.values();
                list.sort();
                violate(QStringLiteral("cancelled-left-file"), QStringLiteral("%1 was cancelled while %2 but left %3")
                                                                   .arg(name, d.cancelledWhile, list.join(QStringLiteral(", "))));
            }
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
        const bool inInbox = item && item->transcriptStatus == InboxItem::TranscriptStatus::completed
            && std::all_of(words.begin(), words.end(),
                           [&](const QString& w) { return item->transcriptText.value_or(QString()).contains(w); });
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
            continue;
        }
        // The provider gave the words: nothing but a crash, or an Inbox item that could not be
        // written (the user is told), keeps them from the user.
        if (d.transcribed && d.process == m_process->number && !d.inboxWriteFailed) {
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
