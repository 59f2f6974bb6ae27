#include "dictation/RealtimeDictationOrchestrator.h"

#include "audio/RealtimeAudioChunker.h"
#include "core/runtime/TextCount.h"
#include "dictation/RealtimeLiveTranscript.h"
#include "dictation/RecordingLogging.h"
#include "realtime/AzureSpeechRealtimeTranscriptionSession.h"
#include "realtime/ElevenLabsRealtimeTranscriptionSession.h"
#include "realtime/MistralRealtimeTranscriptionSession.h"
#include "realtime/OpenAIRealtimeTranscriptionSession.h"
#include "telemetry/OperationalEventStore.h"
#include "telemetry/TelemetryRedactor.h"
#include "telemetry/TelemetryVocabulary.h"
#include "text/TranscriptPostProcessor.h"
#include "text/VocabularyHintBuilder.h"
#include "dictation/RealtimeEngineLabels.h"

#include <QFileInfo>

#include <cmath>

#include <QLoggingCategory>

namespace velka {

VELKA_DECLARE_LOG(lcMistralRealtimeDictation)
VELKA_DEFINE_LOG(lcMistralRealtimeDictation, "MistralRealtime.Dictation")

RealtimeSessionHandle::~RealtimeSessionHandle() = default;

RealtimeDictationError::RealtimeDictationError(QString message)
    : Error(std::move(message), QStringLiteral("RealtimeDictationError"))
{
}

RealtimeDictationError RealtimeDictationError::audioDropped()
{
    return RealtimeDictationError(QStringLiteral("Some audio did not reach the realtime service."));
}
RealtimeDictationHost::~RealtimeDictationHost() = default;

namespace {

// A real session behind the uniform face; `starter` starts it with the dictation's parameters.
template<typename Session>
class SessionAdapter final : public RealtimeSessionHandle {
public:
    using Starter = std::function<QCoro::Task<RealtimeTranscriptionStream>(Session&)>;
    SessionAdapter(std::unique_ptr<Session> session, Starter starter)
        : m_session(std::move(session)), m_starter(std::move(starter))
    {
    }
    QCoro::Task<RealtimeTranscriptionStream> start() override
    {
        auto started = m_starter(*m_session);
        co_return co_await started;
    }
    QCoro::Task<void> appendAudio(QByteArray chunk) override
    {
        auto task = m_session->appendAudio(std::move(chunk));
        co_await task;
    }
    QCoro::Task<void> commit() override
    {
        auto task = m_session->commit();
        co_await task;
    }
    void cancel() override { m_session->cancel(); }
    bool audioWasDropped() const override { return m_session->audioWasDropped(); }

private:
    std::unique_ptr<Session> m_session;
    Starter m_starter;
};

// Counts the bytes the recorder's stream delivers, so that audio the chunker drops is noticed.
class CountingSource final : public AudioChunkSource {
public:
    explicit CountingSource(std::shared_ptr<AudioChunkSource> source) : m_source(std::move(source)) {}
    QCoro::Task<std::optional<QByteArray>> next() override
    {
        auto next = m_source->next();
        std::optional<QByteArray> piece = co_await next;
        if (piece) {
            m_bytes += piece->size();
        }
        co_return piece;
    }
    qint64 bytes() const { return m_bytes; }

private:
    std::shared_ptr<AudioChunkSource> m_source;
    qint64 m_bytes = 0;
};

QString rawStatusWord(const TelemetryStatus& status)
{
    switch (status.kind()) {
    case TelemetryStatus::Kind::unset:
        return QStringLiteral("unset");
    case TelemetryStatus::Kind::ok:
        return QStringLiteral("ok");
    case TelemetryStatus::Kind::error:
        return QStringLiteral("error");
    case TelemetryStatus::Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// Resolves once the first of two tasks has ended.
struct FirstOf {
    std::shared_ptr<detail::Trigger> trigger = std::make_shared<detail::Trigger>();
    std::shared_ptr<int> winner = std::make_shared<int>(-1);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();
};

template<typename T>
QCoro::Task<void> watch(SharedTask<T> task, int index, FirstOf state)
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (*state.winner < 0) {
        *state.winner = index;
        *state.error = failure;
        state.trigger->fire();
    }
}

} // namespace

RealtimeDictationOrchestrator::RealtimeDictationOrchestrator(RealtimeDictationHost& host,
                                                             RealtimeSessionEnvironment environment, QObject* parent)
    : QObject(parent), m_host(host), m_environment(std::move(environment))
{
    m_sessionMaker = [this](StreamingRecorderKind kind, const RealtimeStartParameters& p) -> std::shared_ptr<RealtimeSessionHandle> {
        KeychainStore& keychain = *m_environment.keychain;
        Clock& clock = *m_environment.clock;
        switch (kind) {
        case StreamingRecorderKind::openAI:
            return std::make_shared<SessionAdapter<OpenAIRealtimeTranscriptionSession>>(
                std::make_unique<OpenAIRealtimeTranscriptionSession>(keychain, m_environment.endpoints.openAI, clock),
                [p](OpenAIRealtimeTranscriptionSession& s) {
                    return s.start(p.modelId, p.languageCode, p.prompt, p.telemetryContext);
                });
        case StreamingRecorderKind::mistral:
            return std::make_shared<SessionAdapter<MistralRealtimeTranscriptionSession>>(
                std::make_unique<MistralRealtimeTranscriptionSession>(keychain, m_environment.endpoints.mistral, clock),
                [p](MistralRealtimeTranscriptionSession& s) {
                    return s.start(MistralRealtimeTranscriptionConfiguration{p.modelId, p.languageCode, p.vocabularyHints},
                                   p.telemetryContext);
                });
        case StreamingRecorderKind::elevenLabs:
            return std::make_shared<SessionAdapter<ElevenLabsRealtimeTranscriptionSession>>(
                std::make_unique<ElevenLabsRealtimeTranscriptionSession>(keychain, m_environment.endpoints.elevenLabs, clock),
                [p](ElevenLabsRealtimeTranscriptionSession& s) { return s.start(p.languageCode, p.telemetryContext); });
        case StreamingRecorderKind::azureSpeech: {
            auto factory = m_environment.azureControllerFactory
                ? m_environment.azureControllerFactory
                : std::make_shared<AzureSpeechSDKSessionControllerFactoryImpl>(clock);
            return std::make_shared<SessionAdapter<AzureSpeechRealtimeTranscriptionSession>>(
                std::make_unique<AzureSpeechRealtimeTranscriptionSession>(factory, keychain, m_environment.defaults),
                [p](AzureSpeechRealtimeTranscriptionSession& s) { return s.start(p.languageCode, p.telemetryContext); });
        }
        }
        return nullptr;
    };
}

RealtimeDictationOrchestrator::~RealtimeDictationOrchestrator()
{
    *m_alive = false;
}

QString RealtimeDictationOrchestrator::providerLabel(StreamingRecorderKind kind)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return QStringLiteral("OpenAI");
    case StreamingRecorderKind::mistral:
        return QStringLiteral("Mistral");
    case StreamingRecorderKind::elevenLabs:
        return QStringLiteral("ElevenLabs");
    case StreamingRecorderKind::azureSpeech:
        return QStringLiteral("AzureSpeech");
    }
    return {};
}

