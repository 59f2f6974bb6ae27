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
#include "text/VocabularyHintBuilder.h"

#include <QLoggingCategory>

namespace velka {

VELKA_DECLARE_LOG(lcMistralRealtimeDictation)
VELKA_DEFINE_LOG(lcMistralRealtimeDictation, "MistralRealtime.Dictation")

RealtimeSessionHandle::~RealtimeSessionHandle() = default;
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
                                                            const QString& result, TelemetryAttributes attributes)
{
    const auto it = m_contexts.find(kind);
    if (it == m_contexts.end()) {
        return;
    }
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

std::optional<RealtimeDictationContext> RealtimeDictationOrchestrator::realtimeContext(StreamingRecorderKind kind) const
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
                                                           std::shared_ptr<AudioChunkSource> stream, QUuid jobID,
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
            << "[MistralRealtime] starting dictation job=" << jobID.toString(QUuid::WithoutBraces).toUpper()
            << " model=" << parameters.modelId << " language=" << parameters.languageCode.value_or(QStringLiteral("auto"))
            << " hints=" << parameters.vocabularyHints.size();
    }

    RealtimeDictationContext record;
    record.jobID = jobID;
    record.generation = generation;
    record.session = m_sessionMaker(kind, parameters);
    const auto startTime = m_environment.clock->monotonic();
    // The record is stored before any task starts: the tasks run eagerly up to their first wait
    // and must find their context in place.
    m_contexts[kind] = record;
    RealtimeDictationContext& stored = m_contexts[kind];
    stored.audioSendTask = SharedTask<void>(runAudioSend(stored.session, std::move(stream), chunkBytes(kind),
                                                         stored.audioSendCancel, context, attributes, stored.audioDropped));
    stored.transcriptionTask = SharedTask<QString>(
        runTranscription(kind, stored.session, jobID, startTime, stored.transcriptionCancel, context, attributes));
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
                                                              std::shared_ptr<bool> audioDropped)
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
            auto append = session->appendAudio(std::move(*chunk));
            co_await append;
        }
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
                                                                     TelemetryAttributes attributes)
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
            if (!*alive) {
                continue; // the model is gone: assemble without publishing
            }
            if (event->kind == RealtimeTranscriptionEvent::Kind::sessionReady) {
                applyRealtimeSessionReady(jobID);
                continue;
            }
            const bool wasPending = transcript.firstTokenPending();
            const auto update = transcript.accept(*event);
            if (!update) {
                continue;
            }
            const double ttft = update->isFirstToken && wasPending
                ? toSeconds(m_environment.clock->monotonic() - startTime)
                : 0.0;
            applyRealtimeText(update->text, jobID, ttft, update->isFirstToken);
        }
        cancel.removeCallback(callback);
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
    FirstOf first;
    detach(watch(audioSend, 0, first));
    detach(watch(transcription, 1, first));
    if (!first.trigger->fired()) {
        detail::Trigger::Awaiter waiting{first.trigger};
        co_await waiting;
    }
    auto alive = m_alive;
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
