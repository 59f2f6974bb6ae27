#include "support/recording/RecordingFakes.h"

#include "audio/WavFile.h"
#include "audio/StreamingAudioRecorder.h"
#include "core/runtime/Error.h"

#include <QFile>
#include <QFileInfo>

namespace velka::test {

FakeRecorderCore::FakeRecorderCore(ManualClock& clock, QString folder, QString name, double sampleRate)
    : clock(clock), folder(std::move(folder)), name(std::move(name)), rate(sampleRate)
{
}

void FakeRecorderCore::doStart(const std::optional<AudioInputDevice>& device)
{
    ++startCount;
    lastDevice = device;
    if (failingStarts > 0) {
        --failingStarts;
        throw AudioPipelineError::engineUnavailable(startError);
    }
    if (recording) {
        return;
    }
    recording = true;
    startedAt = clock.monotonic();
}

QCoro::Task<std::optional<RecorderBase::FinishedRecording>> FakeRecorderCore::doStop()
{
    ++stopCount;
    if (!recording) {
        co_return std::nullopt;
    }
    recording = false;
    const double duration = nextDuration.value_or(toSeconds(clock.monotonic() - startedAt));
    nextDuration.reset();
    if (stopLatency.count() > 0) {
        auto closing = clock.sleep(stopLatency);
        co_await closing;
    }
    if (!producesFile) {
        co_return std::nullopt;
    }
    const QString path = QStringLiteral("%1/%2-%3.wav").arg(folder, name).arg(++m_fileCounter);
    WavFormat format;
    format.sampleRate = static_cast<std::uint32_t>(rate);
    auto writer = WavWriter::create(path, format, WavWriter::Mode::overwrite);
    const qint64 frames = static_cast<qint64>(duration * rate);
    writer->writeRaw(QByteArray(static_cast<int>(frames * 2), '\0'));
    writer->finish();
    writtenFiles << path;
    co_return RecorderBase::FinishedRecording{path, duration};
}

QCoro::Task<bool> FakeRecorderCore::doWait(double timeout, double pollInterval, CancelToken cancel)
{
    if (input.kind == FakeInput::Kind::immediate) {
        co_return true;
    }
    const auto deadline = clock.monotonic() + fromSeconds(timeout);
    const auto arrival = startedAt + input.delay;
    while (true) {
        if (cancel.isCancelled()) {
            co_return false;
        }
        if (input.kind == FakeInput::Kind::after && clock.monotonic() >= arrival) {
            co_return true;
        }
        if (clock.monotonic() >= deadline) {
            co_return false;
        }
        try {
            auto sleep = clock.sleep(std::min(fromSeconds(pollInterval), deadline - clock.monotonic()), cancel);
            co_await sleep;
        } catch (const CancelledError&) {
            co_return false;
        }
    }
}

RecordingRecorder::Subscription FakeRecorderCore::doObserve(std::function<void(double)> level,
                                                            std::function<void(const AudioPipelineError&)> error)
{
    const int id = ++m_nextObserver;
    (*m_observers)[id] = Observer{std::move(level), std::move(error)};
    std::weak_ptr<std::map<int, Observer>> observers = m_observers;
    return RecordingRecorder::Subscription(new int(id), [observers](void* p) {
        auto* idPtr = static_cast<int*>(p);
        if (auto map = observers.lock()) {
            map->erase(*idPtr);
        }
        delete idPtr;
    });
}

void FakeRecorderCore::emitLevel(double level)
{
    const auto observers = *m_observers;
    for (const auto& [id, observer] : observers) {
        observer.level(level);
    }
}

void FakeRecorderCore::emitError(const AudioPipelineError& error)
{
    const auto observers = *m_observers;
    for (const auto& [id, observer] : observers) {
        observer.error(error);
    }
}

std::shared_ptr<AudioChunkStream> FakeStreamingRecorder::start(const std::optional<AudioInputDevice>& device,
                                                               std::optional<TelemetryContext> context)
{
    core.lastTelemetryContext = context;
    core.doStart(device);
    return AudioChunkStream::create(StreamingAudioRecorder::kStreamLimit);
}

FakeRecorderSet::FakeRecorderSet(ManualClock& clock, const QString& folder)
    : file(clock, folder)
    , openAI(clock, folder, QStringLiteral("openai"), 24000)
    , mistral(clock, folder, QStringLiteral("mistral"), 16000)
    , elevenLabs(clock, folder, QStringLiteral("elevenlabs"), 16000)
    , azureSpeech(clock, folder, QStringLiteral("azure"), 16000)
{
    recorders.file = &file;
    recorders.streaming = {&openAI, &mistral, &elevenLabs, &azureSpeech};
}

FakeRecorderCore& FakeRecorderSet::streaming(StreamingRecorderKind kind)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return openAI.core;
    case StreamingRecorderKind::mistral:
        return mistral.core;
    case StreamingRecorderKind::elevenLabs:
        return elevenLabs.core;
    case StreamingRecorderKind::azureSpeech:
        return azureSpeech.core;
    }
    return openAI.core;
}

