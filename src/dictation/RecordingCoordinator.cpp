#include "dictation/RecordingCoordinator.h"

#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioInputDeviceObserver.h"
#include "core/TranscriptionEngine.h"
#include "core/runtime/Error.h"
#include "dictation/DictationStatusKinds.h"
#include "dictation/DurationLimit.h"
#include "dictation/RealtimeDictationSeam.h"
#include "dictation/RecordingArtifacts.h"
#include "dictation/RecordingHistoryPort.h"
#include "dictation/RecordingLogging.h"
#include "dictation/RecordingStackCoordinator.h"
#include "telemetry/OperationalEventStore.h"

#include <QFileInfo>

#include <cmath>

namespace velka {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString selectionModeName(MicrophoneSelectionMode mode)
{
    switch (mode) {
    case MicrophoneSelectionMode::systemDefault:
        return QStringLiteral("systemDefault");
    case MicrophoneSelectionMode::preferBuiltIn:
        return QStringLiteral("preferBuiltIn");
    case MicrophoneSelectionMode::specificDevice:
        return QStringLiteral("specificDevice");
    }
    return {};
}

std::optional<AudioInputDevice> defaultDevice(const AudioInputDeviceSnapshot& snapshot)
{
    if (!snapshot.defaultDeviceUID) {
        return std::nullopt;
    }
    for (const AudioInputDevice& device : snapshot.devices) {
        if (device.id == *snapshot.defaultDeviceUID) {
            return device;
        }
    }
    return std::nullopt;
}

// The plain form of an error for the log: its type and its message.
QString plainDescription(const std::exception_ptr& error)
{
    return QStringLiteral("%1(%2)").arg(errorTypeName(error), errorMessage(error));
}

const QString kRealtimeFinished = QStringLiteral("realtime_finished");

} // namespace

