#include "telemetry/LocalTelemetryStore.h"

namespace velka {

LocalTelemetryStore::LocalTelemetryStore() = default;
LocalTelemetryStore::~LocalTelemetryStore() = default;

QHash<TelemetrySpanID, TelemetrySpanRecord> LocalTelemetryStore::activeSpans() const
{
    std::lock_guard lock(m_mutex);
    return m_activeSpans;
}

QList<TelemetrySpanRecord> LocalTelemetryStore::completedSpans() const
{
    std::lock_guard lock(m_mutex);
    return m_completedSpans;
}

QList<TelemetryEventRecord> LocalTelemetryStore::recentEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_recentEvents;
}

void LocalTelemetryStore::spanStarted(const TelemetrySpan& span, const TelemetryAttributes& attributes,
                                      const QList<TelemetrySpanLink>& links)
{
    TelemetrySpanRecord record;
    record.id = span.spanID;
    record.traceID = span.traceID;
    record.parentSpanID = span.parentSpanID;
    record.name = span.name;
    record.startedAt = span.startedAt;
    record.attributes = attributes;
    record.links = links;
    {
        std::lock_guard lock(m_mutex);
        m_activeSpans.insert(record.id, std::move(record));
    }
    emit activeSpansChanged();
}

void LocalTelemetryStore::spanAttributesAdded(const TelemetrySpanID& spanID, const TelemetryAttributes& attributes)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_activeSpans.find(spanID);
        if (it == m_activeSpans.end()) {
            return;
        }
        it->attributes.insert(attributes);
    }
    emit activeSpansChanged();
}

void LocalTelemetryStore::spanEnded(const TelemetrySpanID& spanID, const QDateTime& endedAt,
                                    const TelemetryStatus& status, const TelemetryAttributes& attributes)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_activeSpans.find(spanID);
        if (it == m_activeSpans.end()) {
            return;
        }
        TelemetrySpanRecord record = std::move(*it);
        m_activeSpans.erase(it);
        record.endedAt = endedAt;
        record.status = status;
        record.attributes.insert(attributes);
        m_completedSpans.append(std::move(record));
        if (m_completedSpans.size() > maxCompletedSpans) {
            m_completedSpans.remove(0, m_completedSpans.size() - maxCompletedSpans);
        }
    }
    emit activeSpansChanged();
    emit completedSpansChanged();
}

void LocalTelemetryStore::eventRecorded(const TelemetryEventRecord& event)
{
    bool spanChanged = false;
    {
        std::lock_guard lock(m_mutex);
        if (event.spanID) {
            const auto it = m_activeSpans.find(*event.spanID);
            if (it != m_activeSpans.end()) {
                it->events.append(event);
                spanChanged = true;
            }
        }
        m_recentEvents.append(event);
        if (m_recentEvents.size() > maxRecentEvents) {
            m_recentEvents.remove(0, m_recentEvents.size() - maxRecentEvents);
        }
    }
    if (spanChanged) {
        emit activeSpansChanged();
    }
    emit recentEventsChanged();
}

} // namespace velka