int FakeRecorderSet::totalStops() const
{
    return file.core.stopCount + openAI.core.stopCount + mistral.core.stopCount + elevenLabs.core.stopCount
        + azureSpeech.core.stopCount;
}

QString FakeRealtimeSeam::kindName(StreamingRecorderKind kind)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return QStringLiteral("openai");
    case StreamingRecorderKind::mistral:
        return QStringLiteral("mistral");
    case StreamingRecorderKind::elevenLabs:
        return QStringLiteral("elevenlabs");
    case StreamingRecorderKind::azureSpeech:
        return QStringLiteral("azure");
    }
    return {};
}

bool FakeRealtimeSeam::shouldUseRealtimeForDictation(StreamingRecorderKind kind) const
{
    const auto it = shouldUse.find(kind);
    return it != shouldUse.end() && it->second;
}

std::optional<RealtimeDictationContextInfo> FakeRealtimeSeam::realtimeContext(StreamingRecorderKind kind) const
{
    const auto it = contexts.find(kind);
    if (it == contexts.end()) {
        return std::nullopt;
    }
    return it->second;
}

void FakeRealtimeSeam::cancelSupervisorTask(StreamingRecorderKind kind)
{
    calls << QStringLiteral("supervisor:") + kindName(kind);
}

void FakeRealtimeSeam::startRealtimeDictation(StreamingRecorderKind kind, std::shared_ptr<AudioChunkStream>, QUuid jobID,
                                              qint64 generation)
{
    calls << QStringLiteral("start:") + kindName(kind);
    if (startKeepsContext) {
        contexts[kind] = RealtimeDictationContextInfo{jobID, generation};
    }
}

void FakeRealtimeSeam::finishRealtimeDictation(StreamingRecorderKind kind, const Recording&, qint64, QUuid)
{
    calls << QStringLiteral("finish:") + kindName(kind);
}

void FakeRealtimeSeam::finishRealtimeInboxDictation(StreamingRecorderKind kind, const Recording&, qint64, QUuid)
{
    calls << QStringLiteral("finishInbox:") + kindName(kind);
}

void FakeRealtimeSeam::cancelRealtimeDictation(StreamingRecorderKind kind, const TelemetryStatus&, const QString& result,
                                               const TelemetryAttributes&)
{
    if (contexts.erase(kind) > 0) {
        calls << QStringLiteral("cancel:%1:%2").arg(kindName(kind), result);
    }
}

void FakeRealtimeSeam::cancelActiveDictationTask()
{
    if (!activeTask || !activeContext || !currentJobID || currentJobID() != activeContext->jobID) {
        return;
    }
    calls << QStringLiteral("cancelActiveTask");
    activeTask = false;
}

void FakeHistoryPort::saveTranscriptRecord(const TranscriptRecord& record, const QUrl&)
{
    if (onRecordWrite) {
        onRecordWrite();
    }
    if (failRecordWrites) {
        throw Error(QStringLiteral("The disk is full."), QStringLiteral("TranscriptStoreError"));
    }
    // As the History's port: a blank record never replaces one that has text.
    const auto kept = savedRecords.find(record.recordingID);
    if (record.text.trimmed().isEmpty() && kept != savedRecords.end() && !kept->second.text.trimmed().isEmpty()) {
        return;
    }
    savedRecords[record.recordingID] = record;
}

void FakeHistoryPort::deleteTranscriptRecord(const QString& recordingID)
{
    deletedRecords << recordingID;
    savedRecords.erase(recordingID);
}

void FakeHistoryPort::removeRecordingFile(const QUrl& audioURL)
{
    QFile::remove(audioURL.toLocalFile());
}

void FakeHistoryPort::applyTranscriptRecord(const TranscriptRecord& record, const QString&)
{
    appliedRecords << record;
}

void FakeHistoryPort::applyRecordingRetention(const QString& recordingID, const QUrl& audioURL, bool keepRecordings,
                                              bool keepTranscripts, const std::optional<TelemetryContext>&)
{
    retentions.append(Retention{recordingID, audioURL, keepRecordings, keepTranscripts});
    if (!keepRecordings) {
        QFile::remove(audioURL.toLocalFile());
    }
}

bool FakeHistoryPort::saveInboxItem(const InboxItem& item)
{
    if (failInboxSaves) {
        return false;
    }
    items[item.id] = item;
    return true;
}

void FakeHistoryPort::addRecordingToInboxItem(const QString& itemID, const QString& recordingID)
{
    auto it = items.find(itemID);
    if (it != items.end() && !it->second.recordingIDs.contains(recordingID)) {
        it->second.recordingIDs << recordingID;
    }
}

