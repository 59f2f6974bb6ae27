#include "dictation/RealtimeDictationSeamOrchestrator.h"

#include "dictation/RealtimeDictationOrchestrator.h"

namespace velka {

bool OrchestratorRealtimeDictationSeam::shouldUseRealtimeForDictation(StreamingRecorderKind kind) const
{
    return m_orchestrator.shouldUseRealtimeForDictation(kind);
}

std::optional<RealtimeDictationContextInfo> OrchestratorRealtimeDictationSeam::realtimeContext(
    StreamingRecorderKind kind) const
{
    const auto context = m_orchestrator.realtimeContext(kind);
    if (!context) {
        return std::nullopt;
    }
    return RealtimeDictationContextInfo{context->jobID, context->generation};
}

void OrchestratorRealtimeDictationSeam::cancelSupervisorTask(StreamingRecorderKind kind)
{
    m_orchestrator.cancelSupervisorTask(kind);
}

void OrchestratorRealtimeDictationSeam::startRealtimeDictation(StreamingRecorderKind kind,
                                                               std::shared_ptr<AudioChunkStream> stream, QUuid jobID,
                                                               qint64 generation)
{
    m_orchestrator.startRealtimeDictation(kind, std::move(stream), jobID, generation);
}

void OrchestratorRealtimeDictationSeam::finishRealtimeDictation(StreamingRecorderKind kind, const Recording& recording,
                                                                qint64 generation, QUuid jobID)
{
    m_orchestrator.finishRealtimeDictation(kind, recording, generation, jobID);
}

void OrchestratorRealtimeDictationSeam::finishRealtimeInboxDictation(StreamingRecorderKind kind,
                                                                     const Recording& recording, qint64 generation,
                                                                     QUuid jobID)
{
    m_orchestrator.finishRealtimeInboxDictation(kind, recording, generation, jobID);
}

void OrchestratorRealtimeDictationSeam::cancelRealtimeDictation(StreamingRecorderKind kind,
                                                                const TelemetryStatus& status, const QString& result,
                                                                const TelemetryAttributes& attributes)
{
    m_orchestrator.cancelRealtimeDictation(kind, status, result, attributes);
}

bool OrchestratorRealtimeDictationSeam::hasActiveDictationTask() const
{
    return m_orchestrator.hasActiveDictationTask();
}

void OrchestratorRealtimeDictationSeam::cancelActiveDictationTask()
{
    m_orchestrator.cancelActiveDictationTask();
}

std::optional<DictationTaskContext> OrchestratorRealtimeDictationSeam::activeDictationContext() const
{
    return m_orchestrator.activeDictationContext();
}

void OrchestratorRealtimeDictationSeam::clearActiveDictationContext()
{
    m_orchestrator.clearActiveDictationContext();
}

} // namespace velka
