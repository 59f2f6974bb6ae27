#include "telemetry/AppTelemetry.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"
#include "telemetry/TelemetryRedactor.h"

#include <mutex>

namespace velka {

VELKA_DEFINE_LOG(lcTelemetry, "Telemetry")

TelemetryRecorder::~TelemetryRecorder() = default;

namespace {

std::mutex& recorderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TelemetryRecorder>& recorderSlot()
{
    static std::shared_ptr<TelemetryRecorder> recorder;
    return recorder;
}

std::atomic<Clock*> g_clock{nullptr};
std::atomic<bool> g_warnedAboutRecorder{false};

QDateTime now()
{
    Clock* clock = g_clock.load();
    return (clock ? *clock : Clock::system()).now();
}

// Runs `call` on the installed recorder, if any; whatever the recorder throws stays here.
template<typename Call>
void deliver(Call&& call) noexcept
{
    const auto recorder = AppTelemetry::installedRecorder();
    if (!recorder) {
        return;
    }
    try {
        call(*recorder);
    } catch (...) {
        // The traced work must not notice; say so once so a broken recorder is found.
        if (!g_warnedAboutRecorder.exchange(true)) {
            qCWarning(lcTelemetry) << "[Telemetry] the installed recorder threw; its failures are ignored";
        }
    }
}

// A context whose trace id was never set cannot tie spans together: such work gets a trace of
// its own, as work without a context does.
TelemetryTraceID traceFor(const std::optional<TelemetryContext>& context)
{
    if (context && !context->traceID.rawValue().isEmpty()) {
        return context->traceID;
    }
    return TelemetryTraceID::make();
}

} // namespace

TelemetryContext TelemetrySpan::childContext() const
{
    TelemetryContext context;
    context.traceID = traceID;
    context.parentSpanID = spanID;
    context.jobID = jobID;
    context.generation = generation;
    context.attributes = attributes;
    return context;
}

void TelemetrySpan::addAttributes(const TelemetryAttributes& added) const
{
    if (added.isEmpty() || m_ended->load()) {
        return;
    }
    deliver([&](TelemetryRecorder& recorder) { recorder.spanAttributesAdded(spanID, added); });
}

bool TelemetrySpan::end(const TelemetryStatus& status, const TelemetryAttributes& endAttributes) const
{
    if (m_ended->exchange(true)) {
        return false;
    }
    if (AppTelemetry::installedRecorder()) {
        const QDateTime endedAt = now();
        deliver([&](TelemetryRecorder& recorder) { recorder.spanEnded(spanID, endedAt, status, endAttributes); });
    }
    return true;
}

bool TelemetrySpan::endWithError(const std::exception_ptr& error, const TelemetryAttributes& endAttributes) const
{
    if (isCancellation(error)) {
        return end(TelemetryStatus::cancelled());
    }
    TelemetryAttributes all = endAttributes;
    const TelemetryAttributes failure = AppTelemetry::errorAttributes(error);
    for (auto it = failure.cbegin(); it != failure.cend(); ++it) {
        all.insert(it.key(), it.value());
    }
    return end(TelemetryStatus::error(TelemetryRedactor::errorCategory(error)), all);
}

namespace AppTelemetry {

void installRecorder(std::shared_ptr<TelemetryRecorder> recorder)
{
    std::shared_ptr<TelemetryRecorder> previous;
    {
        std::lock_guard lock(recorderMutex());
        previous = std::exchange(recorderSlot(), std::move(recorder));
    }
    // `previous` is released outside the lock: its destructor may take locks of its own.
}

void uninstallRecorder()
{
    installRecorder(nullptr);
}

std::shared_ptr<TelemetryRecorder> installedRecorder()
{
    std::lock_guard lock(recorderMutex());
    return recorderSlot();
}

void setClock(Clock* clock)
{
    g_clock.store(clock);
}

TelemetrySpan startSpan(const QString& name, const std::optional<TelemetryContext>& context,
                        const TelemetryAttributes& attributes, const QList<TelemetrySpanLink>& links)
{
    TelemetrySpan span;
    span.traceID = traceFor(context);
    span.spanID = TelemetrySpanID::make();
    if (context) {
        span.parentSpanID = context->parentSpanID;
        span.jobID = context->jobID;
        span.generation = context->generation;
    }
    span.name = name;
    span.startedAt = now();
    deliver([&](TelemetryRecorder& recorder) { recorder.spanStarted(span, attributes, links); });
    return span;
}

void recordEvent(const QString& name, const std::optional<TelemetryContext>& context, TelemetrySeverity severity,
                 const TelemetryAttributes& attributes)
{
    if (!installedRecorder()) {
        return;
    }
    TelemetryEventRecord event;
    event.id = QUuid::createUuid();
    event.timestamp = now();
    event.traceID = traceFor(context);
    event.spanID = context ? context->parentSpanID : std::nullopt;
    event.name = name;
    event.severity = severity;
    event.attributes = attributes;
    deliver([&](TelemetryRecorder& recorder) { recorder.eventRecorded(event); });
}

TelemetryAttributes errorAttributes(const std::exception_ptr& error)
{
    return {{TelemetryAttributeKey::errorCategory, TelemetryRedactor::errorCategory(error)},
            {TelemetryAttributeKey::errorType, errorTypeName(error)}};
}

std::optional<TelemetrySpanLink> segmentLink(const std::optional<TelemetryContext>& segmentContext)
{
    if (!segmentContext) {
        return std::nullopt;
    }
    TelemetrySpanLink link;
    link.traceID = segmentContext->traceID;
    link.spanID = segmentContext->parentSpanID;
    link.attributes = {
        {TelemetryAttributeKey::linkType, TelemetryLinkType::dictationSegment},
        {TelemetryAttributeKey::jobID,
         segmentContext->jobID ? uppercaseUuidString(*segmentContext->jobID) : QStringLiteral("unknown")},
    };
    return link;
}

} // namespace AppTelemetry

} // namespace velka
