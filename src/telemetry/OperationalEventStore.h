#pragma once

// A short in-memory list of notable operational events of the running process (microphone
// retries and failures, device changes, cloud retries and failures, dropped audio, audio
// pipeline errors) with running counters per kind. Nothing is written to disk and nothing in
// the application reads it back; it is published for observation.
//
// Recording from any thread:
//   OperationalEventStore::record(OperationalEvent::make(OperationalEventKind::bufferDrop,
//       OperationalEventSeverity::warning, QStringLiteral("AudioStreaming dropped buffered audio"),
//       QStringLiteral("AudioStreaming"), QStringLiteral("Dropped audio while waiting for realtime consumer")));
// returns at once; the event is stored later, on the thread that owns the store (the main
// thread), so the store never shows it in the same main-thread turn.

#include "core/runtime/Clock.h"
#include "core/runtime/RawEnum.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velka {

enum class OperationalEventKind {
    microphoneRetry,
    microphoneReady,
    microphoneFailure,
    microphoneInputTimeout,
    deviceChange,
    cloudRetry,
    cloudFailure,
    bufferDrop,
    pipelineError,
};

template<>
struct EnumTraits<OperationalEventKind> {
    static constexpr EnumEntry<OperationalEventKind> entries[] = {
        {OperationalEventKind::microphoneRetry, u"microphoneRetry"},
        {OperationalEventKind::microphoneReady, u"microphoneReady"},
        {OperationalEventKind::microphoneFailure, u"microphoneFailure"},
        {OperationalEventKind::microphoneInputTimeout, u"microphoneInputTimeout"},
        {OperationalEventKind::deviceChange, u"deviceChange"},
        {OperationalEventKind::cloudRetry, u"cloudRetry"},
        {OperationalEventKind::cloudFailure, u"cloudFailure"},
        {OperationalEventKind::bufferDrop, u"bufferDrop"},
        {OperationalEventKind::pipelineError, u"pipelineError"},
    };
};

enum class OperationalEventSeverity { info, warning, error };

template<>
struct EnumTraits<OperationalEventSeverity> {
    static constexpr EnumEntry<OperationalEventSeverity> entries[] = {
        {OperationalEventSeverity::info, u"info"},
        {OperationalEventSeverity::warning, u"warning"},
        {OperationalEventSeverity::error, u"error"},
    };
};

// One event. The component that observes the fact makes it (new id, its own current time).
struct OperationalEvent {
    QUuid id;
    QDateTime timestamp;
    OperationalEventKind kind = OperationalEventKind::deviceChange;
    OperationalEventSeverity severity = OperationalEventSeverity::info;
    QString message;               // a short human-readable sentence
    std::optional<QString> source; // the component or device concerned
    std::optional<QString> detail; // further facts, e.g. "category=network" or "status=503"

    // A new event with a fresh id, stamped with `clock.now()`.
    static OperationalEvent make(OperationalEventKind kind, OperationalEventSeverity severity, QString message,
                                 std::optional<QString> source = std::nullopt,
                                 std::optional<QString> detail = std::nullopt, const Clock& clock = Clock::system());

    friend bool operator==(const OperationalEvent&, const OperationalEvent&) = default;
};

// Running counters since launch and the latest notable events.
struct OperationalSummary {
    qint64 microphoneRetries = 0;
    qint64 microphoneFailures = 0;
    qint64 microphoneInputTimeouts = 0;
    qint64 cloudRetries = 0;
    qint64 cloudFailures = 0;
    qint64 bufferDrops = 0;
    qint64 pipelineErrors = 0;
    qint64 deviceChanges = 0;
    std::optional<QDateTime> lastDeviceChangeAt;    // the latest deviceChange's own timestamp
    std::optional<QDateTime> lastMicrophoneReadyAt; // the latest microphoneReady's own timestamp
    std::optional<OperationalEvent> lastEvent;
    std::optional<OperationalEvent> lastErrorEvent; // severity error only

    // Folds one event in: counts it by kind (whatever its severity), makes it the last event,
    // and the last error event when its severity is error.
    void apply(const OperationalEvent& event);

    friend bool operator==(const OperationalSummary&, const OperationalSummary&) = default;
};

class OperationalEventStore final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxEvents = 8;

    explicit OperationalEventStore(QObject* parent = nullptr);
    ~OperationalEventStore() override;

    // The process-wide store, created on first use (from any thread) and owned by the main
    // thread; never destroyed.
    static OperationalEventStore& shared();

    // Callable from any thread; returns at once. The event is recorded into shared() by a job
    // queued to the main thread.
    static void record(const OperationalEvent& event);

    // Callable from any thread; returns at once. Queues recordNow(event) to this store's
    // thread, even when called on that thread.
    void post(const OperationalEvent& event);

    // On the store's thread: records the event now. It goes first in recentEvents (the oldest
    // beyond maxEvents go) and is folded into the summary.
    void recordNow(const OperationalEvent& event);

    // On the store's thread.
    const QList<OperationalEvent>& recentEvents() const { return m_recentEvents; } // newest first
    const OperationalSummary& summary() const { return m_summary; }

signals:
    void recentEventsChanged();
    void summaryChanged();

private:
    QList<OperationalEvent> m_recentEvents;
    OperationalSummary m_summary;
};

} // namespace velka
