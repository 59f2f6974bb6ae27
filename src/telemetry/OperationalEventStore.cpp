#include "telemetry/OperationalEventStore.h"

#include <QCoreApplication>
#include <QThread>

namespace velka {

OperationalEvent OperationalEvent::make(OperationalEventKind kind, OperationalEventSeverity severity, QString message,
                                        std::optional<QString> source, std::optional<QString> detail,
                                        const Clock& clock)
{
    OperationalEvent event;
    event.id = QUuid::createUuid();
    event.timestamp = clock.now();
    event.kind = kind;
    event.severity = severity;
    event.message = std::move(message);
    event.source = std::move(source);
    event.detail = std::move(detail);
    return event;
}

void OperationalSummary::apply(const OperationalEvent& event)
{
    lastEvent = event;
    switch (event.kind) {
    case OperationalEventKind::microphoneRetry:
        ++microphoneRetries;
        break;
    case OperationalEventKind::microphoneReady:
        lastMicrophoneReadyAt = event.timestamp;
        break;
    case OperationalEventKind::microphoneFailure:
        ++microphoneFailures;
        break;
    case OperationalEventKind::microphoneInputTimeout:
        ++microphoneInputTimeouts;
        break;
    case OperationalEventKind::deviceChange:
        ++deviceChanges;
        lastDeviceChangeAt = event.timestamp;
        break;
    case OperationalEventKind::cloudRetry:
        ++cloudRetries;
        break;
    case OperationalEventKind::cloudFailure:
        ++cloudFailures;
        break;
    case OperationalEventKind::bufferDrop:
        ++bufferDrops;
        break;
    case OperationalEventKind::pipelineError:
        ++pipelineErrors;
        break;
    }
    if (event.severity == OperationalEventSeverity::error) {
        lastErrorEvent = event;
    }
}

OperationalEventStore::OperationalEventStore(QObject* parent) : QObject(parent) {}

OperationalEventStore::~OperationalEventStore() = default;

OperationalEventStore& OperationalEventStore::shared()
{
    static OperationalEventStore* const store = [] {
        auto* created = new OperationalEventStore();
        // First use may be on a worker thread; the store belongs to the main thread.
        if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread()) {
            created->moveToThread(app->thread());
        }
        return created;
    }();
    return *store;
}

void OperationalEventStore::record(const OperationalEvent& event)
{
    shared().post(event);
}

void OperationalEventStore::post(const OperationalEvent& event)
{
    QMetaObject::invokeMethod(this, [this, event] { recordNow(event); }, Qt::QueuedConnection);
}

void OperationalEventStore::recordNow(const OperationalEvent& event)
{
    m_recentEvents.prepend(event);
    if (m_recentEvents.size() > maxEvents) {
        m_recentEvents.resize(maxEvents);
    }
    m_summary.apply(event);
    emit recentEventsChanged();
    emit summaryChanged();
}

} // namespace velka
