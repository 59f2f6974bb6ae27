#pragma once

// The application model's realtime dictation operations up to the stop: which dictation takes a
// provider's realtime path, starting one (a session and three tasks: audio send, transcription,
// supervisor), the live text, degraded marking and the cancel that tears a realtime dictation
// down. The finishers that turn a stopped realtime dictation into delivered text build on the
// context records kept here.

#include "audio/AudioChunkStream.h"
#include "cloud/CloudProviderEndpoints.h"
#include "core/KeychainStore.h"
#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Tasks.h"
#include "dictation/RealtimeDictationHost.h"
#include "dictation/RealtimeDictationSeam.h"
#include "realtime/AzureSpeechSDKSessionController.h"
#include "realtime/RealtimeTranscriptionSession.h"
#include "core/Recording.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velka {

class UserDefaults;

// What the sessions of the realtime path are made with.
struct RealtimeSessionEnvironment {
    KeychainStore* keychain = nullptr;
    CloudProviderEndpoints endpoints;
    Clock* clock = &Clock::system();
    std::shared_ptr<AzureSpeechSDKSessionControllerFactory> azureControllerFactory;
    const UserDefaults* defaults = nullptr; // the Azure Speech region and endpoint; none: the application's
};

// What a provider's session is started with, read from the settings at the realtime start.
struct RealtimeStartParameters {
    QString modelId;                      // OpenAI and Mistral
    std::optional<QString> languageCode;
    std::optional<QString> prompt;        // OpenAI
    QStringList vocabularyHints;          // Mistral
    std::optional<TelemetryContext> telemetryContext;
};

// One provider session behind a uniform face.
class RealtimeSessionHandle {
public:
    virtual ~RealtimeSessionHandle();
    virtual QCoro::Task<RealtimeTranscriptionStream> start() = 0;
    virtual QCoro::Task<void> appendAudio(QByteArray chunk) = 0;
    virtual QCoro::Task<void> commit() = 0;
    virtual void cancel() = 0;
    // Audio was lost before it reached the provider: the live text is incomplete.
    virtual bool audioWasDropped() const = 0;
};

// One running realtime dictation of a provider.
struct RealtimeDictationContext {
    QUuid jobID;
    qint64 generation = 0;
    std::shared_ptr<RealtimeSessionHandle> session;
    SharedTask<void> audioSendTask;
    CancelToken audioSendCancel;
    SharedTask<QString> transcriptionTask;
    CancelToken transcriptionCancel;
    SharedTask<void> supervisorTask;
    CancelToken supervisorCancel;
    // Audio was lost on the way (recorder stream, chunker cap or the session's pre-ready
    // buffer): the pass must count as failed at finish.
    std::shared_ptr<bool> audioDropped = std::make_shared<bool>(false);
    // Bytes of PCM the recorder's stream delivered to the pass.
    std::shared_ptr<qint64> streamedBytes = std::make_shared<qint64>(0);
    // Pinned at the start, so the finish does not depend on settings changed meanwhile.
    RealtimeStartParameters parameters;
    QString realtimeModelId;  // the model id of a realtime transcript record
    QString batchModelId;     // the model the batch fallback asks for
    QStringList batchHints;   // the vocabulary hints the batch fallback sends
    // Seconds from the start to the first text of this pass, once measured.
    std::shared_ptr<std::optional<double>> timeToFirstToken = std::make_shared<std::optional<double>>();
};

// Raised into the finish when the live pass cannot be trusted.
class RealtimeDictationError : public Error {
public:
    // "Some audio did not reach the realtime service."
    static RealtimeDictationError audioDropped();

private:
    explicit RealtimeDictationError(QString message);
};

class RealtimeDictationOrchestrator : public QObject, public RealtimeDictationSeam {
    Q_OBJECT
public:
    static constexpr qsizetype kOpenAIChunkBytes = 3840;  // 80 ms at 24 kHz
    static constexpr qsizetype kChunkBytes = 4800;        // 150 ms at 16 kHz
    static constexpr qsizetype kChunkerCapBytes = 2000000;
    static constexpr std::chrono::milliseconds kDegradedHintDuration{2000};