QString RealtimeDictationOrchestrator::telemetryProviderName(StreamingRecorderKind kind)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return QStringLiteral("openai");
    case StreamingRecorderKind::mistral:
        return QStringLiteral("mistral");
    case StreamingRecorderKind::elevenLabs:
        return QStringLiteral("elevenlabs");
    case StreamingRecorderKind::azureSpeech:
        return QStringLiteral("azure_speech");
    }
    return {};
}

qsizetype RealtimeDictationOrchestrator::chunkBytes(StreamingRecorderKind kind)
{
    return kind == StreamingRecorderKind::openAI ? kOpenAIChunkBytes : kChunkBytes;
}

int RealtimeDictationOrchestrator::sampleRate(StreamingRecorderKind kind)
{
    return kind == StreamingRecorderKind::openAI ? 24000 : 16000;
}

bool RealtimeDictationOrchestrator::streamMissedAudio(StreamingRecorderKind kind, qint64 streamedBytes,
                                                      std::optional<double> duration)
{
    if (!duration || !std::isfinite(*duration) || *duration <= 0) {
        return false;
    }
    // The file and the stream come from the same buffers; allow for the last one or two.
    const double bytesPerSecond = sampleRate(kind) * 2.0;
    return double(streamedBytes) < (*duration - 0.25) * bytesPerSecond;
}

// ---------------------------------------------------------------------------------------------
// Selection and degraded marking

bool RealtimeDictationOrchestrator::shouldUseRealtimeForDictation(StreamingRecorderKind kind) const
{
    if (m_host.localOnlyMode()) {
        return false;
    }
    static const std::map<StreamingRecorderKind, TranscriptionMode> modes = {
        {StreamingRecorderKind::openAI, TranscriptionMode::openAI},
        {StreamingRecorderKind::mistral, TranscriptionMode::mistral},
        {StreamingRecorderKind::elevenLabs, TranscriptionMode::elevenLabs},
        {StreamingRecorderKind::azureSpeech, TranscriptionMode::azureSpeech},
    };
    if (m_host.transcriptionMode() != modes.at(kind) || !m_host.realtimeDictationEnabled(kind)) {
        return false;
    }
    return kind != StreamingRecorderKind::elevenLabs || m_host.elevenLabsModelOption() == QLatin1String("scribe_v2");
}

bool RealtimeDictationOrchestrator::shouldMarkRealtimeDegraded(const QUuid& jobID) const
{
    return m_host.recordingState() == RecordingState::recording && m_host.currentDictationJobID() == jobID
        && m_host.realtimeDegradedJobID() != jobID;
}

bool RealtimeDictationOrchestrator::markRealtimeDegraded(const QUuid& jobID, const QString& providerLabel,
                                                         const QString& reason, std::exception_ptr error)
{
    if (!shouldMarkRealtimeDegraded(jobID)) {
        return false;
    }
    m_host.setRealtimeDegraded(jobID, error ? reason + QStringLiteral(": ") + errorMessage(error) : reason);
    m_host.setRealtimeDictationState(RealtimeDictationState::degraded);
    m_host.showRecordingHint(kDegradedHint, kDegradedHintDuration);
    m_host.showOverlay();
    const QString category = error ? TelemetryRedactor::errorCategory(error) : QString();
    OperationalEventStore::record(OperationalEvent::make(
        OperationalEventKind::cloudFailure, OperationalEventSeverity::error, providerLabel + QStringLiteral(" realtime degraded"),
        providerLabel, error ? QStringLiteral("category=") + category : reason, *m_environment.clock));
    QString provider = providerLabel.toLower();
    if (provider == QLatin1String("elevenlabs") || provider == QLatin1String("eleven labs")) {
        provider = QStringLiteral("elevenlabs");
    } else if (provider == QLatin1String("azurespeech") || provider == QLatin1String("azure speech")
               || provider == QLatin1String("azure_speech")) {
        provider = QStringLiteral("azure_speech");
    }
    AppTelemetry::recordEvent(QStringLiteral("velka.realtime.degraded"), m_host.dictationTelemetryContext(jobID),
                              TelemetrySeverity::warning,
                              {{TelemetryAttributeKey::phase, TelemetryPhase::realtime},
                               {TelemetryAttributeKey::provider, provider},
                               {TelemetryAttributeKey::failureStage, QStringLiteral("realtime")},
                               {TelemetryAttributeKey::fallbackEnabled, true},
                               {TelemetryAttributeKey::errorCategory, error ? category : TelemetryRedactor::provider}});
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cancel

void RealtimeDictationOrchestrator::cancelRealtimeDictation(StreamingRecorderKind kind, const TelemetryStatus& status,
                                                            const QString& result, const TelemetryAttributes& givenAttributes)
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end()) {
        return;
    }
    TelemetryAttributes attributes = givenAttributes;
    attributes.insert(TelemetryAttributeKey::result, result);
    const RealtimeDictationContext context = it->second;
    m_contexts.erase(it);
    m_host.setLiveTranscriptText(QString());
    m_host.setRealtimeTimeToFirstToken(std::nullopt);
    m_host.setRealtimeDictationState(RealtimeDictationState::idle);
    m_host.setRealtimeDegraded(std::nullopt, std::nullopt);
    context.audioSendCancel.cancel();
    context.transcriptionCancel.cancel();
    context.supervisorCancel.cancel();
    recordEnd(kind, context.jobID, status, attributes);
    // The session is torn down from the event loop, never inside the caller's step.
    auto session = context.session;
    QMetaObject::invokeMethod(
        this, [session] { session->cancel(); }, Qt::QueuedConnection);
    emit realtimeDictationEnded(kind, status, attributes);
}

void RealtimeDictationOrchestrator::cancelSupervisorTask(StreamingRecorderKind kind)
{
    const auto it = m_contexts.find(kind);
    if (it != m_contexts.end()) {
        it->second.supervisorCancel.cancel();
    }
}

std::optional<StreamingRecorderKind> RealtimeDictationOrchestrator::realtimeProvider(const QUuid& jobID) const
{
    for (const auto& [kind, context] : m_contexts) {
        if (context.jobID == jobID) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<RealtimeDictationContextInfo> RealtimeDictationOrchestrator::realtimeContext(StreamingRecorderKind kind) const
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end()) {
        return std::nullopt;
    }
    return RealtimeDictationContextInfo{it->second.jobID, it->second.generation};
}

