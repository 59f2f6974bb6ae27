#pragma once

// Every finished batch recording becomes a segment of the stack of its destination (the focused
// application or the Inbox). The segments are transcribed one after the other with the
// settings frozen when the stack began, retried when a failure may pass, and the stack is
// committed once after a pause: joined, transformed once and inserted, or written into one
// Inbox item. Main thread only; every wait is on the injected clock.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "core/runtime/Tasks.h"
#include "dictation/DictationOutput.h"
#include "dictation/RecordingHost.h"
#include "dictation/StackTypes.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace velka {

class RecordingStackCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr double kCommitGracePeriod = 3.0;
    static constexpr double kShortestCommitDelay = 0.5;
    static constexpr std::chrono::milliseconds kPollInterval{100};
    inline static const QString kInboxSaveFailedMessage = QStringLiteral("Couldn't save to Inbox.");

    // The host, services and output must outlive the coordinator.
    RecordingStackCoordinator(RecordingHost& host, const RecordingServices& services, DictationOutput& output,
                              QObject* parent = nullptr);
    ~RecordingStackCoordinator() override;

    void enqueueToInsert(const Recording& recording, const std::optional<SourceApp>& sourceApp,
                         const std::optional<TelemetryContext>& telemetryContext);
    void enqueueToInbox(const Recording& recording, const std::optional<SourceApp>& sourceApp,
                        const std::optional<TelemetryContext>& telemetryContext);
    // Drops the current stacks, every segment of them (queued, in flight or done: stacked
    // recordings are one dictation to the user). The insert stack's recordings stay in the
    // History or go as its snapshot's retention settings say; the Inbox stack leaves nothing,
    // neither files nor its Inbox item. A stack already being committed is no longer stacked
    // work: it finishes.
    void cancelStacks();
    // Stops all stacked work that would write into the Inbox item (the caller deletes it).
    void cancelInboxItem(const QString& itemID);

    bool hasActiveStacks() const { return m_insert.stack.has_value() || m_inbox.stack.has_value(); }
    // Segments of the destination's current stack; a stack being committed no longer counts.
    int segmentCount(RecordingDestination destination) const;
    StackSnapshot createSnapshot(RecordingDestination destination, const std::optional<SourceApp>& sourceApp) const;
    const std::optional<RecordingStack>& currentStack(RecordingDestination destination) const;
    bool isProcessing(RecordingDestination destination) const;
    bool hasCommitTimer(RecordingDestination destination) const;
    qint64 commitGeneration(RecordingDestination destination) const;
    int pendingCommitCount() const { return static_cast<int>(m_insertCommits.size() + m_inboxCommits.size()); }
    RetryPolicy& retryPolicy() { return m_retryPolicy; }

    // One segment's attempts: its final state, never an error.
    QCoro::Task<SegmentState> transcribeSegmentWithRetry(RecordingSegment segment, RecordingStack stack,
                                                         CancelToken cancel);
    // One attempt: the cleaned text and the transcript record; throws.
    QCoro::Task<std::pair<QString, TranscriptRecord>> transcribeSegment(Recording recording, StackSnapshot snapshot,
                                                                        std::optional<TelemetryContext> telemetryContext,
                                                                        CancelToken cancel);

private:
    struct Destination {
        explicit Destination(RecordingDestination destination) : kind(destination) {}
        RecordingDestination kind;
        std::optional<RecordingStack> stack;
        std::optional<QDateTime> lastSegmentAddedAt;
        qint64 commitGeneration = 0;
        TimerHandle commitTimer;
        qint64 processingGeneration = 0;
        TaskSlot processing;
    };
    struct CommitEntry {
        SharedTask<void> task;
        CancelToken cancel;
    };

    Destination& destination(RecordingDestination kind) { return kind == RecordingDestination::inbox ? m_inbox : m_insert; }
    const Destination& destination(RecordingDestination kind) const
    {
        return kind == RecordingDestination::inbox ? m_inbox : m_insert;
    }

    void enqueue(RecordingDestination kind, const Recording& recording, const std::optional<SourceApp>& sourceApp,
                 const std::optional<TelemetryContext>& telemetryContext);
    void ensureProcessing(RecordingDestination kind);
    static QCoro::Task<void> runProcessing(RecordingStackCoordinator* self, std::shared_ptr<bool> alive,
                                           RecordingDestination kind, CancelToken cancel);
    void startCommitTimer(RecordingDestination kind);
    void commitTimerFired(RecordingDestination kind, qint64 generation);
    void startInsertCommitTask(const RecordingStack& stack);
    void startInboxCommitTask(const RecordingStack& stack);
    static QCoro::Task<void> runInsertCommit(RecordingStackCoordinator* self, std::shared_ptr<bool> alive,
                                             std::optional<SharedTask<void>> predecessor, RecordingStack stack,
                                             CancelToken cancel);
    static QCoro::Task<void> runInboxCommit(RecordingStackCoordinator* self, std::shared_ptr<bool> alive,
                                            RecordingStack stack, CancelToken cancel);
    QCoro::Task<void> commitInsertStack(RecordingStack stack, CancelToken cancel);
    void commitInboxStack(const RecordingStack& stack, const CancelToken& cancel);
    void finishInsertCommitTask(const StackID& id);
    void cancelInboxCommitTasks(const QString& itemID);
    void applyRetention(const RecordingStack& stack);
    // A cancelled insert stack's recordings: kept as the snapshot says, else removed.
    void retainCancelledStack(const RecordingStack& stack);
    void discardStackArtifacts(const RecordingStack& stack);
    void updateStackCount();

    TelemetrySpan startStackSpan(const StackSnapshot& snapshot, const std::optional<TelemetryContext>& context) const;
    void endStack(const RecordingStack& stack, const TelemetryStatus& status, const QString& result) const;

    RecordingHost& m_host;
    RecordingServices m_services;
    Clock& m_clock;
    DictationOutput& m_output;
    RetryPolicy m_retryPolicy;

    Destination m_insert = Destination(RecordingDestination::insert);
    Destination m_inbox = Destination(RecordingDestination::inbox);
    std::map<StackID, CommitEntry> m_insertCommits;
    std::optional<SharedTask<void>> m_insertCommitTail;
    std::map<StackID, CancelToken> m_inboxCommits;
    std::map<StackID, QString> m_inboxCommitItemIDs;
    std::set<QString> m_deletingInboxItemIDs;
    // Recordings whose transcript record could not be written: retention leaves their audio.
    std::set<QString> m_recordsNotWritten;
    TimerHandle m_stackCountUpdate;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