    inline static const QString kDegradedHint = QStringLiteral("Realtime interrupted. Transcribing on stop.");
    inline static const QString kEndedUnexpectedly = QStringLiteral("Realtime ended unexpectedly");
    inline static const QString kFailure = QStringLiteral("Realtime failure");

    // Makes the provider's session; the default makes the real ones from `environment`.
    using SessionMaker = std::function<std::shared_ptr<RealtimeSessionHandle>(StreamingRecorderKind, const RealtimeStartParameters&)>;

    RealtimeDictationOrchestrator(RealtimeDictationHost& host, RealtimeSessionEnvironment environment,
                                  QObject* parent = nullptr);
    ~RealtimeDictationOrchestrator() override;

    bool shouldUseRealtimeForDictation(StreamingRecorderKind kind) const override;

    bool shouldMarkRealtimeDegraded(const QUuid& jobID) const;
    // True when the mark was applied (see shouldMarkRealtimeDegraded).
    bool markRealtimeDegraded(const QUuid& jobID, const QString& providerLabel, const QString& reason,
                              std::exception_ptr error = nullptr);

    // Creates the provider's session and its three tasks over `stream` and stores the context.
    // The caller has cancelled every realtime context, installed the job and generation and reset
    // the live state. Returns at once.
    void startRealtimeDictation(StreamingRecorderKind kind, std::shared_ptr<AudioChunkStream> stream, QUuid jobID,
                                qint64 generation) override;

    // Tears the provider's realtime dictation down ("velka.result" = `result`); nothing when
    // none runs. Never waits.
    void cancelRealtimeDictation(StreamingRecorderKind kind, const TelemetryStatus& status, const QString& result,
                                 const TelemetryAttributes& attributes = {}) override;
    void cancelSupervisorTask(StreamingRecorderKind kind) override;

    std::optional<RealtimeDictationContextInfo> realtimeContext(StreamingRecorderKind kind) const override;
    // The whole record of the provider's running realtime dictation.
    std::optional<RealtimeDictationContext> realtimeDictationContext(StreamingRecorderKind kind) const;
    // The provider whose running realtime dictation is `jobID`: the stop asks this, not the
    // settings (which may have changed while recording), which finisher to call.
    std::optional<StreamingRecorderKind> realtimeProvider(const QUuid& jobID) const;

    // Finishes a stopped realtime dictation into the focused application: the live text, or a
    // batch transcription of the recording when the live pass failed. Returns at once.
    void finishRealtimeDictation(StreamingRecorderKind kind, const Recording& recording, qint64 generation,
                                 QUuid jobID) override;
    // The finish of the most recently stopped dictation.
    bool hasActiveDictationTask() const override;
    std::optional<DictationTaskContext> activeDictationContext() const override { return m_activeDictationContext; }
    void clearActiveDictationContext() override { m_activeDictationContext.reset(); }
    // Cancels the active finish only when it belongs to the current dictation: cancelling a new
    // dictation never stops an older one's finish.
    void cancelActiveDictationTask() override;
    // Cancels the finish of `jobID`, if one runs; it then delivers nothing.
    void cancelFinish(const QUuid& jobID);
    // Files a stopped realtime dictation into the Inbox at once (status transcribing) and
    // completes the item with the live text; Mistral falls back to batch, the others mark the
    // item failed. Returns at once.
    void finishRealtimeInboxDictation(StreamingRecorderKind kind, const Recording& recording, qint64 generation,
                                      QUuid jobID) override;
    // Cancels the Inbox finish of `itemID` (the item is being deleted).
    void cancelInboxTranscription(const QString& itemID);
    // The id of the Inbox item a finish of `jobID` files into, if any.
    std::optional<QString> inboxItemID(const QUuid& jobID) const;

    inline static const QString kInboxSaveFailed = QStringLiteral("Couldn't save to Inbox.");

    // The finish of `jobID`, to await in tests and at shutdown.
    std::optional<SharedTask<void>> finishTask(const QUuid& jobID) const;