std::optional<RealtimeDictationContext> RealtimeDictationOrchestrator::realtimeDictationContext(StreamingRecorderKind kind) const
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end()) {
        return std::nullopt;
    }
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// Start

void RealtimeDictationOrchestrator::startRealtimeDictation(StreamingRecorderKind kind,
                                                           std::shared_ptr<AudioChunkStream> stream, QUuid jobID,
                                                           qint64 generation)
{
    RealtimeStartParameters parameters;
    parameters.languageCode = m_host.activeLanguageCode();
    QString modelAttribute;
    switch (kind) {
    case StreamingRecorderKind::openAI: {
        parameters.modelId = m_host.openAIModelId();
        const QStringList hints = m_host.vocabularyHints(100);
        parameters.prompt = TranscriptionPromptBuilder::combinedPrompt(m_host.openAITranscriptionPrompt(), hints);
        modelAttribute = parameters.modelId;
        break;
    }
    case StreamingRecorderKind::mistral:
        parameters.modelId = m_host.mistralModelId();
        parameters.vocabularyHints = m_host.vocabularyHints(100);
        modelAttribute = parameters.modelId;
        break;
    case StreamingRecorderKind::elevenLabs:
        modelAttribute = QStringLiteral("scribe_v2_realtime");
        break;
    case StreamingRecorderKind::azureSpeech:
        modelAttribute = QStringLiteral("azure_speech_realtime");
        break;
    }
    const TelemetryAttributes attributes{{TelemetryAttributeKey::phase, TelemetryPhase::realtime},
                                         {TelemetryAttributeKey::provider, telemetryProviderName(kind)},
                                         {TelemetryAttributeKey::modelID, modelAttribute}};
    const TelemetryContext context = TelemetryContext::forJob(jobID, generation);
    parameters.telemetryContext = context;
    if (kind == StreamingRecorderKind::mistral) {
        qCInfo(lcMistralRealtimeDictation).nospace()
            << "[MistralRealtime] starting dictation job=" << uppercaseUuidString(jobID)
            << " model=" << parameters.modelId << " language=" << parameters.languageCode.value_or(QStringLiteral("auto"))
            << " hints=" << parameters.vocabularyHints.size();
    }

    RealtimeDictationContext record;
    record.jobID = jobID;
    record.generation = generation;
    record.parameters = parameters;
    record.batchHints = m_host.vocabularyHints(100);
    switch (kind) {
    case StreamingRecorderKind::openAI:
    case StreamingRecorderKind::mistral:
        record.realtimeModelId = parameters.modelId;
        break;
    case StreamingRecorderKind::elevenLabs:
        record.realtimeModelId = m_host.elevenLabsModelOption();
        break;
    case StreamingRecorderKind::azureSpeech:
        record.realtimeModelId = QStringLiteral("fast");
        break;
    }
    switch (kind) {
    case StreamingRecorderKind::openAI:
        record.batchModelId = parameters.modelId;
        break;
    case StreamingRecorderKind::mistral:
        // The realtime-only model cannot transcribe a file.
        record.batchModelId = parameters.modelId == QLatin1String("voxtral-mini-transcribe-realtime-2602")
            ? QStringLiteral("voxtral-mini-latest")
            : parameters.modelId;
        break;
    case StreamingRecorderKind::elevenLabs:
        record.batchModelId = m_host.batchModelId(kind);
        break;
    case StreamingRecorderKind::azureSpeech:
        record.batchModelId = QStringLiteral("fast");
        break;
    }
    record.session = m_sessionMaker(kind, parameters);
    const auto startTime = m_environment.clock->monotonic();
    // The record is stored before any task starts: the tasks run eagerly up to their first wait
    // and must find their context in place.
    m_contexts[kind] = record;
    RealtimeDictationContext& stored = m_contexts[kind];
    stored.audioSendTask = SharedTask<void>(runAudioSend(stored.session, std::move(stream), chunkBytes(kind),
                                                         stored.audioSendCancel, context, attributes, stored.audioDropped,
                                                         stored.streamedBytes));
    stored.transcriptionTask = SharedTask<QString>(runTranscription(kind, stored.session, jobID, startTime,
                                                                    stored.transcriptionCancel, context, attributes,
                                                                    stored.timeToFirstToken));
    // The two tasks may have ended already; the supervisor finds them in the record.
    const auto current = m_contexts.find(kind);
    if (current == m_contexts.end() || current->second.jobID != jobID) {
        return;
    }
    RealtimeDictationContext& live = current->second;
    live.supervisorTask = SharedTask<void>(runSupervisor(kind, live.audioSendTask, live.transcriptionTask,
                                                         live.audioSendCancel, live.transcriptionCancel, live.session, jobID,
                                                         live.supervisorCancel));
}