RecordingCoordinator::RecordingCoordinator(RecordingHost& host, const RecordingServices& services,
                                           DictationOutput& output, RecordingStackCoordinator& stacks, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_services(services)
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_output(output)
    , m_stacks(stacks)
    , m_realtime(services.realtime)
{
    if (!m_realtime) {
        m_nullRealtime = std::make_unique<NullRealtimeDictationSeam>();
        m_realtime = m_nullRealtime.get();
    }
    m_recordingState = m_host.recordingState();
    applyRecordingState(m_recordingState, false, std::nullopt, std::nullopt);
    bindAudioLevelToFileRecorder();
}

RecordingCoordinator::~RecordingCoordinator()
{
    *m_alive = false;
    m_startTask.cancel();
    m_limitTimer.cancel();
    m_limitStopTimer.cancel();
    m_holdTimer.cancel();
}

// ---------------------------------------------------------------------------------------------
// State machine

bool RecordingCoordinator::transition(RecordingEvent event, const QString& context)
{
    const RecordingState current = m_recordingState;
    if (const auto next = RecordingStateMachine::nextState(current, event)) {
        m_recordingState = *next;
        applyRecordingState(*next, true, current, event);
        return true;
    }
    if (recoverToIdleOnTerminalEvent(event, context)) {
        return true;
    }
    qCCritical(lcRecordingModel).noquote() << QStringLiteral("[Recording] invalid transition from %1 via %2 (%3)")
                                                  .arg(rawValue(current), RecordingStateMachine::eventName(event), context);
    return false;
}

bool RecordingCoordinator::recoverToIdleOnTerminalEvent(RecordingEvent event, const QString& context)
{
    if (!RecordingStateMachine::isTerminal(event)) {
        return false;
    }
    if (m_recordingState == RecordingState::idle) {
        return true;
    }
    const RecordingState previous = m_recordingState;
    m_recordingState = RecordingState::idle;
    applyRecordingState(RecordingState::idle, true, previous, event);
    qCCritical(lcRecordingModel).noquote() << QStringLiteral("[Recording] forced recovery %1 -> idle via %2 (%3)")
                                                  .arg(rawValue(previous), RecordingStateMachine::eventName(event), context);
    return true;
}

void RecordingCoordinator::applyRecordingState(RecordingState state, bool logTransition,
                                               std::optional<RecordingState> previous,
                                               std::optional<RecordingEvent> event)
{
    if (m_host.recordingState() != state) {
        m_host.setRecordingState(state);
    }
    m_host.setIsRecording(state == RecordingState::recording);
    if (state == RecordingState::idle) {
        m_dictationRecorder.reset();
        m_captureStartedAtUptime.reset();
        m_host.releaseHotkeyPressState();
        m_host.tryPerformHotkeyRestartIfSafe();
    }
    if (logTransition && previous && event) {
        qCDebug(lcRecordingModel).noquote() << QStringLiteral("[Recording] state %1 -> %2 via %3")
                                                   .arg(rawValue(*previous), rawValue(state),
                                                        RecordingStateMachine::eventName(*event));
    }
}

// ---------------------------------------------------------------------------------------------
// Recorders and diagnostics

RecordingCoordinator::RecorderChoice RecordingCoordinator::liveRecorderChoice() const
{
    for (StreamingRecorderKind kind : kStreamingRecorderKinds) {
        if (m_realtime->shouldUseRealtimeForDictation(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

RecordingCoordinator::RecorderChoice RecordingCoordinator::activeRecorderChoice() const
{
    return m_dictationRecorder ? *m_dictationRecorder : liveRecorderChoice();
}

RecordingRecorder& RecordingCoordinator::recorder(RecorderChoice choice) const
{
    if (choice) {
        return *m_services.recorders->streamingRecorder(*choice);
    }
    return *m_services.recorders->file;
}

QString RecordingCoordinator::activeRecorderLabel() const
{
    const RecorderChoice choice = activeRecorderChoice();
    if (!choice) {
        return QStringLiteral("file-recorder");
    }
    switch (*choice) {
    case StreamingRecorderKind::openAI:
        return QStringLiteral("openai-realtime");
    case StreamingRecorderKind::mistral:
        return QStringLiteral("mistral-realtime");
    case StreamingRecorderKind::elevenLabs:
        return QStringLiteral("elevenlabs-realtime");
    case StreamingRecorderKind::azureSpeech:
        return QStringLiteral("azure-speech-realtime");
    }
    return {};
}

double RecordingCoordinator::currentRecordingSampleRate() const
{
    return recorder(activeRecorderChoice()).sampleRate();
}

QString RecordingCoordinator::activeRecorderDiagnosticsSummary() const
{
    const AudioCapturePipeline::DiagnosticsSnapshot d = recorder(activeRecorderChoice()).diagnosticsSnapshot();
    const std::optional<double> firstBuffer = d.timeToFirstBuffer();
    return QStringLiteral("recorder=%1 requestedDevice=%2 activeDevice=%3 engineRunning=%4 buffers=%5 frames=%6 "
                          "firstBuffer=%7 captureRate=%8 routeChanges=%9 routeFailures=%10")
        .arg(activeRecorderLabel(), d.requestedInputDeviceDescription.value_or(QStringLiteral("default")),
             d.activeInputDeviceDescription.value_or(QStringLiteral("unknown")), boolText(d.isEngineRunning))
        .arg(d.bufferCount)
        .arg(d.framesWritten)
        .arg(firstBuffer ? QString::asprintf("%.3fs", *firstBuffer) : QStringLiteral("none"),
             d.captureSampleRate ? QString::asprintf("%.0f", *d.captureSampleRate) : QStringLiteral("n/a"))
        .arg(d.routeChangeCount)
        .arg(d.routeRecoveryFailureCount);
}

AudioInputDeviceSnapshot RecordingCoordinator::deviceSnapshot() const
{
    return m_services.deviceSnapshot ? m_services.deviceSnapshot() : AudioInputDeviceManager::snapshot();
}

bool RecordingCoordinator::lidClosed() const
{
    return m_services.lidClosed ? m_services.lidClosed() : ClamshellState::isClosed();
}

std::optional<AudioInputDevice> RecordingCoordinator::resolvedPreferredRecordingDevice(
    const std::optional<AudioInputDeviceSnapshot>& snapshot, std::optional<bool> clamshellClosed) const
{
    const AudioInputDeviceSnapshot snap = snapshot ? *snapshot : deviceSnapshot();
    const bool closed = clamshellClosed ? *clamshellClosed : lidClosed();
    return AudioInputDeviceManager::preferredRecordingDevice(m_host.microphoneSelectionMode(),
                                                             m_host.microphoneSelectionDeviceUID(), snap, closed);
}

QString RecordingCoordinator::currentMicrophoneContextDescription() const
{
    const AudioInputDeviceSnapshot snapshot = deviceSnapshot();
    const auto defaultDev = defaultDevice(snapshot);
    const bool closed = lidClosed();
    const auto resolved = resolvedPreferredRecordingDevice(snapshot, closed);
    const QString uid = m_host.microphoneSelectionDeviceUID();
    QString selected = QStringLiteral("auto");
    if (!uid.isEmpty()) {
        selected = QStringLiteral("missing:") + uid;
        for (const AudioInputDevice& device : snapshot.devices) {
            if (device.id == uid) {
                selected = device.description();
                break;
            }
        }
    }
    return QStringLiteral("permission=%1 selection=%2 selected=%3 resolved=%4 default=%5 devices=%6 "
                          "clamshellClosed=%7 recorder=%8")
        .arg(rawValue(m_host.microphonePermission()), selectionModeName(m_host.microphoneSelectionMode()), selected,
             resolved ? resolved->description() : QStringLiteral("default"),
             defaultDev ? defaultDev->description() : QStringLiteral("none"))
        .arg(snapshot.devices.size())
        .arg(boolText(closed), activeRecorderLabel());
}

double RecordingCoordinator::currentMicrophoneStartupTimeout() const
{
    if (const auto last = m_host.lastInputDeviceChangeAt()) {
        const double since = static_cast<double>(last->msecsTo(m_clock.now())) / 1000.0;
        if (since < kRecentRouteChangeWindow) {
            return kMicrophoneStartupTimeoutAfterRouteChange;
        }
    }
    return kMicrophoneStartupTimeout;
}

void RecordingCoordinator::prepareMicrophoneForRecording()
{
    const AudioInputDeviceSnapshot snapshot = deviceSnapshot();
    const auto defaultDev = defaultDevice(snapshot);
    const bool closed = lidClosed();
    const auto resolved = resolvedPreferredRecordingDevice(snapshot, closed);
    const MicrophoneSelectionMode mode = m_host.microphoneSelectionMode();
    qCDebug(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] preparing input (selection=%1, default=%2, resolved=%3, devices=%4, "
                          "clamshellClosed=%5)")
               .arg(selectionModeName(mode), defaultDev ? defaultDev->description() : QStringLiteral("none"),
                    resolved ? resolved->description() : QStringLiteral("default"))
               .arg(snapshot.devices.size())
               .arg(boolText(closed));
    // The resolved device is handed to the recorder when it starts; the desktop's default input
    // is never changed, so other applications keep theirs.
    switch (mode) {
    case MicrophoneSelectionMode::systemDefault:
        return;
    case MicrophoneSelectionMode::preferBuiltIn:
        if (closed && !resolved) {
            qCCritical(lcRecordingMicrophone) << "[Microphone] clamshell closed but no external fallback input was "
                                                 "available; recording will use the current default input";
            return;
        }
        if (!closed && (!resolved || !resolved->isBuiltIn)) {
            qCCritical(lcRecordingMicrophone) << "[Microphone] no built-in microphone found; keeping system default input";
            return;
        }
        break;
    case MicrophoneSelectionMode::specificDevice:
        if (m_host.microphoneSelectionDeviceUID().isEmpty()) {
            return;
        }
        if (!resolved) {
            qCCritical(lcRecordingMicrophone).noquote()
                << QStringLiteral("[Microphone] selected device missing: %1").arg(m_host.microphoneSelectionDeviceUID());
            return;
        }
        break;
    }
    qCDebug(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] recording from resolved input %1").arg(resolved->description());
}

void RecordingCoordinator::cancelAllRealtimeDictations()
{
    for (StreamingRecorderKind kind : kStreamingRecorderKinds) {
        m_realtime->cancelRealtimeDictation(kind, TelemetryStatus::cancelled(), kRealtimeFinished, {});
    }
}

void RecordingCoordinator::recordEvent(const OperationalEvent& event)
{
    if (m_services.recordOperationalEvent) {
        m_services.recordOperationalEvent(event);
    } else {
        OperationalEventStore::record(event);
    }
}

void RecordingCoordinator::playSound(const QString& name)
{
    if (m_services.playSystemSound) {
        m_services.playSystemSound(name);
    }
}

bool RecordingCoordinator::isLocalDictation() const
{
    const TranscriptionConfigResolver::Context context = m_host.transcriptionConfigContext();
    return context.localOnlyMode || context.transcriptionMode == TranscriptionMode::local;
}

// ---------------------------------------------------------------------------------------------
// Start

void RecordingCoordinator::startRecording()
{
    if (m_recordingState != RecordingState::idle) {
        return;
    }
    m_host.clearRecordingHint();
    m_host.refreshPermissions();
    qCDebug(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] start requested (%1)").arg(currentMicrophoneContextDescription());

    const PermissionState permission = m_host.microphonePermission();
    if (permission != PermissionState::authorized) {
        qCCritical(lcRecordingMicrophone).noquote()
            << QStringLiteral("[Microphone] start blocked by permission (%1)").arg(rawValue(permission));
        detach(m_host.requestMicrophoneAccess());
        refuseStart(kMicrophoneAccessMessage);
        return;
    }
    if (isLocalDictation() && !m_host.isSelectedLocalModelInstalled()) {
        refuseStart(kMissingModelMessage);
        return;
    }
    prepareMicrophoneForRecording();
    startRecordingWithRetry();
}

void RecordingCoordinator::refuseStart(const QString& message)
{
    const QUuid jobID = QUuid::createUuid();
    m_host.setCurrentDictationJobID(jobID);
    m_host.setDictationStatus(DictationStatus::error(message));
    m_host.showOverlay();
    m_output.hideOverlayAfter(jobID, std::chrono::milliseconds(2000), true);
    // The press that asked for this start must not stay "down": the next press starts again.
    m_host.resetHotkeyToggleState();
    m_host.releaseHotkeyPressState();
    m_host.tryPerformHotkeyRestartIfSafe();
}

void RecordingCoordinator::startRecordingWithRetry()
{
    if (!transition(RecordingEvent::startRequested, QStringLiteral("startRecordingWithRetry()"))) {
        return;
    }
    auto alive = m_alive;
    m_startTask.start([this, alive](CancelToken cancel) { return runStartTask(this, alive, cancel); });
}

QCoro::Task<void> RecordingCoordinator::runStartTask(RecordingCoordinator* self, std::shared_ptr<bool> alive,
                                                     CancelToken cancel)
{
    if (!*alive || cancel.isCancelled()) {
        co_return;
    }
    constexpr int attempts = kAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::exception_ptr failure;
        bool running = false;
        try {
            auto settle = self->waitForInputRouteToSettleIfNeeded(cancel);
            co_await settle;
            if (!*alive) {
                co_return;
            }
            qCDebug(lcRecordingMicrophone).noquote() << QStringLiteral("[Microphone] startup attempt %1/%2 (%3)")
                                                            .arg(attempt)
                                                            .arg(attempts)
                                                            .arg(self->currentMicrophoneContextDescription());
            auto once = self->startRecordingOnce(cancel);
            co_await once;
            running = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        if (running) {
            const auto lastChange = self->m_host.lastInputDeviceChangeAt();
            const bool recentChange =
                lastChange
                && static_cast<double>(lastChange->msecsTo(self->m_clock.now())) / 1000.0 < kNotableDeviceChangeWindow;
            const QString summary = self->activeRecorderDiagnosticsSummary();
            if (attempt >= 2 || recentChange) {
                qCInfo(lcRecordingMicrophone).noquote()
                    << QStringLiteral("[Microphone] startup ready on attempt %1 (%2)").arg(attempt).arg(summary);
                self->m_host.showRecordingHint(QStringLiteral("Microphone ready"), std::chrono::milliseconds(1200));
                self->m_host.setLastInputDeviceChangeAt(std::nullopt);
                self->recordEvent(OperationalEvent::make(OperationalEventKind::microphoneReady,
                                                         OperationalEventSeverity::info,
                                                         QStringLiteral("Microphone ready"), std::nullopt, summary,
                                                         self->m_clock));
            } else {
                qCDebug(lcRecordingMicrophone).noquote()
                    << QStringLiteral("[Microphone] startup ready on attempt %1 (%2)").arg(attempt).arg(summary);
            }
            co_return;
        }
        if (!failure || cancel.isCancelled() || isCancellation(failure)) {
            // A start given up by someone else (cancel) ends quietly: the cancel owns the outcome.
            co_return;
        }
        const QString message = errorMessage(failure);
        const QString summary = self->activeRecorderDiagnosticsSummary();
        qCCritical(lcRecordingMicrophone).noquote()
            << QStringLiteral("[Microphone] startup attempt %1 failed: %2 (%3)").arg(attempt).arg(message, summary);
        if (attempt == attempts) {
            self->handleStartRecordingFailure(failure);
            co_return;
        }
        const int delayIndex = std::min(attempt - 1, static_cast<int>(std::size(kRetryDelays)) - 1);
        const double delay = kRetryDelays[delayIndex];
        self->recordEvent(OperationalEvent::make(
            OperationalEventKind::microphoneRetry, OperationalEventSeverity::warning,
            QStringLiteral("Microphone retry %1/%2").arg(attempt + 1).arg(attempts), std::nullopt,
            message + QStringLiteral(" | ") + summary, self->m_clock));
        self->m_host.setDictationStatus(DictationStatus::starting(
            QStringLiteral("Microphone unavailable \u2014 retrying (%1/%2)\u2026").arg(attempt + 1).arg(attempts)));
        self->m_host.showOverlay();
        try {
            auto sleep = self->m_clock.sleep(fromSeconds(delay), cancel);
            co_await sleep;
        } catch (...) {
        }
        if (!*alive || cancel.isCancelled()) {
            co_return;
        }
    }
}

QCoro::Task<void> RecordingCoordinator::waitForInputRouteToSettleIfNeeded(CancelToken cancel)
{
    const auto last = m_host.lastInputDeviceChangeAt();
    if (!last) {
        co_return;
    }
    const double since = static_cast<double>(last->msecsTo(m_clock.now())) / 1000.0;
    if (since >= kRecentRouteChangeWindow) {
        co_return;
    }
    qCDebug(lcRecordingMicrophone).noquote() << QStringLiteral("[Microphone] waiting %1s for input route to settle")
                                                    .arg(QString::asprintf("%.2f", kMicrophoneRouteSettleDelay));
    auto sleep = m_clock.sleep(fromSeconds(kMicrophoneRouteSettleDelay), cancel);
    co_await sleep;
}

QCoro::Task<void> RecordingCoordinator::startRecordingOnce(CancelToken cancel)
{
    auto alive = m_alive;
    cancelAllRealtimeDictations();

    const RecorderChoice choice = liveRecorderChoice();
    m_dictationRecorder = choice;
    const qint64 generation = m_host.dictationGeneration() + 1;
    m_host.setDictationGeneration(generation);
    const QUuid jobID = QUuid::createUuid();
    m_host.setCurrentDictationJobID(jobID);
    const TelemetryContext context = TelemetryContext::forJob(jobID, generation);
    const std::optional<AudioInputDevice> device = resolvedPreferredRecordingDevice();

    if (choice) {
        m_host.resetRealtimeLiveState();
        m_host.setRealtimeDictationState(RealtimeDictationState::connecting);
        std::shared_ptr<AudioChunkStream> stream = m_services.recorders->streamingRecorder(*choice)->start(device, context);
        m_captureStartedAtUptime = uptime();
        bindAudioLevelToStreamingRecorder(*choice);
        m_realtime->startRealtimeDictation(*choice, std::move(stream), jobID, generation);
    } else {
        m_services.recorders->file->start(device);
        m_captureStartedAtUptime = uptime();
        bindAudioLevelToFileRecorder();
    }

    auto verify = verifyMicrophoneInputActivity(cancel);
    co_await verify;
    if (!*alive) {
        throw CancelledError();
    }
    if (!finalizeSuccessfulRecordingStart()) {
        throw CancelledError();
    }
}

QCoro::Task<void> RecordingCoordinator::verifyMicrophoneInputActivity(CancelToken cancel)
{
    auto alive = m_alive;
    const double timeout = currentMicrophoneStartupTimeout();
    RecordingRecorder& active = recorder(activeRecorderChoice());
    auto wait = active.waitForInputActivity(timeout, kInputPollInterval, cancel);
    const bool arrived = co_await wait;
    if (!*alive || cancel.isCancelled()) {
        throw CancelledError();
    }
    if (arrived) {
        qCDebug(lcRecordingMicrophone).noquote()
            << QStringLiteral("[Microphone] input activity verified (%1)").arg(activeRecorderDiagnosticsSummary());
        co_return;
    }
    const QString summary = activeRecorderDiagnosticsSummary();
    const QString context = currentMicrophoneContextDescription();
    recordEvent(OperationalEvent::make(OperationalEventKind::microphoneInputTimeout, OperationalEventSeverity::error,
                                       QStringLiteral("Microphone started without input activity"), std::nullopt,
                                       context + QStringLiteral(" | ") + summary, m_clock));
    qCCritical(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] no input activity observed within %1s (%2) (%3)")
               .arg(QString::asprintf("%.2f", timeout), context, summary);
    auto cleanup = cleanupFailedStartRecordingArtifacts();
    co_await cleanup;
    throw TranscriptionEngineError::engineUnavailable(kNoInputMessage);
}

QCoro::Task<void> RecordingCoordinator::cleanupFailedStartRecordingArtifacts()
{
    auto alive = m_alive;
    cancelAllRealtimeDictations();
    m_host.setRealtimeDictationState(RealtimeDictationState::idle);
    RecordingRecorders* recorders = m_services.recorders;
    for (StreamingRecorderKind kind : kStreamingRecorderKinds) {
        auto stop = recorders->streamingRecorder(kind)->stop();
        const auto finished = co_await stop;
        if (finished) {
            removeFileQuietly(finished->fileURL);
        }
    }
    auto stop = recorders->file->stop();
    const auto finished = co_await stop;
    if (finished) {
        removeFileQuietly(finished->fileURL);
    }
    Q_UNUSED(alive);
}

bool RecordingCoordinator::finalizeSuccessfulRecordingStart()
{
    m_host.setRecordingStartedAt(m_clock.now());
    if (!transition(RecordingEvent::startSucceeded, QStringLiteral("finalizeSuccessfulRecordingStart()"))) {
        // The dictation was given up while its input was checked; whoever did that owns the
        // outcome, and nothing may keep recording for it.
        m_host.setRecordingStartedAt(std::nullopt);
        if (m_recordingState == RecordingState::idle) {
            detach(cleanupFailedStartRecordingArtifacts());
        }
        return false;
    }
    m_host.setDictationStatus(DictationStatus::idle());
    m_host.showOverlay();
    startSilenceAutoStopTrackingIfNeeded();
    startRecordingLimitCheckIfNeeded();
    return true;
}

void RecordingCoordinator::handleStartRecordingFailure(const std::exception_ptr& error)
{
    const QString context = currentMicrophoneContextDescription();
    const QString summary = activeRecorderDiagnosticsSummary();
    const QString message = errorMessage(error);

    const QUuid jobID = QUuid::createUuid();
    m_host.setCurrentDictationJobID(jobID);
    m_host.setRecordingStartedAt(std::nullopt);
    transition(RecordingEvent::startFailed, QStringLiteral("handleStartRecordingFailure(_:)"));
    m_silence.switchOff();
    stopRecordingLimitCheck();
    m_host.setRealtimeDictationState(RealtimeDictationState::idle);
    m_host.clearRecordingHint();
    // A toggle listener still "on" would turn the next press into a stop of nothing.
    m_host.resetHotkeyToggleState();
    recordEvent(OperationalEvent::make(OperationalEventKind::microphoneFailure, OperationalEventSeverity::error,
                                       QStringLiteral("Microphone failed to start"), std::nullopt,
                                       message + QStringLiteral(" | ") + context + QStringLiteral(" | ") + summary,
                                       m_clock));
    m_host.setDictationStatus(DictationStatus::error(message));
    m_host.showOverlay();
    m_output.hideOverlayAfter(jobID, std::chrono::milliseconds(2000), true);
    qCCritical(lcRecordingModel).noquote() << QStringLiteral("[Audio] failed to start: %1").arg(plainDescription(error));
    qCCritical(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] failed to start: %1 (%2) (%3)").arg(plainDescription(error), context, summary);
}

// ---------------------------------------------------------------------------------------------
// Stop and hand-off

void RecordingCoordinator::toggleRecording()
{
    switch (m_recordingState) {
    case RecordingState::recording:
        stopRecording();
        return;
    case RecordingState::starting:
        cancelPendingStart(true);
        return;
    default:
        startRecording();
        return;
    }
}

void RecordingCoordinator::stopRecording()
{
    if (m_recordingState == RecordingState::starting) {
        cancelPendingStart(false);
        return;
    }
    if (m_recordingState != RecordingState::recording) {
        return;
    }
    transition(RecordingEvent::stopRequested, QStringLiteral("stopRecording()"));
    m_host.resetHotkeyToggleState();
    m_silence.switchOff();
    stopRecordingLimitCheck();
    const QDateTime startedAt = m_host.recordingStartedAt().value_or(m_clock.now());
    m_host.setRecordingStartedAt(std::nullopt);
    m_host.clearRecordingHint();
    auto alive = m_alive;
    m_stopTask.start(
        [this, alive, startedAt](CancelToken cancel) { return runFinishStop(this, alive, startedAt, cancel); });
}

Recording RecordingCoordinator::makeRecording(const RecordingRecorder::FinishedRecording& finished,
                                              const QDateTime& startedAt) const
{
    const QFileInfo info(finished.fileURL);
    Recording recording;
    recording.id = info.completeBaseName();
    recording.createdAt = startedAt;
    recording.filename = info.fileName();
    recording.audioURL = QUrl::fromLocalFile(finished.fileURL);
    recording.duration = finished.duration;
    return recording;
}

QCoro::Task<void> RecordingCoordinator::runFinishStop(RecordingCoordinator* self, std::shared_ptr<bool> alive,
                                                      QDateTime startedAt, CancelToken cancel)
{
    if (!*alive) {
        co_return;
    }
    const RecorderChoice choice = self->activeRecorderChoice();
    if (choice) {
        const StreamingRecorderKind kind = *choice;
        RecordingStreamingRecorder& streaming = *self->m_services.recorders->streamingRecorder(kind);
        const auto context = self->m_realtime->realtimeContext(kind);
        self->bindAudioLevelToFileRecorder();
        self->m_host.setRealtimeDictationState(RealtimeDictationState::idle);
        if (!context) {
            // The realtime session is gone but its recorder still captures: stop that recorder
            // and keep the capture by transcribing its file like any other recording.
            auto batch = self->finishBatchStop(streaming, startedAt, cancel);
            co_await batch;
            co_return;
        }
        self->m_realtime->cancelSupervisorTask(kind);
        const RecordingDestination destination = self->m_host.recordingDestination();
        self->m_host.setRecordingDestination(RecordingDestination::insert);
        auto stop = streaming.stop();
        const auto finished = co_await stop;
        if (!*alive) {
            co_return;
        }
        if (cancel.isCancelled()) {
            // Cancelled while stopping: the cancel ended the realtime pass and shows its notice.
            if (finished) {
                removeFileQuietly(finished->fileURL);
            }
        } else if (!finished) {
            self->m_realtime->cancelRealtimeDictation(kind, TelemetryStatus::cancelled(), kRealtimeFinished, {});
            self->m_host.hideOverlay();
        } else {
            const Recording recording = self->makeRecording(*finished, startedAt);
            self->m_host.addRecording(recording);
            if (destination == RecordingDestination::inbox) {
                self->m_realtime->finishRealtimeInboxDictation(kind, recording, context->generation, context->jobID);
            } else {
                self->m_realtime->finishRealtimeDictation(kind, recording, context->generation, context->jobID);
            }
        }
        self->transition(RecordingEvent::stopCompleted, QStringLiteral("finishStopRecording(startedAt:)"));
        co_return;
    }
    auto batch = self->finishBatchStop(*self->m_services.recorders->file, startedAt, cancel);
    co_await batch;
}

QCoro::Task<void> RecordingCoordinator::finishBatchStop(RecordingRecorder& source, QDateTime startedAt,
                                                        CancelToken cancel)
{
    auto alive = m_alive;
    auto stop = source.stop();
    const auto finished = co_await stop;
    if (!*alive) {
        co_return;
    }
    const std::optional<QUuid> jobID = m_host.currentDictationJobID();
    if (cancel.isCancelled()) {
        // Cancelled while stopping: the cancel shows its notice; the recording goes.
        if (finished) {
            removeFileQuietly(finished->fileURL);
        }
        m_host.setRecordingDestination(RecordingDestination::insert);
    } else if (!finished) {
        if (jobID) {
            annotateDictationJob(*jobID, QStringLiteral("velka.result"), QStringLiteral("capture_missing"));
        }
        m_host.setRecordingDestination(RecordingDestination::insert);
        m_host.hideOverlay();
    } else if (std::isfinite(finished->duration) && finished->duration < kMinimumTranscribableDuration) {
        discardShortRecording(finished->fileURL, finished->duration);
        if (jobID) {
            annotateDictationJob(*jobID, QStringLiteral("velka.result"), QStringLiteral("recording_too_short"));
        }
    } else {
        const Recording recording = makeRecording(*finished, startedAt);
        m_host.addRecording(recording);
        const RecordingDestination destination = m_host.recordingDestination();
        std::optional<TelemetryContext> context;
        if (jobID) {
            annotateDictationJob(*jobID, QStringLiteral("velka.destination"), rawValue(destination));
            context = TelemetryContext::forJob(*jobID, m_host.dictationGeneration());
        }
        m_host.setRecordingDestination(RecordingDestination::insert);
        const std::optional<SourceApp> sourceApp = m_output.currentSourceAppForTextTransform();
        m_host.setDictationStatus(DictationStatus::transcribing());
        m_host.showOverlay();
        if (destination == RecordingDestination::inbox) {
            m_stacks.enqueueToInbox(recording, sourceApp, context);
        } else {
            m_stacks.enqueueToInsert(recording, sourceApp, context);
        }
    }
    transition(RecordingEvent::stopCompleted, QStringLiteral("finishStopRecording(startedAt:)"));
}

void RecordingCoordinator::discardShortRecording(const QString& filePath, double duration)
{
    removeFileQuietly(filePath);
    m_host.setRecordingDestination(RecordingDestination::insert);
    m_host.setDictationStatus(DictationStatus::noSpeech());
    m_host.showOverlay();
    m_output.hideOverlayAfterSafe(std::chrono::milliseconds(1300), true);
    qCInfo(lcRecordingModel).noquote()
        << QStringLiteral("[Recording] discarded short capture (%1s)").arg(QString::asprintf("%f", duration));
}

// ---------------------------------------------------------------------------------------------
// Cancel

void RecordingCoordinator::showCanceled(QUuid jobID)
{
    m_host.setDictationStatus(DictationStatus::canceled());
    m_host.showOverlay();
    m_output.hideOverlayAfter(jobID, std::chrono::milliseconds(900), true);
}

void RecordingCoordinator::cancelCurrentDictation()
{
    // The user cancels what they are saying now: a recording starting or running goes alone,
    // and what was recorded before it and waits in a stack is delivered as usual.
    if (m_recordingState == RecordingState::starting) {
        cancelPendingStart(true);
        return;
    }
    if (m_host.isRecording()) {
        cancelRecording();
        return;
    }
    if (m_recordingState != RecordingState::stopping && !hasCancellableWork()) {
        return;
    }
    // Otherwise the cancel drops the recording being stopped, every stack not yet being committed
    // (stacked recordings are one dictation to the user) and the current dictation's realtime
    // finish. A stack being committed and an older realtime dictation still finishing are no
    // longer the user's current dictation: they finish, with their files.
    const auto activeContext = m_realtime->activeDictationContext();
    const std::optional<QUuid> current = m_host.currentDictationJobID();
    const bool finishIsCurrent = activeContext && current && activeContext->jobID == *current;
    m_stacks.cancelStacks();
    if (finishIsCurrent) {
        m_realtime->cancelActiveDictationTask();
        if (activeContext->inboxItemID && m_services.history) {
            m_services.history->deleteInboxItemIfExists(*activeContext->inboxItemID);
        }
        discardRecordingArtifacts(m_host, m_services.history, activeContext->recordingID, activeContext->audioURL);
        m_realtime->clearActiveDictationContext();
    }
    cancelAllRealtimeDictations();
    if (m_recordingState == RecordingState::stopping) {
        // The stop under way hands nothing on: it discards its recording.
        m_stopTask.token().cancel();
    }
    const QUuid jobID = QUuid::createUuid();
    m_host.setCurrentDictationJobID(jobID);
    if (current) {
        annotateDictationJob(*current, QStringLiteral("velka.result"), QStringLiteral("cancelled"));
    }
    showCanceled(jobID);
}

void RecordingCoordinator::cancelRecording()
{
    if (m_recordingState == RecordingState::starting) {
        cancelPendingStart(true);
        return;
    }
    if (m_recordingState != RecordingState::recording) {
        return;
    }
    transition(RecordingEvent::cancelRequested, QStringLiteral("cancelRecording()"));
    m_silence.switchOff();
    m_host.resetHotkeyToggleState();
    const std::optional<QUuid> ended = m_host.currentDictationJobID();
    const QUuid jobID = QUuid::createUuid();
    m_host.setCurrentDictationJobID(jobID);
    if (ended) {
        annotateDictationJob(*ended, QStringLiteral("velka.result"), QStringLiteral("recording_cancelled"));
    }
    m_host.setRecordingStartedAt(std::nullopt);
    m_host.clearRecordingHint();
    auto alive = m_alive;
    m_stopTask.start([this, alive, jobID](CancelToken) { return runFinishCancelRecording(this, alive, jobID); });
}

QCoro::Task<void> RecordingCoordinator::runFinishCancelRecording(RecordingCoordinator* self,
                                                                 std::shared_ptr<bool> alive, QUuid jobID)
{
    if (!*alive) {
        co_return;
    }
    const RecorderChoice choice = self->activeRecorderChoice();
    std::optional<RecordingRecorder::FinishedRecording> finished;
    if (choice) {
        self->bindAudioLevelToFileRecorder();
        self->m_realtime->cancelRealtimeDictation(*choice, TelemetryStatus::cancelled(), kRealtimeFinished, {});
        self->m_host.setRealtimeDictationState(RealtimeDictationState::idle);
        auto stop = self->m_services.recorders->streamingRecorder(*choice)->stop();
        finished = co_await stop;
    } else {
        auto stop = self->m_services.recorders->file->stop();
        finished = co_await stop;
    }
    if (!*alive) {
        co_return;
    }
    if (finished) {
        removeFileQuietly(finished->fileURL);
    }
    self->m_host.setRecordingDestination(RecordingDestination::insert);
    self->showCanceled(jobID);
    self->stopRecordingLimitCheck();
    self->transition(RecordingEvent::cancelCompleted, QStringLiteral("finishCancelRecording(jobID:)"));
}

void RecordingCoordinator::cancelPendingStart(bool showCanceledToast)
{
    if (m_recordingState != RecordingState::starting) {
        return;
    }
    transition(RecordingEvent::cancelRequested, QStringLiteral("cancelPendingStart(showCanceledToast:)"));
    m_startTask.cancel();
    cancelAllRealtimeDictations();
    auto alive = m_alive;
    m_stopTask.start([this, alive, showCanceledToast](CancelToken) {
        return runFinishCancelPendingStart(this, alive, showCanceledToast);
    });
}

QCoro::Task<void> RecordingCoordinator::runFinishCancelPendingStart(RecordingCoordinator* self,
                                                                    std::shared_ptr<bool> alive,
                                                                    bool showCanceledToast)
{
    if (!*alive) {
        co_return;
    }
    RecordingRecorders* recorders = self->m_services.recorders;
    for (StreamingRecorderKind kind : kStreamingRecorderKinds) {
        auto stop = recorders->streamingRecorder(kind)->stop();
        const auto finished = co_await stop;
        if (finished) {
            removeFileQuietly(finished->fileURL);
        }
    }
    {
        auto stop = recorders->file->stop();
        const auto finished = co_await stop;
        if (finished) {
            removeFileQuietly(finished->fileURL);
        }
    }
    if (!*alive) {
        co_return;
    }
    RecordingHost& host = self->m_host;
    host.setRecordingStartedAt(std::nullopt);
    host.resetHotkeyToggleState();
    self->m_silence.switchOff();
    self->stopRecordingLimitCheck();
    host.setRealtimeDictationState(RealtimeDictationState::idle);
    host.clearRecordingHint();
    if (showCanceledToast) {
        const QUuid jobID = QUuid::createUuid();
        host.setCurrentDictationJobID(jobID);
        self->showCanceled(jobID);
    } else {
        host.setDictationStatus(DictationStatus::idle());
        host.hideOverlay();
    }
    self->transition(RecordingEvent::cancelCompleted, QStringLiteral("finishCancelPendingStart(showCanceledToast:)"));
}

bool RecordingCoordinator::hasCancellableWork() const
{
    if (m_recordingState == RecordingState::starting || m_host.isRecording() || isBusyStatus(m_host.dictationStatus())) {
        return true;
    }
    const std::optional<QUuid> current = m_host.currentDictationJobID();
    const auto finishing = m_realtime->activeDictationContext();
    if (m_stacks.hasActiveStacks() || (current && finishing && finishing->jobID == *current)) {
        return true;
    }
    for (StreamingRecorderKind kind : kStreamingRecorderKinds) {
        if (m_realtime->realtimeContext(kind).has_value()) {
            return true;
        }
    }
    return false;
}

void RecordingCoordinator::startCancelHoldProgress()
{
    if (!hasCancellableWork()) {
        return;
    }
    stopCancelHoldProgress();
    m_cancelHoldStartTime = m_clock.now();
    m_host.setCancelHoldProgress(0.0);
    m_host.showOverlay();
    std::weak_ptr<bool> alive = m_alive;
    m_holdTimer = m_clock.repeating(kHoldRedrawInterval, [this, alive] {
        if (!alive.expired()) {
            updateCancelHoldProgress();
        }
    });
}

void RecordingCoordinator::updateCancelHoldProgress()
{
    if (!m_cancelHoldStartTime) {
        stopCancelHoldProgress();
        return;
    }
    const double held = static_cast<double>(m_cancelHoldStartTime->msecsTo(m_clock.now())) / 1000.0;
    m_host.setCancelHoldProgress(std::min(2.0 * held, 1.0));
}

void RecordingCoordinator::stopCancelHoldProgress()
{
    m_holdTimer.cancel();
    m_holdTimer = {};
    m_cancelHoldStartTime.reset();
    m_host.setCancelHoldProgress(std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Level, silence, limit and pipeline errors

void RecordingCoordinator::bindRecorder(RecordingRecorder& source)
{
    m_levelSubscription.reset();
    std::weak_ptr<bool> alive = m_alive;
    m_levelSubscription = source.observe(
        [this, alive](double level) {
            if (alive.expired()) {
                return;
            }
            m_host.setAudioLevel(level);
            maybeAutoStopOnSilence(level);
        },
        [this, alive](const AudioPipelineError& error) {
            if (!alive.expired()) {
                handleAudioPipelineError(error);
            }
        });
}

void RecordingCoordinator::bindAudioLevelToFileRecorder()
{
    bindRecorder(*m_services.recorders->file);
}

void RecordingCoordinator::bindAudioLevelToStreamingRecorder(StreamingRecorderKind kind)
{
    bindRecorder(*m_services.recorders->streamingRecorder(kind));
}

void RecordingCoordinator::startSilenceAutoStopTrackingIfNeeded()
{
    if (!m_host.autoStopOnSilence() || m_host.effectiveHotkeyMode() != HotkeyMode::toggle) {
        m_silence.switchOff();
        return;
    }
    m_silence.arm(m_host.autoStopSilenceSeconds(), uptime());
}

void RecordingCoordinator::maybeAutoStopOnSilence(double level)
{
    if (!m_host.isRecording()) {
        m_silence.switchOff();
        return;
    }
    if (!m_host.autoStopOnSilence() || m_host.effectiveHotkeyMode() != HotkeyMode::toggle) {
        return;
    }
    if (m_silence.shouldStop(level, uptime())) {
        qCDebug(lcRecordingModel) << "[Audio] auto-stopping after silence";
        stopRecording();
    }
}

void RecordingCoordinator::handleAudioPipelineError(const AudioPipelineError& error)
{
    if (!m_host.isRecording()) {
        return;
    }
    const QString summary = activeRecorderDiagnosticsSummary();
    qCCritical(lcRecordingModel).noquote() << QStringLiteral("[Audio] pipeline error while recording: %1").arg(error.message());
    qCCritical(lcRecordingMicrophone).noquote()
        << QStringLiteral("[Microphone] pipeline error while recording: %1 (%2)").arg(error.message(), summary);
    recordEvent(OperationalEvent::make(OperationalEventKind::pipelineError, OperationalEventSeverity::error,
                                       QStringLiteral("Audio pipeline error"), std::nullopt,
                                       error.message() + QStringLiteral(" | ") + summary, m_clock));
    m_host.showTransientInfo(QStringLiteral("Audio issue \u2014 stopped recording."), DictationToastKind::info,
                             std::chrono::milliseconds(1200));
    stopRecording();
}

void RecordingCoordinator::startRecordingLimitCheckIfNeeded()
{
    stopRecordingLimitCheck();
    m_recordingStartedAtUptime = uptime();
    m_host.setRecordingLimitState(RecordingLimitState::none());

    const TranscriptionConfigResolver::Context context = m_host.transcriptionConfigContext();
    TranscriptionModelLimits limits;
    if (context.localOnlyMode || context.transcriptionMode == TranscriptionMode::local) {
        if (context.localModelLimits) {
            limits = context.localModelLimits(context.localEngine, std::nullopt);
        }
    } else if (context.cloudModelLimits) {
        limits = context.cloudModelLimits(context.transcriptionMode, std::nullopt);
    }
    const double sampleRate = currentRecordingSampleRate();
    m_recordingLimitDuration = DurationLimit::recordingLimitDuration(limits, sampleRate);
    if (!m_recordingLimitDuration) {
        return;
    }
    m_captureStopAfter = DurationLimit::captureStopAfter(limits, sampleRate);
    std::weak_ptr<bool> alive = m_alive;
    auto check = [this, alive] {
        if (!alive.expired()) {
            checkRecordingDurationLimit();
        }
    };
    m_limitTimer = m_clock.repeating(kLimitCheckInterval, check);
    // The one-second check alone could stop up to a second late; this one fires at the moment
    // the file would outgrow the model's limits, counted from the capture's own start.
    const double captureStart = m_captureStartedAtUptime.value_or(*m_recordingStartedAtUptime);
    const double untilStop = captureStart + *m_captureStopAfter - uptime();
    m_limitStopTimer = m_clock.singleShot(
        std::chrono::milliseconds(static_cast<qint64>(std::ceil(std::max(0.0, untilStop) * 1000.0))), check);
}

void RecordingCoordinator::stopRecordingLimitCheck()
{
    m_limitTimer.cancel();
    m_limitTimer = {};
    m_limitStopTimer.cancel();
    m_limitStopTimer = {};
    m_recordingStartedAtUptime.reset();
    m_host.setRecordingLimitState(RecordingLimitState::none());
    m_recordingLimitDuration.reset();
    m_captureStopAfter.reset();
}

void RecordingCoordinator::checkRecordingDurationLimit()
{
    if (!m_host.isRecording() || !m_recordingStartedAtUptime || !m_captureStopAfter || !m_recordingLimitDuration) {
        m_host.setRecordingLimitState(RecordingLimitState::none());
        return;
    }
    const double captureStart = m_captureStartedAtUptime.value_or(*m_recordingStartedAtUptime);
    const double elapsed = uptime() - captureStart;
    const double limit = *m_captureStopAfter;
    const double remaining = limit - elapsed;
    const RecordingLimitState previous = m_host.recordingLimitState();
    // One millisecond of slack: the clock counts whole milliseconds.
    if (remaining <= 0.001) {
        m_host.setRecordingLimitState(RecordingLimitState::reachedLimit());
        if (previous.kind != RecordingLimitState::Kind::reachedLimit) {
            playSound(QStringLiteral("Basso"));
        }
        const double modelLimit = *m_recordingLimitDuration;
        qCInfo(lcRecordingModel).noquote()
            << QStringLiteral("[Recording] auto-stopping at duration limit (%1s)").arg(static_cast<qint64>(modelLimit));
        showDurationLimitReachedToast(modelLimit);
        stopRecording();
        return;
    }
    if (elapsed >= 0.9 * limit) {
        if (previous.kind == RecordingLimitState::Kind::none) {
            playSound(QStringLiteral("Tink"));
        }
        m_host.setRecordingLimitState(RecordingLimitState::approaching(remaining));
        return;
    }
    m_host.setRecordingLimitState(RecordingLimitState::none());
}

void RecordingCoordinator::showDurationLimitReachedToast(double maxDuration)
{
    m_host.setDictationStatus(DictationStatus::toast(
        DictationToastKind::info,
        QStringLiteral("Stopped: ") + DurationLimit::formatDurationLimit(maxDuration) + QStringLiteral(" model limit reached")));
}

} // namespace velka
