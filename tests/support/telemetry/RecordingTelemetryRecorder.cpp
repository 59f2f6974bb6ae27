#include "support/telemetry/RecordingTelemetryRecorder.h"

namespace velka::test {

TelemetryAttributes RecordingTelemetryRecorder::SpanSummary::allAttributes() const
{
    TelemetryAttributes all = startAttributes;
    all.insert(addedAttributes);
    if (end) {
        all.insert(end->attributes);
    }
    return all;
}

void RecordingTelemetryRecorder::spanStarted(const TelemetrySpan& span, const TelemetryAttributes& attributes,
                                             const QList<TelemetrySpanLink>& links)
{
    std::lock_guard lock(m_mutex);
    m_started.append({span, attributes, links});
}

void RecordingTelemetryRecorder::spanAttributesAdded(const TelemetrySpanID& spanID,
                                                     const TelemetryAttributes& attributes)
{
    std::lock_guard lock(m_mutex);
    m_added.append({spanID, attributes});
}

void RecordingTelemetryRecorder::spanEnded(const TelemetrySpanID& spanID, const QDateTime& endedAt,
                                           const TelemetryStatus& status, const TelemetryAttributes& attributes)
{
    std::lock_guard lock(m_mutex);
    m_ended.append({spanID, endedAt, status, attributes});
}

void RecordingTelemetryRecorder::eventRecorded(const TelemetryEventRecord& event)
{
    std::lock_guard lock(m_mutex);
    m_events.append(event);
}

QList<RecordingTelemetryRecorder::Started> RecordingTelemetryRecorder::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

QList<RecordingTelemetryRecorder::AttributesAdded> RecordingTelemetryRecorder::attributesAdded() const
{
    std::lock_guard lock(m_mutex);
    return m_added;
}

QList<RecordingTelemetryRecorder::Ended> RecordingTelemetryRecorder::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

QList<TelemetryEventRecord> RecordingTelemetryRecorder::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<RecordingTelemetryRecorder::SpanSummary> RecordingTelemetryRecorder::spans() const
{
    std::lock_guard lock(m_mutex);
    QList<SpanSummary> summaries;
    for (const auto& start : m_started) {
        SpanSummary summary;
        summary.span = start.span;
        summary.startAttributes = start.attributes;
        summary.links = start.links;
        for (const auto& added : m_added) {
            if (added.spanID == start.span.spanID) {
                summary.addedAttributes.insert(added.attributes);
            }
        }
        for (const auto& end : m_ended) {
            if (end.spanID == start.span.spanID) {
                if (!summary.end) {
                    summary.end = end;
                }
                ++summary.endCount;
            }
        }
        summaries.append(summary);
    }
    return summaries;
}

std::optional<RecordingTelemetryRecorder::SpanSummary> RecordingTelemetryRecorder::span(const QString& name) const
{
    for (const auto& summary : spans()) {
        if (summary.span.name == name) {
            return summary;
        }
    }
    return std::nullopt;
}

} // namespace velka::test