QCoro::Task<void> RealtimeDictationOrchestrator::runAudioSend(std::shared_ptr<RealtimeSessionHandle> session,
                                                              std::shared_ptr<AudioChunkSource> stream, qsizetype chunkSize,
                                                              CancelToken cancel, std::optional<TelemetryContext> context,
                                                              TelemetryAttributes attributes,
                                                              std::shared_ptr<bool> audioDropped,
                                                              std::shared_ptr<qint64> streamedBytes)
{
    TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::realtimeAudioSend, context, attributes);
    try {
        auto counted = std::make_shared<CountingSource>(std::move(stream));
        RealtimeAudioChunker::ChunkedSequence chunks(counted, chunkSize, kChunkerCapBytes);
        qint64 sent = 0;
        for (;;) {
            auto next = chunks.next();
            std::optional<QByteArray> chunk = co_await next;
            cancel.throwIfCancelled();
            if (!chunk) {
                break;
            }
            sent += chunk->size();
            *streamedBytes = counted->bytes();
            auto append = session->appendAudio(std::move(*chunk));
            co_await append;
        }
        *streamedBytes = counted->bytes();
        // Only an odd trailing byte may stay behind; anything more was dropped by the chunker.
        if (session->audioWasDropped() || counted->bytes() - sent > 1) {
            *audioDropped = true;
        }
        auto commit = session->commit();
        co_await commit;
        span.end(TelemetryStatus::ok());
    } catch (...) {
        span.endWithError(std::current_exception());
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Transcription

bool RealtimeDictationOrchestrator::isLiveJob(const QUuid& jobID) const
{
    return m_host.currentDictationJobID() == jobID && m_host.realtimeDegradedJobID() != jobID;
}

void RealtimeDictationOrchestrator::applyRealtimeSessionReady(const QUuid& jobID)
{
    if (!isLiveJob(jobID)) {
        return;
    }
    m_host.setRealtimeDictationState(RealtimeDictationState::streaming);
}

void RealtimeDictationOrchestrator::applyRealtimeText(const QString& text, const QUuid& jobID, double timeToFirstToken,
                                                      bool isFirstToken)
{
    if (!isLiveJob(jobID)) {
        return;
    }
    if (isFirstToken && !m_host.realtimeTimeToFirstToken()) {
        m_host.setRealtimeTimeToFirstToken(std::max(0.0, timeToFirstToken));
    }
    m_host.setRealtimeDictationState(RealtimeDictationState::streaming);
    m_host.setLiveTranscriptText(text);
    if (isFirstToken) {
        m_host.showOverlay();
    }
}

QCoro::Task<QString> RealtimeDictationOrchestrator::runTranscription(StreamingRecorderKind kind,
                                                                     std::shared_ptr<RealtimeSessionHandle> session,
                                                                     QUuid jobID, std::chrono::milliseconds startTime,
                                                                     CancelToken cancel,
                                                                     std::optional<TelemetryContext> context,
                                                                     TelemetryAttributes attributes,
                                                                     std::shared_ptr<std::optional<double>> timeToFirstToken)
{
    auto alive = m_alive;
    TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::realtimeTranscription, context, attributes);
    try {
        auto starting = session->start();
        auto stream = std::make_shared<RealtimeTranscriptionStream>(co_await starting);
        // A cancel while waiting for the next event ends the stream: the task then returns what
        // it has.
        const quint64 callback = cancel.onCancel([stream] { stream->cancel(); });
        RealtimeLiveTranscript transcript(kind);
        for (;;) {
            auto next = stream->next();
            std::optional<RealtimeTranscriptionEvent> event = co_await next;
            if (!event) {
                break;
            }
            if (cancel.isCancelled()) {
                cancel.removeCallback(callback);
                throw CancelledError();
            }
            if (event->kind == RealtimeTranscriptionEvent::Kind::sessionReady) {
                if (*alive) {
                    applyRealtimeSessionReady(jobID);
                }
                continue;
            }
            const bool wasPending = transcript.firstTokenPending();
            const auto update = transcript.accept(*event);
            if (!update || !*alive) {
                continue; // dropped, or the model is gone: assemble without publishing
            }
            const double ttft = update->isFirstToken && wasPending
                ? toSeconds(m_environment.clock->monotonic() - startTime)
                : 0.0;
            if (update->isFirstToken && !*timeToFirstToken) {
                *timeToFirstToken = std::max(0.0, ttft);
            }
            applyRealtimeText(update->text, jobID, ttft, update->isFirstToken);
        }
        cancel.removeCallback(callback);
        // A pass that was cancelled holds only part of the text: it fails rather than pass
        // the part off as the whole, so a finish transcribes the complete recording instead.
        if (cancel.isCancelled()) {
            throw CancelledError();
        }
        const QString finalText = transcript.finalTranscript();
        span.addAttributes({{TelemetryAttributeKey::textOutputChars, graphemeCount(finalText)}});
        span.end(TelemetryStatus::ok());
        co_return finalText;
    } catch (...) {
        span.endWithError(std::current_exception());
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Supervision

QCoro::Task<void> RealtimeDictationOrchestrator::runSupervisor(StreamingRecorderKind kind, SharedTask<void> audioSend,
                                                               SharedTask<QString> transcription,
                                                               CancelToken audioSendCancel, CancelToken transcriptionCancel,
                                                               std::shared_ptr<RealtimeSessionHandle> session, QUuid jobID,
                                                               CancelToken cancel)
{
    // The first task to end decides: a pass that breaks off while the user is still recording
    // is marked at once, not only when the other task has ended at stop.
    // Taken before the first suspension: the orchestrator may be gone when the wait ends.
    auto alive = m_alive;
    FirstOf first;
    detach(watch(audioSend, 0, first));
    detach(watch(transcription, 1, first));
    if (!first.trigger->fired()) {
        detail::Trigger::Awaiter waiting{first.trigger};
        co_await waiting;
    }
    // A dictation torn down by its cancel is not judged: its tasks ended because of it.
    if (!*alive || cancel.isCancelled()) {
        co_return;
    }
    const std::exception_ptr error = *first.error;
    if (error && isCancellation(error)) {
        co_return;
    }
    const bool marked = error ? markRealtimeDegraded(jobID, providerLabel(kind), kFailure, error)
                              : markRealtimeDegraded(jobID, providerLabel(kind), kEndedUnexpectedly);
    if (!marked) {
        co_return;
    }
    audioSendCancel.cancel();
    transcriptionCancel.cancel();
    session->cancel();
}

} // namespace velka

namespace velka {

// ---------------------------------------------------------------------------------------------
// Finish to the insert destination

namespace {
const QString kRealtimeFinished = QStringLiteral("realtime_finished");
const QString kNoSpeech = QStringLiteral("no_speech");
const QString kFailed = QStringLiteral("failed");

QString realtimeLabel(StreamingRecorderKind kind, const QString& modelId)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return openAIRealtimeEngineLabel(modelId);
    case StreamingRecorderKind::mistral:
        return mistralRealtimeEngineLabel(modelId);
    case StreamingRecorderKind::elevenLabs:
        return elevenLabsRealtimeEngineLabel(modelId);
    case StreamingRecorderKind::azureSpeech:
        return azureSpeechRealtimeEngineLabel(modelId);
    }
    return modelId;
}

TranscriptionMode modeOf(StreamingRecorderKind kind)
{
    switch (kind) {
    case StreamingRecorderKind::openAI:
        return TranscriptionMode::openAI;
    case StreamingRecorderKind::mistral:
        return TranscriptionMode::mistral;
    case StreamingRecorderKind::elevenLabs:
        return TranscriptionMode::elevenLabs;
    case StreamingRecorderKind::azureSpeech:
        return TranscriptionMode::azureSpeech;
    }
    return TranscriptionMode::openAI;
}

bool wasDelivered(const QString& insertionResult)
{
    return insertionResult == TelemetryResult::inserted || insertionResult == TelemetryResult::copiedToClipboard;
}

// The live pass's final text once its audio has been sent; throws the stream's failure, or
// audioDropped when audio was lost on the way.
QCoro::Task<QString> realtimeText(StreamingRecorderKind kind, RealtimeDictationContext context,
                                  std::optional<double> recordingDuration)
{
    co_await context.audioSendTask;
    QString text = co_await context.transcriptionTask;
    if (*context.audioDropped
        || RealtimeDictationOrchestrator::streamMissedAudio(kind, *context.streamedBytes, recordingDuration)) {
        throw RealtimeDictationError::audioDropped();
    }
    co_return text;
}

} // namespace

