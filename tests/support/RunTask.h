#pragma once

#include "support/EventLoop.h"

#include <QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace velka::test {

// How long a wait for something that is bound to happen lets it take before the test fails. It
// is a safety net against a hang, never a timing check, so it is far beyond what any step takes
// on a loaded two-core machine; ctest's per-test timeout (120 s unless a test sets its own) still
// comes later, so a hang is reported by the check that waited.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// Runs the Qt event loop until `task` finishes and returns its value or rethrows its exception.
// A task still running after `limit` fails the test with an exception instead of hanging.
// `eachTurn`, when given, runs after every pass of the event loop (e.g. to move a ManualClock).
template<typename T>
T runTask(QCoro::Task<T>&& task, std::chrono::milliseconds limit = kPatience, const std::function<void()>& eachTurn = {})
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
        passEventLoop(std::chrono::milliseconds(5));
        if (eachTurn) {
            eachTurn();
        }
    }
    if (!done) {
        throw std::runtime_error("runTask: the task was still running after "
                                 + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                                 + " s; it hangs, or waits for something that never comes");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Processes events until `condition` holds or `limit` passes; returns the condition. For what is
// bound to happen, leave `limit` at its default; a shorter one only for a wait that is meant to end
// without the condition (letting the event loop run a moment, checking that nothing happens).
template<typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = kPatience)
{
    QDeadlineTimer deadline(limit);
    while (!condition() && !deadline.hasExpired()) {
        passEventLoop(std::min(std::chrono::milliseconds(10), limit));
    }
    return condition();
}

} // namespace velka::test
