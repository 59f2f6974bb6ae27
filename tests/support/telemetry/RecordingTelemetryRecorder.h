#pragma once

// A telemetry recorder for tests: keeps every call it receives, in order, so a test can check
// which spans were opened under which parents, with which attributes, and how they ended.
//
//   auto recorder = std::make_shared<velka::test::RecordingTelemetryRecorder>();
//   velka::test::ScopedTelemetryRecorder installed(recorder);
//   ... run the traced code ...
//   auto span = recorder->span(TelemetrySpanName::textInsertion);

#include "telemetry/AppTelemetry.h"

#include <QList>

#include <memory>
#include <mutex>
#include <optional>

namespace velka::test {

class RecordingTelemetryRecorder final : public TelemetryRecorder {
public:
    struct Started {
        TelemetrySpan span;
        TelemetryAttributes attributes;
        QList<TelemetrySpanLink> links;
    };
    struct AttributesAdded {
        TelemetrySpanID spanID;
        TelemetryAttributes attributes;
    };
    struct Ended {
        TelemetrySpanID spanID;
        QDateTime endedAt;
        TelemetryStatus status;
        TelemetryAttributes attributes;
    };
    // Everything known about one span, merged from its calls.
    struct SpanSummary {
        TelemetrySpan span;
        TelemetryAttributes startAttributes;
        TelemetryAttributes addedAttributes;
        QList<TelemetrySpanLink> links;
        std::optional<Ended> end;
        int endCount = 0;
        // Start, added and end attributes together (later ones win).
        TelemetryAttributes allAttributes() const;
    };

    void spanStarted(const TelemetrySpan& span, const TelemetryAttributes& attributes,
                     const QList<TelemetrySpanLink>& links) override;
    void spanAttributesAdded(const TelemetrySpanID& spanID, const TelemetryAttributes& attributes) override;
    void spanEnded(const TelemetrySpanID& spanID, const QDateTime& endedAt, const TelemetryStatus& status,
                   const TelemetryAttributes& attributes) override;
    void eventRecorded(const TelemetryEventRecord& event) override;

    QList<Started> started() const;
    QList<AttributesAdded> attributesAdded() const;
    QList<Ended> ended() const;
    QList<TelemetryEventRecord> events() const;

    // The spans in the order they were opened.
    QList<SpanSummary> spans() const;
    // The first span opened with `name`, if any.
    std::optional<SpanSummary> span(const QString& name) const;

private:
    mutable std::mutex m_mutex;
    QList<Started> m_started;
    QList<AttributesAdded> m_added;
    QList<Ended> m_ended;
    QList<TelemetryEventRecord> m_events;
};

// Installs a recorder for the lifetime of the object and uninstalls it afterwards.
class ScopedTelemetryRecorder {
public:
    explicit ScopedTelemetryRecorder(std::shared_ptr<TelemetryRecorder> recorder)
    {
        AppTelemetry::installRecorder(std::move(recorder));
    }
    ~ScopedTelemetryRecorder() { AppTelemetry::uninstallRecorder(); }
    ScopedTelemetryRecorder(const ScopedTelemetryRecorder&) = delete;
    ScopedTelemetryRecorder& operator=(const ScopedTelemetryRecorder&) = delete;
};

} // namespace velka::test