// What the transcript delivery is given by either pass.
struct RealtimeDictationOrchestrator::Delivery {
    bool batchPass = false;
    QString rawText;
    QString processedText;
    QString finalText;
    std::optional<AppliedAITransform> transform;
    QString engineLabel;
    QString modelId;
    std::optional<QString> languageCode;
    std::optional<double> timeToFirstToken;
    std::optional<double> transcriptionDuration;
};

bool RealtimeDictationOrchestrator::isCurrent(qint64 generation, const QUuid& jobID) const
{
    return m_host.dictationGeneration() == generation && m_host.currentDictationJobID() == jobID;
}

void RealtimeDictationOrchestrator::finishRealtimeDictation(StreamingRecorderKind kind, const Recording& recording,
                                                            qint64 generation, QUuid jobID)
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end() || it->second.jobID != jobID || !recording.audioURL) {
        cancelRealtimeDictation(kind, TelemetryStatus::ok(), kRealtimeFinished);
        m_host.hideOverlay();
        return;
    }
    // The finish owns its context from here: a new dictation's start, which cancels every
    // running realtime context, must not cut this pass short.
    RealtimeDictationContext context = it->second;
    m_contexts.erase(it);

    FinishSnapshot snapshot;
    snapshot.textProcessing = m_host.textProcessing();
    snapshot.languageCode = m_host.activeLanguageCode();
    snapshot.keepTranscripts = m_host.keepTranscripts();
    snapshot.keepRecordings = m_host.keepRecordings();
    snapshot.audioPath = recording.audioURL->toLocalFile();
    m_activeDictationContext = DictationTaskContext{jobID, recording.id, recording.audioURL, std::nullopt};
    m_host.joinDeliveryLine(jobID);

    const CancelToken cancel;
    m_finishes[jobID] = Finish{{}, cancel};
    SharedTask<void> task(runFinish(kind, recording, generation, jobID, context, snapshot, cancel));
    // A finish that ended at once has already removed its entry.
    const auto entry = m_finishes.find(jobID);
    if (entry != m_finishes.end() && !task.isFinished()) {
        entry->second.task = task;
    }
}

bool RealtimeDictationOrchestrator::hasActiveDictationTask() const
{
    return m_activeDictationContext && m_finishes.count(m_activeDictationContext->jobID) > 0;
}

void RealtimeDictationOrchestrator::cancelActiveDictationTask()
{
    if (m_activeDictationContext && m_host.currentDictationJobID() == m_activeDictationContext->jobID) {
        cancelFinish(m_activeDictationContext->jobID);
    }
}

void RealtimeDictationOrchestrator::cancelFinish(const QUuid& jobID)
{
    const auto it = m_finishes.find(jobID);
    if (it != m_finishes.end()) {
        it->second.cancel.cancel();
    }
}

std::optional<SharedTask<void>> RealtimeDictationOrchestrator::finishTask(const QUuid& jobID) const
{
    const auto it = m_finishes.find(jobID);
    if (it == m_finishes.end()) {
        return std::nullopt;
    }
    return it->second.task;
}

void RealtimeDictationOrchestrator::endFinish(const QUuid& jobID, const RealtimeDictationContext& context)
{
    // The pass's own tasks and session end with it, whatever the outcome.
    context.audioSendCancel.cancel();
    context.transcriptionCancel.cancel();
    context.supervisorCancel.cancel();
    auto session = context.session;
    QMetaObject::invokeMethod(
        this, [session] { session->cancel(); }, Qt::QueuedConnection);
    if (m_activeDictationContext && m_activeDictationContext->jobID == jobID) {
        m_activeDictationContext.reset();
    }
    m_finishes.erase(jobID);
    m_host.leaveDeliveryLine(jobID);
}

void RealtimeDictationOrchestrator::closeFinish(StreamingRecorderKind kind, const QUuid& jobID,
                                                const RealtimeDictationContext& context, const TelemetryStatus& status,
                                                const QString& result, TelemetryAttributes attributes)
{
    attributes.insert(TelemetryAttributeKey::result, result);
    // The live state belongs to whichever dictation is current: only this one's is reset.
    if (m_host.currentDictationJobID() == jobID) {
        m_host.setLiveTranscriptText(QString());
        m_host.setRealtimeTimeToFirstToken(std::nullopt);
        m_host.setRealtimeDictationState(RealtimeDictationState::idle);
        m_host.setRealtimeDegraded(std::nullopt, std::nullopt);
    }
    recordEnd(kind, jobID, status, attributes);
    emit realtimeDictationEnded(kind, status, attributes);
    endFinish(jobID, context);
}

void RealtimeDictationOrchestrator::recordEnd(StreamingRecorderKind kind, const QUuid& jobID,
                                              const TelemetryStatus& status, TelemetryAttributes attributes)
{
    attributes.insert(TelemetryAttributeKey::phase, TelemetryPhase::realtime);
    attributes.insert(TelemetryAttributeKey::provider, telemetryProviderName(kind));
    attributes.insert(QStringLiteral("velka.status"), rawStatusWord(status));
    auto context = m_host.dictationTelemetryContext(jobID);
    if (!context) {
        context = TelemetryContext::forJob(jobID, std::nullopt);
    }
    AppTelemetry::recordEvent(QStringLiteral("velka.realtime.dictation_end"), context,
                              status.kind() == TelemetryStatus::Kind::error ? TelemetrySeverity::warning
                                                                              : TelemetrySeverity::info,
                              attributes);
}

TranscriptionOptions RealtimeDictationOrchestrator::batchFallbackOptions(StreamingRecorderKind kind,
                                                                       const RealtimeDictationContext& context,
                                                                       const std::optional<QString>& languageCode) const
{
    const QStringList& hints = context.batchHints;
    TranscriptionOptions options;
    options.languageCode = languageCode;
    options.vocabularyHints = hints;
    options.modelId = context.batchModelId;
    if (kind == StreamingRecorderKind::openAI) {
        options.prompt = context.parameters.prompt;
    } else if (kind == StreamingRecorderKind::azureSpeech && !hints.isEmpty()) {
        options.prompt = hints.join(QStringLiteral(", "));
    }
    return options;
}

