#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace velka::test {

// Runs the Qt event loop until `task` finishes and returns its value or rethrows its exception.
// A task still running after `limit` fails the test with an exception instead of hanging.
// `eachTurn`, when given, runs after every pass of the event loop (e.g. to move a ManualClock).
template<typename T>
T runTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(20),
          const std::function<void()>& eachTurn = {})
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
        if (eachTurn) {
            eachTurn();
        }
    }
    if (!done) {
        throw std::runtime_error("runTask: task did not finish in time");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Processes pending events until `condition` holds or `limit` passes; returns the condition.
template<typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return condition();
}

} // namespace velka::test
