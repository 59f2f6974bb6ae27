#pragma once

// Fakes for the recording control and the dictation output. Recorders run on a ManualClock and
// write real WAV files of silence into a folder of the test; the host keeps every published
// value in public fields and logs the calls whose order matters.

#include "dictation/RealtimeDictationSeam.h"
#include "dictation/RecordingHistoryPort.h"
#include "dictation/RecordingHost.h"
#include "dictation/RecordingRecorders.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velka::test {

// When the first buffer reaches a fake recorder after its start.
struct FakeInput {
    enum class Kind { immediate, after, never };
    Kind kind = Kind::immediate;
    std::chrono::milliseconds delay{0};

    static FakeInput immediate() { return {}; }
    static FakeInput after(std::chrono::milliseconds delay) { return {Kind::after, delay}; }
    static FakeInput never() { return {Kind::never, {}}; }
};

// One recorder: a start that can fail, input that arrives when the test says, and a stop that
// writes a WAV file as long as the capture ran (or `nextDuration`).
class FakeRecorderCore {
public:
    FakeRecorderCore(ManualClock& clock, QString folder, QString name, double sampleRate);

    void doStart(const std::optional<AudioInputDevice>& device);
    QCoro::Task<std::optional<RecorderBase::FinishedRecording>> doStop();
    QCoro::Task<bool> doWait(double timeout, double pollInterval, CancelToken cancel);
    RecordingRecorder::Subscription doObserve(std::function<void(double)> level,
                                              std::function<void(const AudioPipelineError&)> error);

    void emitLevel(double level);
    void emitError(const AudioPipelineError& error);

    ManualClock& clock;
    QString folder;
    QString name;
    double rate;
    bool recording = false;
    int startCount = 0;
    int stopCount = 0;
    // Start errors still to throw, one per start.
    int failingStarts = 0;
    QString startError = QStringLiteral("Audio input is not available. Please check your microphone permissions and device.");
    FakeInput input;
    std::optional<double> nextDuration;
    // Whether stop writes a file (false: the capture produced nothing).
    bool producesFile = true;
    // How long a stop takes to close the file, as a real capture's stop does.
    std::chrono::milliseconds stopLatency{0};
    std::optional<AudioInputDevice> lastDevice;
    std::optional<TelemetryContext> lastTelemetryContext;
    std::chrono::milliseconds startedAt{0};
    QStringList writtenFiles;
    AudioCapturePipeline::DiagnosticsSnapshot diagnostics;

private:
    struct Observer {
        std::function<void(double)> level;
        std::function<void(const AudioPipelineError&)> error;
    };
    std::shared_ptr<std::map<int, Observer>> m_observers = std::make_shared<std::map<int, Observer>>();
    int m_nextObserver = 0;
    int m_fileCounter = 0;
};

class FakeFileRecorder final : public RecordingFileRecorder {
public:
    FakeFileRecorder(ManualClock& clock, QString folder) : core(clock, std::move(folder), QStringLiteral("file"), 16000) {}
    double sampleRate() const override { return core.rate; }
    QCoro::Task<std::optional<FinishedRecording>> stop() override { return core.doStop(); }
    QCoro::Task<bool> waitForInputActivity(double timeout, double poll, CancelToken cancel) override
    {
        return core.doWait(timeout, poll, cancel);
    }
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override { return core.diagnostics; }
    Subscription observe(std::function<void(double)> level, std::function<void(const AudioPipelineError&)> error) override
    {
        return core.doObserve(std::move(level), std::move(error));
    }
    void start(const std::optional<AudioInputDevice>& device) override { core.doStart(device); }

    FakeRecorderCore core;
};

class FakeStreamingRecorder final : public RecordingStreamingRecorder {
public:
    FakeStreamingRecorder(ManualClock& clock, QString folder, QString name, double rate)
        : core(clock, std::move(folder), std::move(name), rate)
    {
    }
    double sampleRate() const override { return core.rate; }
    QCoro::Task<std::optional<FinishedRecording>> stop() override { return core.doStop(); }
    QCoro::Task<bool> waitForInputActivity(double timeout, double poll, CancelToken cancel) override
    {
        return core.doWait(timeout, poll, cancel);
    }
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override { return core.diagnostics; }
    Subscription observe(std::function<void(double)> level, std::function<void(const AudioPipelineError&)> error) override
    {
        return core.doObserve(std::move(level), std::move(error));
    }
    std::shared_ptr<AudioChunkStream> start(const std::optional<AudioInputDevice>& device,
                                            std::optional<TelemetryContext> context) override;