QCoro::Task<void> RealtimeDictationOrchestrator::runFinish(StreamingRecorderKind kind, Recording recording,
                                                           qint64 generation, QUuid jobID,
                                                           RealtimeDictationContext context, FinishSnapshot snapshot,
                                                           CancelToken cancel)
{
    auto alive = m_alive;
    // A cancelled finish ends its live pass at once instead of waiting for the provider.
    cancel.onCancel([context] {
        context.audioSendCancel.cancel();
        context.transcriptionCancel.cancel();
    });
    if (isCurrent(generation, jobID)) {
        m_host.setDictationStatus(DictationStatus::transcribing());
        m_host.showOverlay();
    }
    const auto processor = TranscriptPostProcessor::shared();
    std::exception_ptr realtimeError;
    std::optional<Delivery> delivery;

    if (m_host.realtimeDegradedJobID() == jobID) {
        realtimeError = std::make_exception_ptr(CancelledError());
    } else {
        const auto start = m_environment.clock->monotonic();
        QString text;
        try {
            auto waiting = realtimeText(kind, context, recording.duration);
            text = co_await waiting;
        } catch (...) {
            realtimeError = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        if (!realtimeError) {
            if (cancel.isCancelled()) {
                endFinish(jobID, context);
                co_return;
            }
            const auto textTime = m_environment.clock->monotonic();
            Delivery d;
            d.rawText = text;
            d.processedText = processor->process(text, snapshot.textProcessing, snapshot.languageCode);
            auto transforming = m_host.applyAITransformIfNeeded(d.processedText, generation, jobID, cancel);
            const auto transformed = co_await transforming;
            if (!*alive) {
                co_return;
            }
            d.finalText = transformed.text;
            d.transform = transformed.transform;
            d.engineLabel = realtimeLabel(kind, context.realtimeModelId);
            d.modelId = context.realtimeModelId;
            d.languageCode = snapshot.languageCode;
            d.timeToFirstToken = *context.timeToFirstToken;
            d.transcriptionDuration = toSeconds(textTime - start);
            delivery = d;
        }
    }

    // The batch pass when the live one failed, then the delivery of whichever text is in hand.
    {
        if (!delivery) {
            // Batch fallback.
            if (cancel.isCancelled()) {
                endFinish(jobID, context);
                co_return;
            }
            if (kind == StreamingRecorderKind::mistral) {
                qCCritical(lcMistralRealtimeDictation).nospace()
                    << "[MistralRealtime] realtime pass failed; falling back to batch job="
                    << uppercaseUuidString(jobID) << " model=" << context.realtimeModelId
                    << " error=" << errorMessage(realtimeError);
            }
            const TranscriptionOptions options = batchFallbackOptions(kind, context, snapshot.languageCode);
            TranscriptionOutput output;
            std::exception_ptr batchError;
            try {
                auto transcribing = m_host.batchEngine(kind).transcribe(snapshot.audioPath, options, cancel,
                                                                       context.parameters.telemetryContext);
                output = co_await transcribing;
            } catch (...) {
                batchError = std::current_exception();
            }
            if (!*alive) {
                co_return;
            }
            if (batchError) {
                if (isCancellation(batchError) && cancel.isCancelled()) {
                    endFinish(jobID, context);
                    co_return;
                }
                if (kind == StreamingRecorderKind::mistral) {
                    qCCritical(lcMistralRealtimeDictation).nospace()
                        << "[MistralRealtime] batch fallback failed job=" << uppercaseUuidString(jobID)
                        << " model=" << context.batchModelId << " error=" << errorMessage(batchError);
                }
                if (isCurrent(generation, jobID)) {
                    m_host.setDictationStatus(DictationStatus::error(errorMessage(batchError)));
                    m_host.hideOverlayAfter(jobID, std::chrono::milliseconds(2000), true);
                }
                closeFinish(kind, jobID, context, TelemetryStatus::error(TelemetryRedactor::errorCategory(batchError)),
                            kFailed, AppTelemetry::errorAttributes(batchError));
                co_return;
            }
            Delivery d;
            d.batchPass = true;
            d.rawText = output.text;
            d.languageCode = output.languageCode ? output.languageCode : snapshot.languageCode;
            d.processedText = processor->process(output.text, snapshot.textProcessing, d.languageCode);
            auto transforming = m_host.applyAITransformIfNeeded(d.processedText, generation, jobID, cancel);
            const auto transformed = co_await transforming;
            if (!*alive) {
                co_return;
            }
            d.finalText = transformed.text;
            d.transform = transformed.transform;
            d.engineLabel = output.engineName;
            d.modelId = context.batchModelId;
            d.transcriptionDuration = output.transcriptionDuration;
            delivery = d;
        }

        // Transcript delivery.
        const Delivery& d = *delivery;
        if (cancel.isCancelled()) {
            endFinish(jobID, context);
            co_return;
        }
        TranscriptRecord record;
        const QFileInfo audioFile(snapshot.audioPath);
        record.recordingID = audioFile.completeBaseName();
        record.createdAt = recording.createdAt;
        record.updatedAt = m_environment.clock->now();
        record.sourceFilename = audioFile.fileName();
        if (recording.duration && std::isfinite(*recording.duration) && *recording.duration > 0) {
            record.audioDuration = recording.duration;
        }
        record.engine = realtimeEngineLabel(d.engineLabel, d.transform);
        record.transcriptionMode = rawValue(modeOf(kind));
        record.modelId = d.modelId;
        record.languageCode = d.languageCode;
        record.text = d.finalText.trimmed();
        const QString cleaned = d.processedText.trimmed();
        if (!cleaned.isEmpty() && cleaned != record.text) {
            record.cleanedText = cleaned;
        }
        const QString raw = d.rawText.trimmed();
        if (!raw.isEmpty() && raw != record.cleanedText.value_or(record.text)) {
            record.rawText = raw;
        }
        if (d.transform && d.transform->transform != AITextTransform::none) {
            record.aiTransform = rawValue(d.transform->transform);
        }
        record.timeToFirstToken = d.timeToFirstToken;
        record.transcriptionDuration = d.transcriptionDuration;

        bool recordWritten = true;
        std::exception_ptr writeError;
        if (snapshot.keepTranscripts) {
            try {
                m_host.saveTranscriptRecord(record, snapshot.audioPath);
            } catch (...) {
                writeError = std::current_exception();
                recordWritten = false;
            }
        }
        if (writeError) {
            // The text is in hand: deliver it rather than throw it away, but keep the recording
            // (no retention), since no transcript of it was saved.
            qCWarning(lcMistralRealtimeDictation).nospace()
                << "[Realtime] transcript record could not be written job=" << uppercaseUuidString(jobID)
                << " error=" << errorMessage(writeError);
        }
        if (m_host.currentDictationJobID() == jobID) {
            m_host.setLastTranscriptText(record.text);
        }
        if (recordWritten) {
            m_host.applyTranscriptRecord(record, record.recordingID);
        }
        const QString finalText = d.finalText.trimmed();
        if (cancel.isCancelled()) {
            endFinish(jobID, context);
            co_return;
        }
        const std::exception_ptr closingError = writeError ? writeError : realtimeError;
        if (!finalText.isEmpty()) {
            auto inserting = m_host.insertDictationText(finalText, generation, jobID, cancel);
            const QString insertion = co_await inserting;
            if (!*alive) {
                co_return;
            }
            // Retention may delete the audio: only once the text reached the user, and only
            // when a transcript of it was saved as asked.
            if (wasDelivered(insertion) && recordWritten) {
                m_host.applyRecordingRetention(recording.id, snapshot.audioPath, snapshot.keepRecordings,
                                               snapshot.keepTranscripts);
            }
            if (d.batchPass && kind == StreamingRecorderKind::mistral) {
                qCInfo(lcMistralRealtimeDictation).nospace()
                    << "[MistralRealtime] batch fallback succeeded job=" << uppercaseUuidString(jobID)
                    << " model=" << context.batchModelId << " chars=" << graphemeCount(finalText);
            }
            if (d.batchPass || writeError) {
                closeFinish(kind, jobID, context, TelemetryStatus::error(TelemetryRedactor::errorCategory(closingError)),
                            kFailed, AppTelemetry::errorAttributes(closingError));
            } else {
                closeFinish(kind, jobID, context, TelemetryStatus::ok(), kRealtimeFinished);
            }
            co_return;
        }
        // Nothing was heard: the recording stays, so it can be transcribed again.
        if (isCurrent(generation, jobID)) {
            m_host.setDictationStatus(DictationStatus::noSpeech());
            m_host.hideOverlayAfter(jobID, std::chrono::milliseconds(1300), true);
        }
        closeFinish(kind, jobID, context, TelemetryStatus::ok(), kNoSpeech);
        co_return;
    }
}

} // namespace velka

