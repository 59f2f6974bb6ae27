#pragma once

// Runs blocking work (file-system walks, deletions, fsync, model loading) on the shared worker
// pool and resumes the awaiting coroutine on its own thread with the result or the exception.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace velka::ondevice {

template<typename T>
QCoro::Task<T> onWorker(std::function<T()> work)
{
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    struct Outcome {
        Slot value{};
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run([work]() -> Outcome {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                outcome.value.emplace(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace velka::ondevice
