#pragma once

// A HistoryHost that only stores what it is given, with settings and engines a test sets, and a
// count of the writes of the published lists.

#include "dictation/HistoryHost.h"
#include "support/core/FakeTranscriptionEngine.h"

#include "core/runtime/Clock.h"

#include <QList>

#include <chrono>

#include <memory>
#include <optional>

namespace velka::test {

// A scripted engine that can wait on a clock before it answers, as a provider call does; its
// answer is the output as it was when the call began.
class FakeHistoryEngine : public FakeTranscriptionEngine {
public:
    using FakeTranscriptionEngine::FakeTranscriptionEngine;
    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override
    {
        calls.append(Call{audioPath, options, trace});
        // What the engine answers is decided when it is called.
        TranscriptionOutput answer = output;
        if (clock) {
            const CancelToken waitToken = ignoresCancellation ? CancelToken::none() : cancel;
            co_await clock->sleep(delay, waitToken);
        }
        if (!ignoresCancellation) {
            cancel.throwIfCancelled();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        co_return answer;
    }

    // When set, every call first waits `delay` on this clock.
    Clock* clock = nullptr;
    std::chrono::milliseconds delay{1000};
    // Finishes its work even when cancelled, as a provider call already under way does.
    bool ignoresCancellation = false;
};

class FakeHistoryHost : public HistoryHost {
public:
    FakeHistoryHost();

    QList<Recording> recordings() const override { return recordingsValue; }
    void setRecordings(const QList<Recording>& value) override
    {
        recordingsValue = value;
        ++recordingsWrites;
    }
    void changeRecordings(const std::function<bool(QList<Recording>&)>& change) override
    {
        if (change(recordingsValue)) {
            ++recordingsWrites;
        }
    }
    std::optional<Recording> lastRecording() const override { return lastRecordingValue; }
    void setLastRecording(const std::optional<Recording>& value) override { lastRecordingValue = value; }
    void setIsLoadingRecordings(bool value) override { isLoadingRecordings = value; }
    void setRecordingsLoadError(const std::optional<QString>& value) override { recordingsLoadError = value; }
    void setPendingHistoryDeletion(const std::optional<PendingHistoryDeletion>& value) override
    {
        pendingHistoryDeletion = value;
    }
    QList<InboxItem> inboxItems() const override { return inboxItemsValue; }
    void setInboxItems(const QList<InboxItem>& value) override
    {
        inboxItemsValue = value;
        ++inboxWrites;
    }
    void setImportState(const ImportState& value) override
    {
        importState = value;
        importStates.append(value);
    }
    void setImportFailures(const QStringList& value) override { importFailures = value; }
    void setHistoryTranscriptionState(const HistoryTranscriptionState& value) override
    {
        historyTranscriptionState = value;
    }
    bool isRecording() const override { return recording; }
    qint64 dictationGeneration() const override { return generation; }
    HistorySettings historySettings() const override { return settings; }
    TranscriptionConfigResolver::Context transcriptionResolverContext() const override;
    bool hasAPIKey(TranscriptionMode mode) const override { return !modesWithoutKey.contains(mode); }
    void cancelInboxStackWork(const QString& itemID) override { cancelledStackItems.append(itemID); }

    // Published state.
    QList<Recording> recordingsValue;
    int recordingsWrites = 0;
    std::optional<Recording> lastRecordingValue;
    bool isLoadingRecordings = false;
    std::optional<QString> recordingsLoadError;
    std::optional<PendingHistoryDeletion> pendingHistoryDeletion;
    QList<InboxItem> inboxItemsValue;
    int inboxWrites = 0;
    ImportState importState;
    QList<ImportState> importStates;
    QStringList importFailures;
    HistoryTranscriptionState historyTranscriptionState;
    QStringList cancelledStackItems;

    // What the host reports.
    bool recording = false;
    qint64 generation = 7;
    HistorySettings settings;
    QList<TranscriptionMode> modesWithoutKey;
    // The limits every cloud model reports.
    TranscriptionModelLimits cloudLimits;
    std::shared_ptr<FakeHistoryEngine> cloudEngine;
    std::shared_ptr<FakeHistoryEngine> localEngine;
};

} // namespace velka::test
