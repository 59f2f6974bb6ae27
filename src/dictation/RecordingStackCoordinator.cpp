#include "dictation/RecordingStackCoordinator.h"

#include "core/TranscriptionPipelineRunner.h"
#include "dictation/RecordingArtifacts.h"
#include "dictation/RecordingHistoryPort.h"
#include "dictation/RecordingLogging.h"
#include "telemetry/AppTelemetry.h"

#include <QFileInfo>

#include <cmath>

namespace velka {

namespace {

QString destinationWord(RecordingDestination destination)
{
    return rawValue(destination);
}

const QString kStackSessionSpan = QStringLiteral("velka.stack.session");
const QString kStackCommitSpan = QStringLiteral("velka.stack.commit");
const QString kStackSegmentSpan = QStringLiteral("velka.stack.segment");

} // namespace

RecordingStackCoordinator::RecordingStackCoordinator(RecordingHost& host, const RecordingServices& services,
                                                     DictationOutput& output, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_services(services)
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_output(output)
{
}

RecordingStackCoordinator::~RecordingStackCoordinator()
{
    *m_alive = false;
    m_insert.commitTimer.cancel();
    m_inbox.commitTimer.cancel();
    m_stackCountUpdate.cancel();
}

// ---------------------------------------------------------------------------------------------
// Snapshot, counts, telemetry

StackSnapshot RecordingStackCoordinator::createSnapshot(RecordingDestination kind,
                                                        const std::optional<SourceApp>& sourceApp) const
{
    const TranscriptionConfigResolver::Context context = m_host.transcriptionConfigContext();
    const TranscriptionConfig config = TranscriptionConfigResolver::activeConfig(context);
    StackSnapshot snapshot;
    snapshot.destination = kind;
    snapshot.mode = context.localOnlyMode ? TranscriptionMode::local : context.transcriptionMode;
    if (snapshot.mode == TranscriptionMode::local) {
        snapshot.localEngine = m_host.localEngine();
    }
    snapshot.modelId = config.modelId;
    snapshot.engine = config.engine;
    snapshot.languageCode = m_host.activeLanguageCode();
    snapshot.processingSettings = m_host.textProcessing();
    snapshot.shouldPersistTranscript = m_host.keepTranscripts();
    snapshot.shouldKeepRecordings = m_host.keepRecordings();
    snapshot.aiTransform = m_host.effectiveAITransform();
    snapshot.aiTransformModel = m_host.aiTransformModel();
    snapshot.aiCustomInstruction = m_host.aiTransformCustomInstruction();
    snapshot.vocabulary = m_host.textProcessing().vocabulary;
    snapshot.prompt = m_host.transcriptionPrompt(snapshot.mode);
    if (sourceApp) {
        snapshot.sourceAppBundleIdentifier = sourceApp->bundleIdentifier;
        snapshot.sourceAppName = sourceApp->name;
    }
    return snapshot;
}

int RecordingStackCoordinator::segmentCount(RecordingDestination kind) const
{
    const auto& stack = destination(kind).stack;
    return stack ? static_cast<int>(stack->segments.size()) : 0;
}

const std::optional<RecordingStack>& RecordingStackCoordinator::currentStack(RecordingDestination kind) const
{
    return destination(kind).stack;
}

bool RecordingStackCoordinator::isProcessing(RecordingDestination kind) const
{
    return destination(kind).processing.isRunning();
}

bool RecordingStackCoordinator::hasCommitTimer(RecordingDestination kind) const
{
    return destination(kind).commitTimer.isActive();
}

qint64 RecordingStackCoordinator::commitGeneration(RecordingDestination kind) const
{
    return destination(kind).commitGeneration;
}

void RecordingStackCoordinator::updateStackCount()
{
    const int insertCount = segmentCount(RecordingDestination::insert);
    const int inboxCount = segmentCount(RecordingDestination::inbox);
    const int total = std::max(insertCount, inboxCount);
    qCDebug(lcRecordingStack).noquote() << QStringLiteral("[Stacking] Updating stack count: %1 (insert: %2, inbox: %3)")
                                               .arg(total)
                                               .arg(insertCount)
                                               .arg(inboxCount);
    m_stackCountUpdate.cancel();
    std::weak_ptr<bool> alive = m_alive;
    RecordingHost* host = &m_host;
    // Published after the current turn, so several updates in one turn publish only the last.
    m_stackCountUpdate = m_clock.singleShot(std::chrono::milliseconds(0), [alive, host, total] {
        if (alive.expired()) {
            return;
        }
        if (host->stackedRecordingCount() != total) {
            host->setStackedRecordingCount(total);
            // An emptied stack has nothing to show; whoever ended it sets the panel's state.
            if (total > 0) {
                host->showOverlay();
            }
        }
    });
}

TelemetrySpan RecordingStackCoordinator::startStackSpan(const StackSnapshot& snapshot,
                                                        const std::optional<TelemetryContext>& context) const
{
    return AppTelemetry::startSpan(
        kStackSessionSpan, context,
        {
            {QStringLiteral("velka.phase"), QStringLiteral("stack")},
            {QStringLiteral("velka.destination"), destinationWord(snapshot.destination)},
            {QStringLiteral("velka.provider"), snapshot.engine ? snapshot.engine->engineName() : QString()},
            {QStringLiteral("velka.model_id"), snapshot.modelId},
            {QStringLiteral("velka.transcription_mode"), rawValue(snapshot.mode)},
            {QStringLiteral("velka.stack.segment_count"), 1},
        });
}

void RecordingStackCoordinator::endStack(const RecordingStack& stack, const TelemetryStatus& status,
                                         const QString& result) const
{
    if (stack.stackSpan) {
        stack.stackSpan->end(status, {{QStringLiteral("velka.result"), result},
                                      {QStringLiteral("velka.stack.segment_count"), static_cast<qint64>(stack.segments.size())},
                                      {QStringLiteral("velka.stack.failed_count"), stack.failedCount()}});
    }
}

// ---------------------------------------------------------------------------------------------
// Enqueue and cancellation

void RecordingStackCoordinator::enqueueToInsert(const Recording& recording, const std::optional<SourceApp>& sourceApp,
                                                const std::optional<TelemetryContext>& telemetryContext)
{
    enqueue(RecordingDestination::insert, recording, sourceApp, telemetryContext);
}

void RecordingStackCoordinator::enqueueToInbox(const Recording& recording, const std::optional<SourceApp>& sourceApp,
                                               const std::optional<TelemetryContext>& telemetryContext)
{
    enqueue(RecordingDestination::inbox, recording, sourceApp, telemetryContext);
}

void RecordingStackCoordinator::enqueue(RecordingDestination kind, const Recording& recording,
                                        const std::optional<SourceApp>& sourceApp,
                                        const std::optional<TelemetryContext>& telemetryContext)
{
    Destination& d = destination(kind);
    RecordingSegment segment{SegmentID{}, recording, SegmentState::queued(), telemetryContext};
    d.commitTimer.cancel();
    d.commitTimer = {};
    ++d.commitGeneration;
    d.lastSegmentAddedAt = m_clock.now();
    const QString word = kind == RecordingDestination::inbox ? QStringLiteral("inbox") : QStringLiteral("insert");

    if (!d.stack) {
        const StackSnapshot snapshot = createSnapshot(kind, sourceApp);
        const TelemetrySpan span = startStackSpan(snapshot, telemetryContext);
        RecordingStack stack;
        stack.createdAt = m_clock.now();
        stack.snapshot = snapshot;
        if (kind == RecordingDestination::inbox) {
            InboxItem item;
            item.id = uppercaseUuidString(QUuid::createUuid());
            item.createdAt = m_clock.now();
            item.recordingID = recording.id;
            item.recordingIDs = {recording.id};
            item.transcriptStatus = InboxItem::TranscriptStatus::pending;
            item.isArchived = false;
            item.sourceAppBundleIdentifier = snapshot.sourceAppBundleIdentifier;
            item.sourceAppName = snapshot.sourceAppName;
            if (!m_services.history || !m_services.history->saveInboxItem(item)) {
                qCCritical(lcRecordingStack) << "[Stacking] Couldn't save the new inbox item";
            }
            stack.inboxItemID = item.id;
        }
        if (kind == RecordingDestination::insert) {
            m_output.joinDeliveryLine(stack.id.rawValue);
        }
        stack.segments.push_back(std::move(segment));
        stack.telemetryContext = span.childContext();
        stack.stackSpan = span;
        d.stack = std::move(stack);
        qCDebug(lcRecordingStack).noquote() << QStringLiteral("[Stacking] Created new %1 stack").arg(word);
    } else {
        d.stack->segments.push_back(std::move(segment));
        const qint64 count = static_cast<qint64>(d.stack->segments.size());
        if (d.stack->stackSpan) {
            d.stack->stackSpan->addAttributes({{QStringLiteral("velka.stack.segment_count"), count}});
        }
        if (telemetryContext && telemetryContext->jobID) {
            annotateDictationJob(*telemetryContext->jobID, QStringLiteral("velka.result"),
                                 QStringLiteral("joined_existing_stack"));
        }
        if (kind == RecordingDestination::inbox && d.stack->inboxItemID && m_services.history) {
            m_services.history->addRecordingToInboxItem(*d.stack->inboxItemID, recording.id);
        }
        qCDebug(lcRecordingStack).noquote()
            << QStringLiteral("[Stacking] Joined %1 stack, now %2 segments").arg(word).arg(count);
    }
    updateStackCount();
    ensureProcessing(kind);
}

void RecordingStackCoordinator::cancelStacks()
{
    for (const RecordingDestination kind : {RecordingDestination::insert, RecordingDestination::inbox}) {
        Destination& d = destination(kind);
        if (!d.stack) {
            continue;
        }
        d.commitTimer.cancel();
        d.commitTimer = {};
        // Stops the segment in flight too: a transcription that ends after this writes nothing.
        d.processing.cancel();
        // Taken aside first: deleting the item asks to cancel the stack work writing into it.
        const RecordingStack stack = std::move(*d.stack);
        d.stack.reset();
        d.lastSegmentAddedAt.reset();
        if (stack.inboxItemID && m_services.history) {
            m_services.history->deleteInboxItemIfExists(*stack.inboxItemID);
        }
        m_output.leaveDeliveryLine(stack.id.rawValue);
        if (kind == RecordingDestination::insert) {
            retainCancelledStack(stack);
        } else {
            discardStackArtifacts(stack);
        }
        endStack(stack, TelemetryStatus::cancelled(), QStringLiteral("cancelled"));
    }
    updateStackCount();
}

void RecordingStackCoordinator::cancelInboxItem(const QString& itemID)
{
    const bool inserted = m_deletingInboxItemIDs.insert(itemID).second;
    cancelInboxCommitTasks(itemID);
    if (m_inbox.stack && m_inbox.stack->inboxItemID == itemID) {
        m_inbox.commitTimer.cancel();
        m_inbox.commitTimer = {};
        m_inbox.processing.cancel();
        const RecordingStack stack = *m_inbox.stack;
        discardStackArtifacts(stack);
        endStack(stack, TelemetryStatus::cancelled(), QStringLiteral("cancelled"));
        m_inbox.stack.reset();
        m_inbox.lastSegmentAddedAt.reset();
        updateStackCount();
        // The panel was showing this dictation's transcription: nothing is left to show.
        const std::optional<QUuid> current = m_host.currentDictationJobID();
        const bool showsThisStack =
            current && std::any_of(stack.segments.begin(), stack.segments.end(), [&](const RecordingSegment& s) {
                return s.telemetryContext && s.telemetryContext->jobID == *current;
            });
        if (showsThisStack && !m_host.isRecording()) {
            m_host.setDictationStatus(DictationStatus::idle());
            m_host.hideOverlay();
        }
    }
    if (inserted) {
        m_deletingInboxItemIDs.erase(itemID);
    }
}

void RecordingStackCoordinator::cancelInboxCommitTasks(const QString& itemID)
{
    std::vector<StackID> ids;
    for (const auto& [id, item] : m_inboxCommitItemIDs) {
        if (item == itemID) {
            ids.push_back(id);
        }
    }
    for (const StackID& id : ids) {
        // Forget the task before cancelling it: cancellation resumes it at once.
        auto it = m_inboxCommits.find(id);
        std::optional<CancelToken> token;
        if (it != m_inboxCommits.end()) {
            token = it->second;
            m_inboxCommits.erase(it);
        }
        m_inboxCommitItemIDs.erase(id);
        if (token) {
            token->cancel();
        }
    }
}

void RecordingStackCoordinator::applyRetention(const RecordingStack& stack)
{
    if (!m_services.history) {
        return;
    }
    for (const RecordingSegment& segment : stack.segments) {
        // Without a record of its words, the audio is all the History keeps of this recording.
        const bool recordMissing = m_recordsNotWritten.erase(segment.recording.id) > 0;
        // A recording whose words did not come through stays, so it can be transcribed again.
        const bool delivered =
            segment.state.kind == SegmentState::Kind::completed && !segment.state.cleanedText.trimmed().isEmpty();
        if (!segment.recording.audioURL || !delivered || recordMissing) {
            continue;
        }
        m_services.history->applyRecordingRetention(segment.recording.id, *segment.recording.audioURL,
                                                    stack.snapshot.shouldKeepRecordings,
                                                    stack.snapshot.shouldPersistTranscript,
                                                    segment.telemetryContext ? segment.telemetryContext
                                                                             : stack.telemetryContext);
    }
}

void RecordingStackCoordinator::retainCancelledStack(const RecordingStack& stack)
{
    for (const RecordingSegment& segment : stack.segments) {
        // Without a record of its words, the audio is all the History keeps of this recording.
        const bool recordMissing = m_recordsNotWritten.erase(segment.recording.id) > 0;
        if (!segment.recording.audioURL || recordMissing) {
            continue;
        }
        const bool hasText =
            segment.state.kind == SegmentState::Kind::completed && !segment.state.cleanedText.trimmed().isEmpty();
        // Without its audio, an entry that never got words would be an empty line in the History.
        if (!stack.snapshot.shouldKeepRecordings && !(hasText && stack.snapshot.shouldPersistTranscript)) {
            discardRecordingArtifacts(m_host, m_services.history, segment.recording.id, segment.recording.audioURL);
            continue;
        }
        if (m_services.history) {
            m_services.history->applyRecordingRetention(segment.recording.id, *segment.recording.audioURL,
                                                        stack.snapshot.shouldKeepRecordings,
                                                        stack.snapshot.shouldPersistTranscript,
                                                        segment.telemetryContext ? segment.telemetryContext
                                                                                 : stack.telemetryContext);
        }
    }
}

void RecordingStackCoordinator::discardStackArtifacts(const RecordingStack& stack)
{
    for (const RecordingSegment& segment : stack.segments) {
        m_recordsNotWritten.erase(segment.recording.id);
        discardRecordingArtifacts(m_host, m_services.history, segment.recording.id, segment.recording.audioURL);
    }
}

// ---------------------------------------------------------------------------------------------
// Processing loops

void RecordingStackCoordinator::ensureProcessing(RecordingDestination kind)
{
    Destination& d = destination(kind);
    if (d.processing.isRunning()) {
        return;
    }
    ++d.processingGeneration;
    auto alive = m_alive;
    d.processing.start([this, alive, kind](CancelToken cancel) { return runProcessing(this, alive, kind, cancel); });
}

QCoro::Task<void> RecordingStackCoordinator::runProcessing(RecordingStackCoordinator* self, std::shared_ptr<bool> alive,
                                                           RecordingDestination kind, CancelToken cancel)
{
    while (*alive) {
        Destination& d = self->destination(kind);
        if (!d.stack || cancel.isCancelled()) {
            co_return;
        }
        // Once per stack: the status does not change while segments join it.
        if (kind == RecordingDestination::inbox && d.stack->inboxItemID && !d.stack->inboxItemMarkedTranscribing
            && self->m_services.history) {
            d.stack->inboxItemMarkedTranscribing = true;
            self->m_services.history->updateInboxItemStatus(*d.stack->inboxItemID,
                                                            InboxItem::TranscriptStatus::transcribing);
        }
        auto& segments = d.stack->segments;
        const auto queued = std::find_if(segments.begin(), segments.end(), [](const RecordingSegment& s) {
            return s.state.kind == SegmentState::Kind::queued;
        });
        if (queued != segments.end()) {
            queued->state = SegmentState::transcribing(1);
            const RecordingStack stack = *d.stack;
            const RecordingSegment segment = *queued;
            auto attempt = self->transcribeSegmentWithRetry(segment, stack, cancel);
            const SegmentState result = co_await attempt;
            if (!*alive || cancel.isCancelled()) {
                co_return;
            }
            Destination& after = self->destination(kind);
            if (!after.stack || !(after.stack->id == stack.id)) {
                co_return;
            }
            // The stored segment, found by its id.
            for (RecordingSegment& stored : after.stack->segments) {
                if (stored.id == segment.id) {
                    stored.state = result;
                }
            }
            continue;
        }
        const bool inFlight = std::any_of(segments.begin(), segments.end(), [](const RecordingSegment& s) {
            return s.state.kind == SegmentState::Kind::transcribing;
        });
        if (inFlight || (self->m_host.isRecording() && self->m_host.recordingDestination() == kind)) {
            try {
                auto sleep = self->m_clock.sleep(kPollInterval, cancel);
                co_await sleep;
            } catch (...) {
            }
            continue;
        }
        self->startCommitTimer(kind);
        co_return;
    }
}

// ---------------------------------------------------------------------------------------------
// Segment retry and transcription

QCoro::Task<SegmentState> RecordingStackCoordinator::transcribeSegmentWithRetry(RecordingSegment segment,
                                                                                RecordingStack stack,
                                                                                CancelToken cancel)
{
    auto alive = m_alive;
    const RetryPolicy policy = m_retryPolicy;
    QList<TelemetrySpanLink> links;
    if (const auto link = AppTelemetry::segmentLink(segment.telemetryContext)) {
        links.append(*link);
    }
    const TelemetrySpan span = AppTelemetry::startSpan(
        kStackSegmentSpan, stack.telemetryContext,
        {
            {QStringLiteral("velka.phase"), QStringLiteral("stack")},
            {QStringLiteral("velka.destination"), destinationWord(stack.snapshot.destination)},
            {QStringLiteral("velka.stack.segment_id"), uppercaseUuidString(segment.id.rawValue)},
            {QStringLiteral("velka.stack.segment_count"), static_cast<qint64>(stack.segments.size())},
            {QStringLiteral("velka.retry.max_attempts"), policy.maxAttempts},
        },
        links);

    int attempt = 1;
    while (true) {
        if (attempt > policy.maxAttempts) {
            span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.retry.attempt"), attempt}});
            co_return SegmentState::failed(QStringLiteral("Max retry attempts exceeded"), attempt);
        }
        if (cancel.isCancelled()) {
            span.end(TelemetryStatus::cancelled(), {{QStringLiteral("velka.retry.attempt"), attempt}});
            co_return SegmentState::failed(QStringLiteral("Cancelled"), attempt);
        }
        span.addAttributes({{QStringLiteral("velka.retry.attempt"), attempt}});
        std::exception_ptr failure;
        try {
            auto transcription = transcribeSegment(segment.recording, stack.snapshot, span.childContext(), cancel);
            std::pair<QString, TranscriptRecord> transcribed = co_await transcription;
            span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.retry.attempt"), attempt}});
            co_return SegmentState::completed(std::move(transcribed.first), std::move(transcribed.second));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive) {
            co_return SegmentState::failed(errorMessage(failure), attempt);
        }
        qCCritical(lcRecordingStack).noquote()
            << QStringLiteral("[Stacking] Transcription attempt %1 failed: %2").arg(attempt).arg(errorMessage(failure));
        TelemetryAttributes failed = AppTelemetry::errorAttributes(failure);
        failed.insert(QStringLiteral("velka.retry.attempt"), attempt);
        span.addAttributes(failed);
        if (RetryPolicy::isRetryable(failure) && attempt < policy.maxAttempts) {
            const double delay = policy.delayAfter(attempt);
            span.addAttributes({{QStringLiteral("velka.retry.attempt"), attempt},
                                {QStringLiteral("velka.retry.delay_ms"), static_cast<qint64>(std::llround(delay * 1000.0))}});
            try {
                auto sleep = m_clock.sleep(std::chrono::milliseconds(static_cast<qint64>(delay * 1000.0)), cancel);
                co_await sleep;
            } catch (...) {
            }
            if (!*alive) {
                co_return SegmentState::failed(QStringLiteral("Cancelled"), attempt + 1);
            }
            ++attempt;
            continue;
        }
        TelemetryAttributes ending = AppTelemetry::errorAttributes(failure);
        ending.insert(QStringLiteral("velka.retry.attempt"), attempt);
        span.end(TelemetryStatus::ok(), ending);
        co_return SegmentState::failed(errorMessage(failure), attempt);
    }
}

QCoro::Task<std::pair<QString, TranscriptRecord>> RecordingStackCoordinator::transcribeSegment(
    Recording recording, StackSnapshot snapshot, std::optional<TelemetryContext> telemetryContext, CancelToken cancel)
{
    if (!recording.audioURL) {
        throw SegmentTranscriptionError::audioMissing();
    }
    const QString audioPath = recording.audioURL->toLocalFile();

    // The limits of the engine and model this stack transcribes with, not of today's selection.
    TranscriptionModelLimits limits;
    if (snapshot.mode != TranscriptionMode::local) {
        const TranscriptionConfigResolver::Context context = m_host.transcriptionConfigContext();
        if (context.cloudModelLimits) {
            limits = context.cloudModelLimits(snapshot.mode, snapshot.modelId);
        }
    }
    if (const auto message = limits.violationMessage(audioPath, recording.duration)) {
        throw SegmentTranscriptionError::limitExceeded(*message);
    }

    TranscriptionPipelineContext input;
    input.audioPath = audioPath;
    input.recordingCreatedAt = recording.createdAt;
    input.audioDuration = recording.duration;
    input.engine = snapshot.engine;
    input.modelId = snapshot.modelId;
    input.transcriptionMode = rawValue(snapshot.mode);
    if (snapshot.localEngine) {
        input.localEngine = rawValue(*snapshot.localEngine);
    }
    input.languageCode = snapshot.languageCode;
    input.prompt = snapshot.prompt;
    input.vocabulary = snapshot.vocabulary;
    input.processingSettings = snapshot.processingSettings;

    const QString destination = destinationWord(snapshot.destination);
    TelemetryContext context = telemetryContext ? *telemetryContext : TelemetryContext{TelemetryTraceID::make(), {}, {}, {}, {}};
    context.attributes.insert(QStringLiteral("velka.destination"), destination);
    context.attributes.insert(QStringLiteral("velka.stack.enabled"), true);
    context.attributes.insert(QStringLiteral("velka.stack.segment_count"), segmentCount(snapshot.destination));

    auto pipeline = TranscriptionPipelineRunner::transcribe(input, m_services.postProcessing, context, cancel);
    const TranscriptionPipelineOutput output = co_await pipeline;
    // A dictation cancelled meanwhile leaves no record behind.
    cancel.throwIfCancelled();

    const QFileInfo file(audioPath);
    TranscriptRecord record;
    record.recordingID = file.completeBaseName();
    record.createdAt = recording.createdAt;
    record.updatedAt = m_clock.now();
    record.sourceFilename = file.fileName();
    if (recording.duration && *recording.duration > 0 && std::isfinite(*recording.duration)) {
        record.audioDuration = recording.duration;
    }
    record.engine = output.engineName;
    record.transcriptionMode = rawValue(snapshot.mode);
    if (snapshot.localEngine) {
        record.localEngine = rawValue(*snapshot.localEngine);
    }
    record.modelId = snapshot.modelId;
    record.languageCode = output.detectedLanguageCode;
    record.text = output.cleanedText.trimmed();
    const QString raw = output.rawText.trimmed();
    if (!raw.isEmpty() && raw != record.text) {
        record.rawText = raw;
    }
    record.transcriptionDuration = output.transcriptionDuration;

    AppTelemetry::recordEvent(QStringLiteral("velka.stack.segment.transcribed"), context, TelemetrySeverity::info,
                              {{QStringLiteral("velka.recording_id"), record.recordingID},
                               {QStringLiteral("velka.destination"), destination},
                               {QStringLiteral("velka.persisted"), snapshot.shouldPersistTranscript}});
    if (snapshot.shouldPersistTranscript && m_services.history) {
        try {
            m_services.history->saveTranscriptRecord(record, *recording.audioURL);
        } catch (...) {
            // The transcription itself succeeded (and may have been paid for): keep its text
            // for the commit instead of repeating the call.
            const std::exception_ptr failure = std::current_exception();
            m_recordsNotWritten.insert(recording.id);
            TelemetryAttributes attributes = AppTelemetry::errorAttributes(failure);
            attributes.insert(QStringLiteral("velka.recording_id"), record.recordingID);
            attributes.insert(QStringLiteral("velka.destination"), destination);
            AppTelemetry::recordEvent(QStringLiteral("velka.stack.segment.record_write_failed"), context,
                                      TelemetrySeverity::error, attributes);
            qCCritical(lcRecordingStack).noquote()
                << QStringLiteral("[Stacking] Couldn't save the transcript record of %1: %2")
                       .arg(record.recordingID, errorMessage(failure));
        }
    }
    if (snapshot.destination == RecordingDestination::insert && m_services.history) {
        m_services.history->applyTranscriptRecord(record, record.recordingID);
    }
    co_return std::make_pair(output.cleanedText, record);
}

// ---------------------------------------------------------------------------------------------
// Commit timer and commits

void RecordingStackCoordinator::startCommitTimer(RecordingDestination kind)
{
    Destination& d = destination(kind);
    d.commitTimer.cancel();
    const double elapsed =
        d.lastSegmentAddedAt ? static_cast<double>(d.lastSegmentAddedAt->msecsTo(m_clock.now())) / 1000.0 : 0.0;
    const double remaining =
        kCommitGracePeriod - elapsed > kShortestCommitDelay ? kCommitGracePeriod - elapsed : kShortestCommitDelay;
    const qint64 generation = d.commitGeneration;
    qCDebug(lcRecordingStack).noquote()
        << QStringLiteral("[Stacking] Starting %1 commit timer: %2s remaining (elapsed: %3s, gen: %4)")
               .arg(kind == RecordingDestination::inbox ? QStringLiteral("inbox") : QStringLiteral("insert"))
               .arg(QString::asprintf("%.1f", remaining), QString::asprintf("%.1f", elapsed))
               .arg(generation);
    std::weak_ptr<bool> alive = m_alive;
    d.commitTimer = m_clock.singleShot(fromSeconds(remaining), [this, alive, kind, generation] {
        if (!alive.expired()) {
            commitTimerFired(kind, generation);
        }
    });
}

void RecordingStackCoordinator::commitTimerFired(RecordingDestination kind, qint64 generation)
{
    Destination& d = destination(kind);
    const QString word = kind == RecordingDestination::inbox ? QStringLiteral("Inbox") : QStringLiteral("Insert");
    if (d.commitGeneration != generation) {
        qCDebug(lcRecordingStack).noquote() << QStringLiteral("[Stacking] %1 commit timer cancelled (gen %2 != %3)")
                                                   .arg(word)
                                                   .arg(generation)
                                                   .arg(d.commitGeneration);
        return;
    }
    if (m_host.isRecording() && m_host.recordingDestination() == kind) {
        qCDebug(lcRecordingStack).noquote() << QStringLiteral("[Stacking] %1 commit timer deferred - user is recording").arg(word);
        startCommitTimer(kind);
        return;
    }
    if (!d.stack) {
        return;
    }
    RecordingStack stack = std::move(*d.stack);
    d.stack.reset();
    d.commitTimer = {};
    d.lastSegmentAddedAt.reset();
    updateStackCount();
    if (kind == RecordingDestination::inbox) {
        startInboxCommitTask(stack);
    } else {
        startInsertCommitTask(stack);
    }
}

void RecordingStackCoordinator::startInsertCommitTask(const RecordingStack& stack)
{
    if (auto it = m_insertCommits.find(stack.id); it != m_insertCommits.end()) {
        const CancelToken previous = it->second.cancel;
        m_insertCommits.erase(it);
        previous.cancel();
    }
    const std::optional<SharedTask<void>> predecessor = m_insertCommitTail;
    const CancelToken cancel;
    m_insertCommits[stack.id] = CommitEntry{SharedTask<void>(), cancel};
    SharedTask<void> task(runInsertCommit(this, m_alive, predecessor, stack, cancel));
    // A commit with nothing to wait for may have finished already and removed its entry.
    if (auto it = m_insertCommits.find(stack.id); it != m_insertCommits.end()) {
        it->second.task = task;
        m_insertCommitTail = task;
    }
}

QCoro::Task<void> RecordingStackCoordinator::runInsertCommit(RecordingStackCoordinator* self,
                                                             std::shared_ptr<bool> alive,
                                                             std::optional<SharedTask<void>> predecessor,
                                                             RecordingStack stack, CancelToken cancel)
{
    if (predecessor && predecessor->isValid()) {
        SharedTask<void> previous = *predecessor;
        try {
            co_await previous;
        } catch (...) {
        }
    }
    if (!*alive) {
        co_return;
    }
    auto commit = self->commitInsertStack(stack, cancel);
    co_await commit;
    if (!*alive) {
        co_return;
    }
    self->finishInsertCommitTask(stack.id);
}

void RecordingStackCoordinator::finishInsertCommitTask(const StackID& id)
{
    m_insertCommits.erase(id);
    if (m_insertCommits.empty()) {
        m_insertCommitTail.reset();
    }
}

QCoro::Task<void> RecordingStackCoordinator::commitInsertStack(RecordingStack stack, CancelToken cancel)
{
    auto alive = m_alive;
    const TelemetrySpan span = AppTelemetry::startSpan(
        kStackCommitSpan, stack.telemetryContext,
        {{QStringLiteral("velka.phase"), QStringLiteral("stack")},
         {QStringLiteral("velka.destination"), QStringLiteral("insert")},
         {QStringLiteral("velka.stack.segment_count"), static_cast<qint64>(stack.segments.size())},
         {QStringLiteral("velka.stack.failed_count"), stack.failedCount()}});
    const TelemetryContext commitContext = span.childContext();
    QString result;
    if (cancel.isCancelled()) {
        applyRetention(stack);
        result = QStringLiteral("cancelled");
    } else if (!stack.hasAnySuccess()) {
        m_host.setDictationStatus(DictationStatus::error(QStringLiteral("Transcription failed.")));
        m_output.hideOverlayAfterSafe(std::chrono::milliseconds(2000), true);
        applyRetention(stack);
        result = QStringLiteral("transcription_failed");
    } else {
        const QString joined = stack.joinedText();
        if (stack.failedCount() > 0) {
            qCCritical(lcRecordingStack).noquote()
                << QStringLiteral("[Stacking] %1 segment(s) failed, proceeding with partial text").arg(stack.failedCount());
            span.addAttributes({{QStringLiteral("velka.stack.failed_count"), stack.failedCount()}});
        }
        if (cancel.isCancelled()) {
            applyRetention(stack);
            result = QStringLiteral("cancelled");
        } else {
            auto transform = m_output.applyAITransformForStack(joined, stack.snapshot, commitContext,
                                                               segmentCount(RecordingDestination::insert), cancel);
            const DictationOutput::StackTransformResult transformed = co_await transform;
            if (!*alive) {
                co_return;
            }
            if (cancel.isCancelled()) {
                applyRetention(stack);
                result = QStringLiteral("cancelled");
            } else {
                const QString text = transformed.text.trimmed();
                if (text.isEmpty()) {
                    m_host.setDictationStatus(DictationStatus::noSpeech());
                    m_output.hideOverlayAfterSafe(std::chrono::milliseconds(1300), true);
                    applyRetention(stack);
                    result = QStringLiteral("no_speech");
                } else {
                    // Texts of dictations that stopped earlier go first.
                    auto turn = m_output.waitForDeliveryTurn(stack.id.rawValue);
                    co_await turn;
                    if (!*alive) {
                        co_return;
                    }
                    auto insertion = m_output.insertStackedDictationText(text, commitContext);
                    result = co_await insertion;
                    if (!*alive) {
                        co_return;
                    }
                    applyRetention(stack);
                }
            }
        }
    }
    m_output.leaveDeliveryLine(stack.id.rawValue);
    if (result == QLatin1String("cancelled")) {
        span.end(TelemetryStatus::cancelled());
    } else {
        span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.result"), result}});
    }
    endStack(stack, result == QLatin1String("cancelled") ? TelemetryStatus::cancelled() : TelemetryStatus::ok(), result);
}

void RecordingStackCoordinator::startInboxCommitTask(const RecordingStack& stack)
{
    if (auto it = m_inboxCommits.find(stack.id); it != m_inboxCommits.end()) {
        const CancelToken previous = it->second;
        m_inboxCommits.erase(it);
        previous.cancel();
    }
    if (stack.inboxItemID) {
        m_inboxCommitItemIDs[stack.id] = *stack.inboxItemID;
    }
    const CancelToken cancel;
    m_inboxCommits[stack.id] = cancel;
    detach(runInboxCommit(this, m_alive, stack, cancel));
}

QCoro::Task<void> RecordingStackCoordinator::runInboxCommit(RecordingStackCoordinator* self,
                                                            std::shared_ptr<bool> alive, RecordingStack stack,
                                                            CancelToken cancel)
{
    // The commit runs after the current turn, so a deletion of its item in this turn still
    // reaches it.
    auto turn = self->m_clock.yieldOnce();
    co_await turn;
    if (!*alive) {
        co_return;
    }
    self->commitInboxStack(stack, cancel);
    // A cancelled commit was already forgotten by whoever cancelled it (possibly for a newer one).
    if (!cancel.isCancelled()) {
        self->m_inboxCommits.erase(stack.id);
        self->m_inboxCommitItemIDs.erase(stack.id);
    }
}

void RecordingStackCoordinator::commitInboxStack(const RecordingStack& stack, const CancelToken& cancel)
{
    const TelemetrySpan span = AppTelemetry::startSpan(
        kStackCommitSpan, stack.telemetryContext,
        {{QStringLiteral("velka.phase"), QStringLiteral("stack")},
         {QStringLiteral("velka.destination"), QStringLiteral("inbox")},
         {QStringLiteral("velka.stack.segment_count"), static_cast<qint64>(stack.segments.size())},
         {QStringLiteral("velka.stack.failed_count"), stack.failedCount()}});
    RecordingHistoryPort* history = m_services.history;
    QString result;
    auto showSaveFailure = [&] {
        // The item was never written, so nothing holds the dictation but its recordings: keep
        // them and say so.
        qCCritical(lcRecordingStack) << "[Stacking] Inbox item could not be written; keeping its recordings";
        m_host.setDictationStatus(DictationStatus::error(kInboxSaveFailedMessage));
        m_host.showOverlay();
        m_output.hideOverlayAfterSafe(std::chrono::milliseconds(2000), true);
    };
    if (cancel.isCancelled()) {
        if (stack.inboxItemID && history) {
            if (m_deletingInboxItemIDs.insert(*stack.inboxItemID).second) {
                history->deleteInboxItemIfExists(*stack.inboxItemID);
                m_deletingInboxItemIDs.erase(*stack.inboxItemID);
            }
        }
        discardStackArtifacts(stack);
        result = QStringLiteral("cancelled");
    } else if (!stack.inboxItemID || !history) {
        result = QStringLiteral("missing_inbox_item");
    } else if (stack.hasAnySuccess() && !stack.joinedText().isEmpty()) {
        const QString joined = stack.joinedText();
        if (stack.failedCount() > 0) {
            span.addAttributes({{QStringLiteral("velka.stack.failed_count"), stack.failedCount()}});
        }
        if (history->updateInboxItemTranscript(*stack.inboxItemID, joined, InboxItem::TranscriptStatus::completed)) {
            span.addAttributes({{QStringLiteral("velka.destination"), QStringLiteral("inbox")},
                                {QStringLiteral("velka.inbox_item_id"), *stack.inboxItemID},
                                {QStringLiteral("velka.text.output_chars"), static_cast<qint64>(joined.size())}});
            m_host.setDictationStatus(DictationStatus::toast(DictationToastKind::info, QStringLiteral("Saved to Inbox")));
            m_output.hideOverlayAfterSafe(std::chrono::milliseconds(600), true);
            applyRetention(stack);
            result = QStringLiteral("saved_to_inbox");
        } else {
            showSaveFailure();
            result = QStringLiteral("missing_inbox_item");
        }
    } else if (history->updateInboxItemStatus(*stack.inboxItemID, InboxItem::TranscriptStatus::failed)) {
        // Nothing usable came back: the item stays failed with its recordings, to retry or
        // delete, and the panel says so and goes.
        if (stack.hasAnySuccess()) {
            m_host.setDictationStatus(DictationStatus::noSpeech());
            m_output.hideOverlayAfterSafe(std::chrono::milliseconds(1300), true);
            result = QStringLiteral("no_speech");
        } else {
            m_host.setDictationStatus(DictationStatus::error(QStringLiteral("Transcription failed.")));
            m_output.hideOverlayAfterSafe(std::chrono::milliseconds(2000), true);
            result = QStringLiteral("transcription_failed");
        }
    } else {
        showSaveFailure();
        result = QStringLiteral("missing_inbox_item");
    }
    if (result == QLatin1String("cancelled")) {
        span.end(TelemetryStatus::cancelled());
    } else {
        span.end(TelemetryStatus::ok(), {{QStringLiteral("velka.result"), result}});
    }
    endStack(stack, result == QLatin1String("cancelled") ? TelemetryStatus::cancelled() : TelemetryStatus::ok(), result);
}

} // namespace velka