bool FakeHistoryPort::updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status)
{
    auto it = items.find(itemID);
    if (it == items.end()) {
        return false;
    }
    it->second.transcriptStatus = status;
    statusUpdates << itemID + QLatin1Char(':') + rawValue(status);
    return true;
}

bool FakeHistoryPort::updateInboxItemTranscript(const QString& itemID, const QString& text,
                                                InboxItem::TranscriptStatus status)
{
    auto it = items.find(itemID);
    if (it == items.end()) {
        return false;
    }
    it->second.transcriptText = text;
    it->second.transcriptStatus = status;
    return true;
}

void FakeHistoryPort::deleteInboxItemIfExists(const QString& itemID)
{
    if (items.erase(itemID) > 0) {
        deletedItems << itemID;
    }
}

QCoro::Task<TranscriptionOutput> ScriptedTranscriptionEngine::transcribe(QString audioPath, TranscriptionOptions options,
                                                                         CancelToken cancel, std::optional<TelemetryContext>)
{
    const QString stem = QFileInfo(audioPath).completeBaseName();
    calls << stem;
    prompts << options.prompt.value_or(QString());
    if (delay.count() > 0) {
        auto sleep = m_clock.sleep(delay, cancel);
        co_await sleep;
    }
    cancel.throwIfCancelled();
    if (!errors.isEmpty()) {
        throw Error(errors.takeFirst());
    }
    TranscriptionOutput out;
    out.text = texts.value(stem, defaultText.value_or(stem));
    out.engineName = QStringLiteral("Scripted");
    out.languageCode = QStringLiteral("en");
    out.transcriptionDuration = 0.25;
    co_return out;
}

FakeRecordingHost::FakeRecordingHost(ManualClock& clock) : m_clock(clock) {}

void FakeRecordingHost::setRecordingState(RecordingState s)
{
    state = s;
    stateHistory.append(s);
    calls << QStringLiteral("state:") + rawValue(s);
}

QCoro::Task<void> FakeRecordingHost::requestMicrophoneAccess()
{
    ++accessRequests;
    co_return;
}

void FakeRecordingHost::setDictationStatus(const DictationStatus& s)
{
    status = s;
    statusHistory.append(s);
}

void FakeRecordingHost::showOverlay()
{
    overlayVisible = true;
    calls << QStringLiteral("showOverlay");
}

void FakeRecordingHost::hideOverlay()
{
    overlayVisible = false;
    calls << QStringLiteral("hideOverlay");
}

void FakeRecordingHost::addRecording(const Recording& recording)
{
    removeRecording(recording.id);
    recordings.prepend(recording);
    lastRecording = recording;
}

void FakeRecordingHost::removeRecording(const QString& recordingID)
{
    recordings.removeIf([&](const Recording& r) { return r.id == recordingID; });
    if (lastRecording && lastRecording->id == recordingID) {
        lastRecording.reset();
    }
}

TranscriptionConfigResolver::Context FakeRecordingHost::transcriptionConfigContext() const
{
    TranscriptionConfigResolver::Context context;
    context.localOnlyMode = localOnly;
    context.transcriptionMode = mode;
    context.localEngine = engineKind;
    const auto engine_ = engine;
    const QString model = modelId;
    context.resolveLocalModel = [model](LocalTranscriptionEngine, std::optional<QString> id) {
        return ModelIdResolution{id.value_or(model), id.value_or(model)};
    };
    context.resolveCloudModel = [model](TranscriptionMode, std::optional<QString> id) {
        return ModelIdResolution{id.value_or(model), id.value_or(model)};
    };
    context.localModelLimits = [](LocalTranscriptionEngine, std::optional<QString>) { return TranscriptionModelLimits{}; };
    const auto selected = selectedLimits;
    const auto listed = listedLimits;
    context.cloudModelLimits = [selected, listed](TranscriptionMode m, std::optional<QString> id) {
        if (id) {
            if (const auto it = listed.find(*id); it != listed.end()) {
                return it->second;
            }
        }
        const auto it = selected.find(m);
        return it == selected.end() ? TranscriptionModelLimits{} : it->second;
    };
    context.localEngineInstance = [engine_](LocalTranscriptionEngine) { return engine_; };
    context.cloudProviderDescriptor = [](TranscriptionMode m) {
        CloudProviderDescriptor descriptor;
        descriptor.mode = m;
        descriptor.displayName = displayName(m);
        return std::optional<CloudProviderDescriptor>(descriptor);
    };
    context.cloudEngineInstance = [engine_](const CloudProviderDescriptor&) { return engine_; };
    context.fallbackCloudEngine = [engine_] { return engine_; };
    return context;
}

void FakeRecordingHost::saveInsertionProfiles(const TextInsertionProfiles& p)
{
    if (failProfileSaves) {
        throw Error(QStringLiteral("Couldn't write the settings."), QStringLiteral("SettingsError"));
    }
    savedProfiles.append(p);
}

} // namespace velka::test
