#pragma once

// Spans of the work done for a dictation, under an explicitly passed trace context.
//
// There is no implicit "current context": a function that does traced work takes a
// TelemetryContext (or std::optional<TelemetryContext>) parameter and passes
// span.childContext() to the work it starts, so spans nest as parent and child.
//
//   auto span = AppTelemetry::startSpan(TelemetrySpanName::textInsertion, context,
//                                       {{TelemetryAttributeKey::phase, TelemetryPhase::insertion}});
//   try {
//       ...;
//       span.end(TelemetryStatus::ok(), {{TelemetryAttributeKey::result, TelemetryResult::insertedPaste}});
//   } catch (...) {
//       span.endWithError(std::current_exception());
//       throw;
//   }
//
// Telemetry is write-only: nothing reads spans back, and no recorder is installed by default,
// in which case every call here only makes identifiers and reads the clock.

#include "telemetry/TelemetryRecords.h"
#include "telemetry/TelemetryTypes.h"
#include "telemetry/TelemetryVocabulary.h"

#include <QDateTime>
#include <QList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velka {

class Clock;
class TelemetrySpan;

// Receives spans and events. Called from any thread, possibly concurrently: an implementation
// must be thread-safe, must not block, and should not throw (AppTelemetry swallows anything it
// throws so a recorder can never break the traced work).
class TelemetryRecorder {
public:
    virtual ~TelemetryRecorder();

    // A span was opened. `span.attributes` and `span.links` are empty; the start attributes and
    // links come separately.
    virtual void spanStarted(const TelemetrySpan& span, const TelemetryAttributes& attributes,
                             const QList<TelemetrySpanLink>& links) = 0;
    // Further attributes of an open span.
    virtual void spanAttributesAdded(const TelemetrySpanID& spanID, const TelemetryAttributes& attributes) = 0;
    // The span ended (once per span).
    virtual void spanEnded(const TelemetrySpanID& spanID, const QDateTime& endedAt, const TelemetryStatus& status,
                           const TelemetryAttributes& attributes) = 0;
    // An event inside a span (spanID set) or outside any span.
    virtual void eventRecorded(const TelemetryEventRecord& event) = 0;
};

// One open span: a value, copied freely and safe to hand between threads. Copies share whether
// the span has ended, so however many copies exist the span ends exactly once: the first
// end()/endWithError() wins and later ones (and attributes added after it) are dropped.
class TelemetrySpan {
public:
    TelemetryTraceID traceID;
    TelemetrySpanID spanID;
    std::optional<TelemetrySpanID> parentSpanID;
    QString name;
    QDateTime startedAt;
    TelemetryAttributes attributes; // the span's own map; starts (and stays) empty
    std::optional<QUuid> jobID;
    std::optional<qint64> generation;
    QList<TelemetrySpanLink> links; // starts empty; links given at start go to the recorder

    // The context of the span's child work: same trace, this span as parent, the span's job id
    // and generation, and the span's own (empty) attributes: a context's attributes are never
    // inherited by its children.
    TelemetryContext childContext() const;

