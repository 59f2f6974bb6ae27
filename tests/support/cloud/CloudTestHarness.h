#pragma once

// A CloudSession wired for tests: a ManualClock, a fixed jitter draw, a telemetry recorder
// installed for the harness's lifetime, and the operational events kept in `events`. `run()`
// drives a task to its end, moving the manual clock through each retry wait the runner
// announces on its span (and only those), so retries happen at once while idle timeouts never
// fire by accident.

#include "cloud/CloudRequest.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <map>

namespace velka::test {

class CloudTestHarness {
public:
    CloudTestHarness()
        : session(&network, clock), recorder(std::make_shared<RecordingTelemetryRecorder>()), m_installed(recorder)
    {
        network.setProxy(QNetworkProxy::NoProxy); // loopback only, whatever the environment says
        session.setEventSink([this](const OperationalEvent& event) { events.append(event); });
        session.setRandomSource([this] { return randomDraw; });
    }

    // Retry waits announced so far, in milliseconds, in order.
    QList<qint64> retryDelaysMs() const
    {
        QList<qint64> out;
        for (const auto& added : recorder->attributesAdded()) {
            const auto it = added.attributes.find(TelemetryAttributeKey::retryDelayMs);
            if (it != added.attributes.end()) {
                out.append(it->intValue());
            }
        }
        return out;
    }

    // The request spans, in the order they were opened.
    QList<RecordingTelemetryRecorder::SpanSummary> requestSpans() const
    {
        QList<RecordingTelemetryRecorder::SpanSummary> out;
        for (const auto& s : recorder->spans()) {
            if (s.span.name == TelemetrySpanName::cloudRequest) {
                out.append(s);
            }
        }
        return out;
    }

    // Operational events as "kind|message|detail".
    QStringList eventLines() const
    {
        QStringList out;
        for (const auto& e : events) {
            out << rawValue(e.kind) + QLatin1Char('|') + e.message + QLatin1Char('|') + e.detail.value_or(QString());
        }
        return out;
    }

    // Runs `task` to its end; every retry wait the reporter sees is passed on the manual clock.
    template<typename T>
    T run(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return test::runTask(std::move(task), limit, [this] { passAnnouncedWaits(); });
    }

    // Advances the clock by each retry wait announced since the last call.
    void passAnnouncedWaits()
    {
        const auto delays = retryDelaysMs();
        while (m_passedWaits < delays.size()) {
            clock.advance(std::chrono::milliseconds(delays[m_passedWaits]));
            ++m_passedWaits;
        }
    }

    ManualClock clock;
    QNetworkAccessManager network;
    CloudSession session;
    std::shared_ptr<RecordingTelemetryRecorder> recorder;
    QList<OperationalEvent> events;
    double randomDraw = 0.5;

private:
    ScopedTelemetryRecorder m_installed;
    qsizetype m_passedWaits = 0;
};

} // namespace velka::test
