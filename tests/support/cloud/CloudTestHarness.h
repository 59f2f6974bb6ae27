#pragma once

// A CloudSession wired for tests: a ManualClock, a fixed jitter draw, and a reporter that keeps
// every span attribute and operational event. `run()` drives a task to its end, moving the
// manual clock through each retry wait the runner announces (and only those), so retries happen
// at once while idle timeouts never fire by accident.

#include "cloud/CloudRequest.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>

#include <map>

namespace velka::test {

class RecordingCloudReporter final : public CloudRequestReporter {
public:
    struct Span {
        QString name;
        CloudAttributes start;
        CloudAttributes added;
        bool ended = false;
        QString outcome;
        QString errorCategory;

        // The latest value of an attribute (start or added); invalid when absent.
        QVariant attribute(const QString& key) const
        {
            for (auto it = added.crbegin(); it != added.crend(); ++it) {
                if (it->first == key) {
                    return it->second;
                }
            }
            for (const auto& a : start) {
                if (a.first == key) {
                    return a.second;
                }
            }
            return {};
        }
        QList<QVariant> values(const QString& key) const
        {
            QList<QVariant> out;
            for (const auto& a : added) {
                if (a.first == key) {
                    out.append(a.second);
                }
            }
            return out;
        }
    };

    quint64 spanStarted(const QString& name, const CloudAttributes& attributes) override
    {
        spans.push_back(Span{name, attributes, {}, false, {}, {}});
        return quint64(spans.size());
    }
    void spanAttributes(quint64 span, const CloudAttributes& attributes) override
    {
        spans[span - 1].added += attributes;
    }
    void spanEnded(quint64 span, const QString& outcome, const QString& category) override
    {
        spans[span - 1].ended = true;
        spans[span - 1].outcome = outcome;
        spans[span - 1].errorCategory = category;
    }
    void operationalEvent(const CloudOperationalEvent& event) override { events.append(event); }

    // Retry waits announced so far, in milliseconds.
    QList<qint64> retryDelaysMs() const
    {
        QList<qint64> out;
        for (const auto& s : spans) {
            for (const auto& v : s.values(QStringLiteral("velka.retry.delay_ms"))) {
                out.append(v.toLongLong());
            }
        }
        return out;
    }

    std::vector<Span> spans;
    QList<CloudOperationalEvent> events;
};

class CloudTestHarness {
public:
    CloudTestHarness() : session(&network, clock)
    {
        reporter = std::make_shared<RecordingCloudReporter>();
        session.setReporter(reporter);
        session.setRandomSource([this] { return randomDraw; });
    }

    // Runs `task` to its end; every retry wait the reporter sees is passed on the manual clock.
    template<typename T>
    T run(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await t;
                } else {
                    value.emplace(co_await t);
                }
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        auto wrapper = runner(std::move(task));
        QDeadlineTimer deadline(limit);
        while (!done && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            passAnnouncedWaits();
        }
        if (!done) {
            throw std::runtime_error("CloudTestHarness::run: task did not finish in time");
        }
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*value);
        }
    }

    // Advances the clock by each retry wait announced since the last call.
    void passAnnouncedWaits()
    {
        const auto delays = reporter->retryDelaysMs();
        while (m_passedWaits < delays.size()) {
            clock.advance(std::chrono::milliseconds(delays[m_passedWaits]));
            ++m_passedWaits;
        }
    }

    ManualClock clock;
    QNetworkAccessManager network;
    CloudSession session;
    std::shared_ptr<RecordingCloudReporter> reporter;
    double randomDraw = 0.5;

private:
    qsizetype m_passedWaits = 0;
};

} // namespace velka::test