    FakeRecorderCore core;
};

// The five recorders, writing into `folder`.
struct FakeRecorderSet {
    FakeRecorderSet(ManualClock& clock, const QString& folder);

    FakeFileRecorder file;
    FakeStreamingRecorder openAI;
    FakeStreamingRecorder mistral;
    FakeStreamingRecorder elevenLabs;
    FakeStreamingRecorder azureSpeech;
    RecordingRecorders recorders;

    FakeRecorderCore& streaming(StreamingRecorderKind kind);
    int totalStops() const;
};

class FakeRealtimeSeam final : public RealtimeDictationSeam {
public:
    std::map<StreamingRecorderKind, bool> shouldUse;
    std::map<StreamingRecorderKind, RealtimeDictationContextInfo> contexts;
    // "start:<kind>", "cancel:<kind>:<result>", "supervisor:<kind>", "finish:<kind>", "finishInbox:<kind>",
    // "cancelActiveTask"; cancels of providers without a context are not logged.
    QStringList calls;
    bool activeTask = false;
    std::optional<DictationTaskContext> activeContext;
    // The model's current job: as in the orchestration, only the current dictation's finish is
    // cancelled.
    std::function<std::optional<QUuid>()> currentJobID;
    // Starting keeps a context, as the orchestration does.
    bool startKeepsContext = true;

    bool shouldUseRealtimeForDictation(StreamingRecorderKind kind) const override;
    std::optional<RealtimeDictationContextInfo> realtimeContext(StreamingRecorderKind kind) const override;
    void cancelSupervisorTask(StreamingRecorderKind kind) override;
    void startRealtimeDictation(StreamingRecorderKind kind, std::shared_ptr<AudioChunkStream> stream, QUuid jobID,
                                qint64 generation) override;
    void finishRealtimeDictation(StreamingRecorderKind kind, const Recording& recording, qint64 generation,
                                 QUuid jobID) override;
    void finishRealtimeInboxDictation(StreamingRecorderKind kind, const Recording& recording, qint64 generation,
                                      QUuid jobID) override;
    void cancelRealtimeDictation(StreamingRecorderKind kind, const TelemetryStatus& status, const QString& result,
                                 const TelemetryAttributes& attributes) override;
    bool hasActiveDictationTask() const override { return activeTask; }
    void cancelActiveDictationTask() override;
    std::optional<DictationTaskContext> activeDictationContext() const override { return activeContext; }
    void clearActiveDictationContext() override { activeContext.reset(); }

    static QString kindName(StreamingRecorderKind kind);
};

class FakeHistoryPort final : public RecordingHistoryPort {
public:
    struct Retention {
        QString recordingID;
        QUrl audioURL;
        bool keepRecordings;
        bool keepTranscripts;
    };

    std::map<QString, TranscriptRecord> savedRecords; // by recording id
    QList<TranscriptRecord> appliedRecords;
    QStringList deletedRecords;
    QList<Retention> retentions;
    std::map<QString, InboxItem> items;
    QStringList deletedItems;
    QStringList statusUpdates; // "<id>:<status>"
    bool failRecordWrites = false;
    bool failInboxSaves = false;
    // Called on each record write (e.g. to check when it happens).
    std::function<void()> onRecordWrite;

    void saveTranscriptRecord(const TranscriptRecord& record, const QUrl& audioURL) override;
    void deleteTranscriptRecord(const QString& recordingID) override;
    void removeRecordingFile(const QUrl& audioURL) override;
    void applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID) override;
    void applyRecordingRetention(const QString& recordingID, const QUrl& audioURL, bool keepRecordings,
                                 bool keepTranscripts, const std::optional<TelemetryContext>& context) override;
    bool saveInboxItem(const InboxItem& item) override;
    void addRecordingToInboxItem(const QString& itemID, const QString& recordingID) override;
    bool updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status) override;
    bool updateInboxItemTranscript(const QString& itemID, const QString& text, InboxItem::TranscriptStatus status) override;
    void deleteInboxItemIfExists(const QString& itemID) override;
};

// The application model as the coordinators see it. Every field is public; `calls` logs the
// side effects whose order a test checks.
class FakeRecordingHost final : public RecordingHost {
public:
    explicit FakeRecordingHost(ManualClock& clock);