    // Hands further attributes of the open span to the recorder.
    void addAttributes(const TelemetryAttributes& attributes) const;
    // Ends the span now with `status` and end attributes. Returns false when it had ended already.
    bool end(const TelemetryStatus& status, const TelemetryAttributes& attributes = {}) const;
    // Ends the span for a failure: the cancellation error ends it `cancelled` with no attributes;
    // any other error ends it `error` with the redactor's category (no message) and the
    // attributes "error.category" and "error.type" added to `attributes`. The error's text is
    // never recorded.
    bool endWithError(const std::exception_ptr& error, const TelemetryAttributes& attributes = {}) const;
    bool isEnded() const { return m_ended->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_ended = std::make_shared<std::atomic<bool>>(false);
};

namespace AppTelemetry {

// Installs the process-wide recorder (replacing any previous one); nullptr uninstalls it.
// Thread-safe: calls already running on other threads finish with the recorder they took.
void installRecorder(std::shared_ptr<TelemetryRecorder> recorder);
void uninstallRecorder();
std::shared_ptr<TelemetryRecorder> installedRecorder();

// The clock that stamps span starts, ends and events; nullptr (the default) is Clock::system().
// Set it before spans are opened (tests set a ManualClock); the clock must outlive its use.
void setClock(Clock* clock);

// Opens a span under `context`: its trace id (a new one without a context), a new span id, the
// context's parent span as parent, its job id and generation, started now. The start
// attributes and links go to the recorder with the span.
TelemetrySpan startSpan(const QString& name, const std::optional<TelemetryContext>& context,
                        const TelemetryAttributes& attributes = {}, const QList<TelemetrySpanLink>& links = {});

// Records an event in `context`: the event belongs to the context's trace (a new one without a
// context) and to its parent span, if any.
void recordEvent(const QString& name, const std::optional<TelemetryContext>& context, TelemetrySeverity severity,
                 const TelemetryAttributes& attributes = {});

// {"error.category": <redactor word>, "error.type": <error type name>} for a failure.
TelemetryAttributes errorAttributes(const std::exception_ptr& error);

// The link from a stack's span to the dictation that produced a segment: the segment context's
// trace id, its parent span id, "velka.link.type" = "dictation_segment" and "velka.job_id" =
// the job id's upper-case UUID text, or "unknown" without one. No context, no link.
std::optional<TelemetrySpanLink> segmentLink(const std::optional<TelemetryContext>& segmentContext);

namespace detail {
template<typename T>
struct TaskResult {
    static constexpr bool isTask = false;
};
template<typename T>
struct TaskResult<QCoro::Task<T>> {
    static constexpr bool isTask = true;
    using type = T;
};

template<typename T, typename F>
QCoro::Task<T> runInSpan(TelemetrySpan span, F operation)
{
    // `operation` lives in this frame until its task is done.
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::invoke(operation, span);
            span.end(TelemetryStatus::ok());
        } else {
            T result = co_await std::invoke(operation, span);
            span.end(TelemetryStatus::ok());
            co_return result;
        }
    } catch (...) {
        span.endWithError(std::current_exception());
        throw;
    }
}
} // namespace detail

// Opens a span (as startSpan) and runs `operation(span)`; the operation passes
// span.childContext() to the work it starts and may end the span itself with the outcome's
// attributes. If it has not, the span is ended when the operation finishes: ok on return,
// cancelled or error (as endWithError) when it throws. Returns the operation's result and
// rethrows its error unchanged. An operation returning QCoro::Task<T> makes this return
// QCoro::Task<T>; the callable is kept alive until its task has finished.
template<typename F>
auto withSpan(const QString& name, const std::optional<TelemetryContext>& context,
              const TelemetryAttributes& attributes, const QList<TelemetrySpanLink>& links, F operation)
{
    using Result = std::invoke_result_t<F&, TelemetrySpan>;
    TelemetrySpan span = startSpan(name, context, attributes, links);
    if constexpr (detail::TaskResult<Result>::isTask) {
        return detail::runInSpan<typename detail::TaskResult<Result>::type>(std::move(span), std::move(operation));
    } else {
        try {
            if constexpr (std::is_void_v<Result>) {
                std::invoke(operation, span);
                span.end(TelemetryStatus::ok());
            } else {
                Result result = std::invoke(operation, span);
                span.end(TelemetryStatus::ok());
                return result;
            }
        } catch (...) {
            span.endWithError(std::current_exception());
            throw;
        }
    }
}

template<typename F>
auto withSpan(const QString& name, const std::optional<TelemetryContext>& context,
              const TelemetryAttributes& attributes, F operation)
{
    return withSpan(name, context, attributes, {}, std::move(operation));
}

template<typename F>
auto withSpan(const QString& name, const std::optional<TelemetryContext>& context, F operation)
{
    return withSpan(name, context, {}, {}, std::move(operation));
}

} // namespace AppTelemetry

} // namespace velka