namespace velka {

// ---------------------------------------------------------------------------------------------
// Finish to the Inbox

void RealtimeDictationOrchestrator::finishRealtimeInboxDictation(StreamingRecorderKind kind, const Recording& recording,
                                                                 qint64 generation, QUuid jobID)
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end() || it->second.jobID != jobID || !recording.audioURL) {
        cancelRealtimeDictation(kind, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
        m_host.hideOverlay();
        return;
    }
    RealtimeDictationContext context = it->second;
    m_contexts.erase(it);

    FinishSnapshot snapshot;
    snapshot.textProcessing = m_host.textProcessing();
    snapshot.languageCode = m_host.activeLanguageCode();
    snapshot.audioPath = recording.audioURL->toLocalFile();

    InboxItem item;
    item.id = uppercaseUuidString(QUuid::createUuid());
    item.createdAt = m_environment.clock->now();
    item.recordingID = recording.id;
    item.recordingIDs = {recording.id};
    item.transcriptStatus = InboxItem::TranscriptStatus::transcribing;
    if (const auto front = m_host.frontmostApplication(); front && front->identifier != m_host.ownApplicationIdentifier()) {
        item.sourceAppBundleIdentifier = front->identifier.isEmpty() ? std::nullopt : std::optional<QString>(front->identifier);
        item.sourceAppName = front->displayName.isEmpty() ? std::nullopt : std::optional<QString>(front->displayName);
    }
    m_host.saveInboxItem(item); // a failed write is logged by the store; the finish writes again at the end
    m_activeDictationContext = DictationTaskContext{jobID, recording.id, recording.audioURL, item.id};

    const CancelToken cancel;
    m_finishes[jobID] = Finish{{}, cancel};
    m_inboxFinishes[item.id] = jobID;
    SharedTask<void> task(runInboxFinish(kind, recording, generation, jobID, context, snapshot, item, cancel));
    const auto entry = m_finishes.find(jobID);
    if (entry != m_finishes.end() && !task.isFinished()) {
        entry->second.task = task;
    }
}

void RealtimeDictationOrchestrator::cancelInboxTranscription(const QString& itemID)
{
    const auto it = m_inboxFinishes.find(itemID);
    if (it != m_inboxFinishes.end()) {
        cancelFinish(it->second);
    }
}

