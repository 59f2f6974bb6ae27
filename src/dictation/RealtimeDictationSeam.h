#pragma once

// What the recording control needs of the realtime dictation orchestration: whether a provider's
// realtime path is used, its running context, starting, finishing and cancelling a realtime
// dictation, and the task that finishes a stopped one. The orchestration implements it; until
// it is plugged in, NullRealtimeDictationSeam says no realtime provider is used.

#include "audio/AudioChunkStream.h"
#include "core/Recording.h"
#include "dictation/RecordingTypes.h"
#include "telemetry/TelemetryTypes.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace velka {

// What recording control reads of a provider's running realtime dictation.
struct RealtimeDictationContextInfo {
    QUuid jobID;
    qint64 generation = 0;
};

class RealtimeDictationSeam {
public:
    virtual ~RealtimeDictationSeam();

    // False in local-only mode; true only when the transcription mode is the provider's and its
    // realtime option is on (ElevenLabs also needs its "scribe_v2" model).
    virtual bool shouldUseRealtimeForDictation(StreamingRecorderKind kind) const = 0;
    // The provider's running realtime dictation, if any.
    virtual std::optional<RealtimeDictationContextInfo> realtimeContext(StreamingRecorderKind kind) const = 0;
    // Cancels the running context's supervisor task; nothing without a context.
    virtual void cancelSupervisorTask(StreamingRecorderKind kind) = 0;
    // Creates the provider's session over `stream` and stores its context; returns at once.
    virtual void startRealtimeDictation(StreamingRecorderKind kind, std::shared_ptr<AudioChunkStream> stream,
                                        QUuid jobID, qint64 generation) = 0;
    // Finishes a stopped realtime dictation into the focused application, or into the Inbox;
    // both return at once.
    virtual void finishRealtimeDictation(StreamingRecorderKind kind, const Recording& recording, qint64 generation,
                                         QUuid jobID) = 0;
    virtual void finishRealtimeInboxDictation(StreamingRecorderKind kind, const Recording& recording,
                                              qint64 generation, QUuid jobID) = 0;
    // Ends the provider's realtime dictation with "velka.result" = `result`; nothing without a
    // context.
    virtual void cancelRealtimeDictation(StreamingRecorderKind kind, const TelemetryStatus& status,
                                         const QString& result, const TelemetryAttributes& attributes) = 0;

    // The task finishing a stopped realtime dictation, and the dictation it works on.
    virtual bool hasActiveDictationTask() const = 0;
    // Cancels and forgets that task.
    virtual void cancelActiveDictationTask() = 0;
    virtual std::optional<DictationTaskContext> activeDictationContext() const = 0;
    virtual void clearActiveDictationContext() = 0;
};

class NullRealtimeDictationSeam final : public RealtimeDictationSeam {
public:
    bool shouldUseRealtimeForDictation(StreamingRecorderKind) const override { return false; }
    std::optional<RealtimeDictationContextInfo> realtimeContext(StreamingRecorderKind) const override
    {
        return std::nullopt;
    }
    void cancelSupervisorTask(StreamingRecorderKind) override {}
    void startRealtimeDictation(StreamingRecorderKind, std::shared_ptr<AudioChunkStream>, QUuid, qint64) override {}
    void finishRealtimeDictation(StreamingRecorderKind, const Recording&, qint64, QUuid) override {}
    void finishRealtimeInboxDictation(StreamingRecorderKind, const Recording&, qint64, QUuid) override {}
    void cancelRealtimeDictation(StreamingRecorderKind, const TelemetryStatus&, const QString&,
                                 const TelemetryAttributes&) override
    {
    }
    bool hasActiveDictationTask() const override { return false; }
    void cancelActiveDictationTask() override {}
    std::optional<DictationTaskContext> activeDictationContext() const override { return std::nullopt; }
    void clearActiveDictationContext() override {}
};

} // namespace velka