    // state
    RecordingState state = RecordingState::idle;
    QList<RecordingState> stateHistory;
    bool recordingFlag = false;
    PermissionState microphone = PermissionState::authorized;
    PermissionState accessibility = PermissionState::authorized;
    int accessRequests = 0;
    std::optional<QUuid> jobID;
    qint64 generation = 0;
    DictationStatus status;
    QList<DictationStatus> statusHistory;
    bool overlayVisible = false;
    std::optional<QString> hint;
    QList<std::pair<QString, std::chrono::milliseconds>> transientInfos;
    double audioLevel = 0;
    RecordingLimitState limitState;
    std::optional<double> holdProgress;
    QList<std::optional<double>> holdHistory;
    int stackedCount = 0;
    std::optional<QDateTime> lastDeviceChange;
    std::optional<QDateTime> startedAt;
    RecordingDestination destination = RecordingDestination::insert;
    RealtimeDictationState realtimeState = RealtimeDictationState::idle;
    QList<Recording> recordings;
    std::optional<Recording> lastRecording;
    std::optional<InsertionTargetApp> lastTarget;
    TextInsertionProfiles profiles;
    QList<TextInsertionProfiles> savedProfiles;
    bool failProfileSaves = false;
    QStringList calls;
    // Runs when the stacked count is published (at the turn after a stack changed).
    std::function<void(int)> onStackedCount;

    // settings
    bool localOnly = false;
    TranscriptionMode mode = TranscriptionMode::openAI;
    LocalTranscriptionEngine engineKind = LocalTranscriptionEngine::whisperKit;
    bool localModelInstalled = true;
    std::shared_ptr<TranscriptionEngine> engine;
    QString modelId = QStringLiteral("gpt-4o-mini-transcribe");
    // Limits of a cloud mode's selected model, and of listed model ids.
    std::map<TranscriptionMode, TranscriptionModelLimits> selectedLimits;
    std::map<QString, TranscriptionModelLimits> listedLimits;
    MicrophoneSelectionMode selectionMode = MicrophoneSelectionMode::systemDefault;
    QString selectionUID;
    bool autoStop = false;
    double autoStopSeconds = 3.0;
    HotkeyMode hotkeyMode = HotkeyMode::holdToTalk;
    AITextTransform transform = AITextTransform::none;
    AITextTransformModelOption transformModel = AITextTransformModelOption::gpt4oMini;
    QString customInstruction;
    std::optional<QString> languageCode;
    TextProcessingSettings processing;
    bool keepRecordingsSetting = true;
    bool keepTranscriptsSetting = true;
    bool openAIKey = true;
    std::optional<QString> prompt;