std::optional<QString> RealtimeDictationOrchestrator::inboxItemID(const QUuid& jobID) const
{
    for (const auto& [itemID, job] : m_inboxFinishes) {
        if (job == jobID) {
            return itemID;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> RealtimeDictationOrchestrator::runInboxFinish(StreamingRecorderKind kind, Recording recording,
                                                                qint64 generation, QUuid jobID,
                                                                RealtimeDictationContext context, FinishSnapshot snapshot,
                                                                InboxItem item, CancelToken cancel)
{
    auto alive = m_alive;
    const auto end = [this, &context, &jobID, &item, generation] {
        m_inboxFinishes.erase(item.id);
        // The item was deleted while its text was coming: the panel has nothing left to show.
        // (A cancel of the dictation has put a new job in place and shows its own state.)
        if (isCurrent(generation, jobID)) {
            m_host.setLiveTranscriptText(QString());
            m_host.setRealtimeDictationState(RealtimeDictationState::idle);
            m_host.setDictationStatus(DictationStatus::idle());
            m_host.hideOverlay();
        }
        endFinish(jobID, context);
    };
    // A cancelled finish (the item deleted, or the dictation cancelled) ends its live pass at once.
    cancel.onCancel([context] {
        context.audioSendCancel.cancel();
        context.transcriptionCancel.cancel();
    });
    if (isCurrent(generation, jobID)) {
        m_host.setDictationStatus(DictationStatus::transcribing());
        m_host.showOverlay();
    }
    const auto processor = TranscriptPostProcessor::shared();
    const QFileInfo audioFile(snapshot.audioPath);

    // The transcript record of either pass.
    const auto makeRecord = [&](const QString& raw, const QString& processed, const QString& engine,
                                const QString& modelId, const std::optional<QString>& language,
                                std::optional<double> ttft, std::optional<double> duration, const QString& mode) {
        TranscriptRecord record;
        record.recordingID = audioFile.completeBaseName();
        record.createdAt = recording.createdAt;
        record.updatedAt = m_environment.clock->now();
        record.sourceFilename = audioFile.fileName();
        if (recording.duration && std::isfinite(*recording.duration) && *recording.duration > 0) {
            record.audioDuration = recording.duration;
        }
        record.engine = engine;
        record.transcriptionMode = mode;
        record.modelId = modelId;
        record.languageCode = language;
        record.text = processed.trimmed();
        const QString rawTrimmed = raw.trimmed();
        if (!rawTrimmed.isEmpty() && rawTrimmed != record.text) {
            record.rawText = rawTrimmed;
        }
        record.timeToFirstToken = ttft;
        record.transcriptionDuration = duration;
        return record;
    };

    // Files `processed` into the item: completed with the text, or failed when nothing was heard
    // (the item keeps its recording, to retry or delete). Always updates status, overlay and the
    // context.
    const auto complete = [&](const QString& processed, const TranscriptRecord& record) {
        const std::optional<InboxItem> listed = m_host.inboxItem(item.id);
        InboxItem updated = listed.value_or(item);
        const bool empty = processed.trimmed().isEmpty();
        if (empty) {
            updated.transcriptStatus = InboxItem::TranscriptStatus::failed;
        } else {
            updated.transcriptText = processed;
            updated.transcriptStatus = InboxItem::TranscriptStatus::completed;
        }
        // An item whose first write failed is written now.
        const bool written = listed ? m_host.updateInboxItem(updated) : m_host.saveInboxItem(updated);
        if (!written) {
            // The list shows the new state, but the disk does not hold it: say so (the record and
            // the recording keep the text).
            if (isCurrent(generation, jobID)) {
                m_host.setDictationStatus(DictationStatus::error(kInboxSaveFailed));
                m_host.hideOverlayAfter(jobID, std::chrono::milliseconds(2000), true);
            }
            const auto error = std::make_exception_ptr(Error(kInboxSaveFailed));
            closeFinish(kind, jobID, context, TelemetryStatus::error(TelemetryRedactor::errorCategory(error)),
                        QStringLiteral("failed"), AppTelemetry::errorAttributes(error));
            m_inboxFinishes.erase(item.id);
            return;
        }
        if (isCurrent(generation, jobID)) {
            if (empty) {
                m_host.setDictationStatus(DictationStatus::noSpeech());
            } else {
                m_host.setDictationStatus(DictationStatus::inserted());
                m_host.setLastTranscriptText(record.text);
            }
            m_host.hideOverlayAfter(jobID, std::chrono::milliseconds(900), true);
        }
        closeFinish(kind, jobID, context, TelemetryStatus::ok(),
                    empty ? QStringLiteral("no_speech") : QStringLiteral("saved_to_inbox"));
        m_inboxFinishes.erase(item.id);
    };

    // A record that cannot be written is logged; the text still goes into the item.
    const auto saveRecord = [&](const TranscriptRecord& record) {
        try {
            m_host.saveTranscriptRecord(record, snapshot.audioPath);
        } catch (...) {
            qCWarning(lcMistralRealtimeDictation).nospace()
                << "[Realtime] transcript record could not be written job=" << uppercaseUuidString(jobID)
                << " error=" << errorMessage(std::current_exception());
        }
    };

    const auto fail = [&](std::exception_ptr error) {
        const std::optional<InboxItem> listed = m_host.inboxItem(item.id);
        InboxItem updated = listed.value_or(item);
        updated.transcriptStatus = InboxItem::TranscriptStatus::failed;
        // An item whose first write failed is written now: the Inbox offers the retry. A listed
        // item shows the failure even when its write fails (the next start marks it failed on
        // disk); one that could be written neither time is in no Inbox, and the user is told so.
        bool filed = true;
        if (listed) {
            m_host.updateInboxItem(updated);
        } else {
            filed = m_host.saveInboxItem(updated);
        }
        if (isCurrent(generation, jobID)) {
            m_host.setDictationStatus(DictationStatus::error(filed ? errorMessage(error) : kInboxSaveFailed));
            m_host.hideOverlayAfter(jobID, std::chrono::milliseconds(2000), true);
        }
        closeFinish(kind, jobID, context, TelemetryStatus::error(TelemetryRedactor::errorCategory(error)),
                    QStringLiteral("failed"), AppTelemetry::errorAttributes(error));
        m_inboxFinishes.erase(item.id);
    };

    std::exception_ptr realtimeError;
    if (m_host.realtimeDegradedJobID() == jobID) {
        realtimeError = std::make_exception_ptr(CancelledError());
    } else {
        const auto start = m_environment.clock->monotonic();
        QString text;
        try {
            auto waiting = realtimeText(kind, context, recording.duration);
            text = co_await waiting;
        } catch (...) {
            realtimeError = std::current_exception();
        }
        if (!*alive) {
            co_return;
        }
        if (!realtimeError) {
            if (cancel.isCancelled()) {
                end();
                co_return;
            }
            const auto textTime = m_environment.clock->monotonic();
            const QString processed = processor->process(text, snapshot.textProcessing, snapshot.languageCode);
            const TranscriptRecord record = makeRecord(text, processed, realtimeLabel(kind, context.realtimeModelId),
                                                       context.realtimeModelId, snapshot.languageCode,
                                                       *context.timeToFirstToken, toSeconds(textTime - start),
                                                       rawValue(modeOf(kind)));
            if (cancel.isCancelled()) {
                end();
                co_return;
            }
            saveRecord(record);
            complete(processed, record);
            co_return;
        }
    }

    if (cancel.isCancelled()) {
        end();
        co_return;
    }
    if (kind != StreamingRecorderKind::mistral) {
        fail(realtimeError);
        co_return;
    }

    // Mistral: transcribe the recording in batch.
    qCCritical(lcMistralRealtimeDictation).nospace()
        << "[MistralRealtime] inbox realtime pass failed; falling back to batch job="
        << uppercaseUuidString(jobID) << " model=" << context.realtimeModelId
        << " error=" << errorMessage(realtimeError);
    const TranscriptionOptions options = batchFallbackOptions(kind, context, snapshot.languageCode);
    std::exception_ptr batchError;
    TranscriptionOutput output;
    try {
        auto transcribing = m_host.batchEngine(kind).transcribe(snapshot.audioPath, options, cancel,
                                                               context.parameters.telemetryContext);
        output = co_await transcribing;
    } catch (...) {
        batchError = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (!batchError) {
        const std::optional<QString> language = output.languageCode ? output.languageCode : snapshot.languageCode;
        const QString processed = processor->process(output.text, snapshot.textProcessing, language);
        const TranscriptRecord record = makeRecord(output.text, processed, output.engineName, context.batchModelId, language,
                                                   std::nullopt, output.transcriptionDuration, QStringLiteral("mistral"));
        if (cancel.isCancelled()) {
            end();
            co_return;
        }
        saveRecord(record);
        complete(processed, record);
        qCInfo(lcMistralRealtimeDictation).nospace()
            << "[MistralRealtime] inbox batch fallback succeeded job=" << uppercaseUuidString(jobID)
            << " model=" << context.batchModelId << " chars=" << graphemeCount(processed);
        co_return;
    }
    if (isCancellation(batchError) && cancel.isCancelled()) {
        end();
        co_return;
    }
    qCCritical(lcMistralRealtimeDictation).nospace()
        << "[MistralRealtime] inbox batch fallback failed job=" << uppercaseUuidString(jobID)
        << " model=" << context.batchModelId << " error=" << errorMessage(batchError);
    fail(batchError);
}

} // namespace velka