    static QString providerLabel(StreamingRecorderKind kind);
    static QString telemetryProviderName(StreamingRecorderKind kind);
    static qsizetype chunkBytes(StreamingRecorderKind kind);
    // The sample rate of the provider's streaming recorder.
    static int sampleRate(StreamingRecorderKind kind);
    // Whether a pass that received `streamedBytes` missed audio of a recording of `duration`
    // seconds (the recorder's stream drops its oldest pieces when the pass falls behind).
    static bool streamMissedAudio(StreamingRecorderKind kind, qint64 streamedBytes, std::optional<double> duration);

    // Makes the provider sessions: the application's own unless replaced.
    const SessionMaker& sessionMaker() const { return m_sessionMaker; }
    void setSessionMaker(SessionMaker maker) { m_sessionMaker = std::move(maker); }

signals:
    // The end of a realtime dictation as telemetry sees it (status, attributes with the result).
    void realtimeDictationEnded(StreamingRecorderKind kind, const TelemetryStatus& status,
                                const TelemetryAttributes& attributes);

private:
    QCoro::Task<void> runAudioSend(std::shared_ptr<RealtimeSessionHandle> session,
                                   std::shared_ptr<AudioChunkSource> stream, qsizetype chunkSize, CancelToken cancel,
                                   std::optional<TelemetryContext> context, TelemetryAttributes attributes,
                                   std::shared_ptr<bool> audioDropped, std::shared_ptr<qint64> streamedBytes);
    QCoro::Task<QString> runTranscription(StreamingRecorderKind kind, std::shared_ptr<RealtimeSessionHandle> session,
                                          QUuid jobID, std::chrono::milliseconds startTime, CancelToken cancel,
                                          std::optional<TelemetryContext> context, TelemetryAttributes attributes,
                                          std::shared_ptr<std::optional<double>> timeToFirstToken);
    QCoro::Task<void> runSupervisor(StreamingRecorderKind kind, SharedTask<void> audioSend,
                                    SharedTask<QString> transcription, CancelToken audioSendCancel,
                                    CancelToken transcriptionCancel, std::shared_ptr<RealtimeSessionHandle> session,
                                    QUuid jobID, CancelToken cancel);
    struct FinishSnapshot {
        TextProcessingSettings textProcessing;
        std::optional<QString> languageCode;
        bool keepTranscripts = true;
        bool keepRecordings = true;
        QString audioPath;
    };
    struct Delivery;
    QCoro::Task<void> runFinish(StreamingRecorderKind kind, Recording recording, qint64 generation, QUuid jobID,
                                RealtimeDictationContext context, FinishSnapshot snapshot, CancelToken cancel);
    QCoro::Task<void> runInboxFinish(StreamingRecorderKind kind, Recording recording, qint64 generation, QUuid jobID,
                                     RealtimeDictationContext context, FinishSnapshot snapshot, InboxItem item,
                                     CancelToken cancel);
    // What the batch pass asks of the provider when the live pass failed.
    TranscriptionOptions batchFallbackOptions(StreamingRecorderKind kind, const RealtimeDictationContext& context,
                                              const std::optional<QString>& languageCode) const;
    void endFinish(const QUuid& jobID, const RealtimeDictationContext& context);
    void closeFinish(StreamingRecorderKind kind, const QUuid& jobID, const RealtimeDictationContext& context,
                     const TelemetryStatus& status, const QString& result, TelemetryAttributes attributes = {});
    bool isCurrent(qint64 generation, const QUuid& jobID) const;
    // Telemetry of the end of a realtime dictation.
    void recordEnd(StreamingRecorderKind kind, const QUuid& jobID, const TelemetryStatus& status,
                   TelemetryAttributes attributes);
    void applyRealtimeSessionReady(const QUuid& jobID);
    void applyRealtimeText(const QString& text, const QUuid& jobID, double timeToFirstToken, bool isFirstToken);
    bool isLiveJob(const QUuid& jobID) const;

    RealtimeDictationHost& m_host;
    RealtimeSessionEnvironment m_environment;
    SessionMaker m_sessionMaker;
    std::map<StreamingRecorderKind, RealtimeDictationContext> m_contexts;
    struct Finish {
        SharedTask<void> task;
        CancelToken cancel;
    };
    std::map<QUuid, Finish> m_finishes;
    std::map<QString, QUuid> m_inboxFinishes; // item id -> job id
    std::optional<DictationTaskContext> m_activeDictationContext;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