    RecordingState recordingState() const override { return state; }
    void setRecordingState(RecordingState s) override;
    bool isRecording() const override { return recordingFlag; }
    void setIsRecording(bool value) override { recordingFlag = value; }
    void releaseHotkeyPressState() override { calls << QStringLiteral("releasePress"); }
    void tryPerformHotkeyRestartIfSafe() override { calls << QStringLiteral("tryRestart"); }
    void resetHotkeyToggleState() override { calls << QStringLiteral("resetToggle"); }
    PermissionState microphonePermission() const override { return microphone; }
    PermissionState accessibilityPermission() const override { return accessibility; }
    void refreshPermissions() override {}
    QCoro::Task<void> requestMicrophoneAccess() override;
    std::optional<QUuid> currentDictationJobID() const override { return jobID; }
    void setCurrentDictationJobID(std::optional<QUuid> id) override { jobID = id; }
    qint64 dictationGeneration() const override { return generation; }
    void setDictationGeneration(qint64 g) override { generation = g; }
    DictationStatus dictationStatus() const override { return status; }
    void setDictationStatus(const DictationStatus& s) override;
    void showOverlay() override;
    void hideOverlay() override;
    void showRecordingHint(const QString& text, std::chrono::milliseconds) override { hint = text; }
    void clearRecordingHint() override { hint.reset(); }
    void showTransientInfo(const QString& text, DictationToastKind, std::chrono::milliseconds duration) override
    {
        transientInfos.append({text, duration});
    }
    void setAudioLevel(double level) override { audioLevel = level; }
    RecordingLimitState recordingLimitState() const override { return limitState; }
    void setRecordingLimitState(const RecordingLimitState& s) override { limitState = s; }
    void setCancelHoldProgress(std::optional<double> p) override
    {
        holdProgress = p;
        holdHistory.append(p);
    }
    std::optional<double> cancelHoldProgress() const override { return holdProgress; }
    int stackedRecordingCount() const override { return stackedCount; }
    void setStackedRecordingCount(int c) override
    {
        stackedCount = c;
        if (onStackedCount) {
            onStackedCount(c);
        }
    }
    std::optional<QDateTime> lastInputDeviceChangeAt() const override { return lastDeviceChange; }
    void setLastInputDeviceChangeAt(std::optional<QDateTime> at) override { lastDeviceChange = at; }
    std::optional<QDateTime> recordingStartedAt() const override { return startedAt; }
    void setRecordingStartedAt(std::optional<QDateTime> at) override { startedAt = at; }
    RecordingDestination recordingDestination() const override { return destination; }
    void setRecordingDestination(RecordingDestination d) override { destination = d; }
    void resetRealtimeLiveState() override { calls << QStringLiteral("resetRealtimeLive"); }
    void setRealtimeDictationState(RealtimeDictationState s) override { realtimeState = s; }
    void addRecording(const Recording& recording) override;
    void removeRecording(const QString& recordingID) override;
    TranscriptionConfigResolver::Context transcriptionConfigContext() const override;
    bool isSelectedLocalModelInstalled() const override { return localModelInstalled; }
    MicrophoneSelectionMode microphoneSelectionMode() const override { return selectionMode; }
    QString microphoneSelectionDeviceUID() const override { return selectionUID; }
    bool autoStopOnSilence() const override { return autoStop; }
    double autoStopSilenceSeconds() const override { return autoStopSeconds; }
    HotkeyMode effectiveHotkeyMode() const override { return hotkeyMode; }
    bool localOnlyMode() const override { return localOnly; }
    LocalTranscriptionEngine localEngine() const override { return engineKind; }
    AITextTransform aiTransform() const override { return transform; }
    AITextTransform effectiveAITransform() const override { return localOnly ? AITextTransform::none : transform; }
    AITextTransformModelOption aiTransformModel() const override { return transformModel; }
    QString aiTransformCustomInstruction() const override { return customInstruction; }
    std::optional<QString> activeLanguageCode() const override { return languageCode; }
    TextProcessingSettings textProcessing() const override { return processing; }
    bool keepRecordings() const override { return keepRecordingsSetting; }
    bool keepTranscripts() const override { return keepTranscriptsSetting; }
    bool hasAPIKey(TranscriptionMode m) const override { return m != TranscriptionMode::openAI || openAIKey; }
    std::optional<QString> transcriptionPrompt(TranscriptionMode m) const override
    {
        return m == TranscriptionMode::openAI ? prompt : std::nullopt;
    }
    void setLastInsertionTargetApp(const InsertionTargetApp& app) override { lastTarget = app; }
    TextInsertionProfiles appInsertionProfiles() const override { return profiles; }
    void setAppInsertionProfiles(const TextInsertionProfiles& p) override { profiles = p; }
    void saveInsertionProfiles(const TextInsertionProfiles& p) override;

private:
    ManualClock& m_clock;
};

// Answers each audio file with a text of its own (its stem when none is set), after an
// optional delay on the manual clock, or fails with the scripted errors first. Every answer is a
// fresh value, so the engine can be asked any number of times.
class ScriptedTranscriptionEngine final : public TranscriptionEngine {
public:
    explicit ScriptedTranscriptionEngine(ManualClock& clock) : m_clock(clock) {}
    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Scripted"); }
    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override;

    QStringList calls;   // the stems asked for
    QStringList prompts; // the prompt of each call ("" without one)
    QMap<QString, QString> texts;
    std::optional<QString> defaultText;
    QStringList errors;
    std::chrono::milliseconds delay{0};

private:
    ManualClock& m_clock;
};

// Passes the transcript through unchanged (no hints, the user's prompt only).
class PassThroughPostProcessing final : public TranscriptPostProcessing {
public:
    QStringList vocabularyHints(const QList<VocabularyEntry>&, int) const override { return {}; }
    std::optional<QString> combinedPrompt(const std::optional<QString>& prompt, const QStringList&) const override
    {
        return prompt;
    }
    QString process(const QString& text, const TextProcessingSettings&, const std::optional<QString>&) const override
    {
        return text;
    }
};

} // namespace velka::test
