#pragma once

#include "dictation/RealtimeDictationSeam.h"

namespace velka {

class RealtimeDictationOrchestrator;

// The recording control's realtime seam carried out by the realtime dictation orchestration.
class OrchestratorRealtimeDictationSeam final : public RealtimeDictationSeam {
public:
    // `orchestrator` must outlive the seam.
    explicit OrchestratorRealtimeDictationSeam(RealtimeDictationOrchestrator& orchestrator)
        : m_orchestrator(orchestrator)
    {
    }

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
    bool hasActiveDictationTask() const override;
    void cancelActiveDictationTask() override;
    std::optional<DictationTaskContext> activeDictationContext() const override;
    void clearActiveDictationContext() override;

private:
    RealtimeDictationOrchestrator& m_orchestrator;
};

} // namespace velka
