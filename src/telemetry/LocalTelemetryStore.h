#pragma once

// An in-memory recorder: open spans by id, the completed spans and the recent events, for a
// developer to observe. The application installs none by default; install one with
//   AppTelemetry::installRecorder(std::make_shared<LocalTelemetryStore>());
//
// Thread-safe: the recorder calls arrive from any thread. The change signals are emitted on
// the calling thread; receivers on other threads get them queued (Qt::AutoConnection).

#include "telemetry/AppTelemetry.h"
#include "telemetry/TelemetryRecords.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <mutex>

namespace velka {

class LocalTelemetryStore final : public QObject, public TelemetryRecorder {
    Q_OBJECT

public:
    // Older completed spans and events are dropped beyond these counts.
    static constexpr qsizetype maxCompletedSpans = 256;
    static constexpr qsizetype maxRecentEvents = 256;

    LocalTelemetryStore();
    ~LocalTelemetryStore() override;

    // Snapshots (copies) of the three collections.
    QHash<TelemetrySpanID, TelemetrySpanRecord> activeSpans() const;
    QList<TelemetrySpanRecord> completedSpans() const; // oldest first
    QList<TelemetryEventRecord> recentEvents() const;  // oldest first

    void spanStarted(const TelemetrySpan& span, const TelemetryAttributes& attributes,
                     const QList<TelemetrySpanLink>& links) override;
    // An attribute handed again for the same span replaces the earlier value.
    void spanAttributesAdded(const TelemetrySpanID& spanID, const TelemetryAttributes& attributes) override;
    // Moves the span's record to the completed list. An end for a span that is not open (never
    // seen by this store, or ended already) is ignored.
    void spanEnded(const TelemetrySpanID& spanID, const QDateTime& endedAt, const TelemetryStatus& status,
                   const TelemetryAttributes& attributes) override;
    // Kept in the recent events and, when it belongs to an open span, in that span's events.
    void eventRecorded(const TelemetryEventRecord& event) override;

signals:
    void activeSpansChanged();
    void completedSpansChanged();
    void recentEventsChanged();

private:
    mutable std::mutex m_mutex;
    QHash<TelemetrySpanID, TelemetrySpanRecord> m_activeSpans;
    QList<TelemetrySpanRecord> m_completedSpans;
    QList<TelemetryEventRecord> m_recentEvents;
};

} // namespace velka
