#pragma once

// Runs blocking work off the caller's thread and resumes the awaiting coroutine on its own thread
// with the result or the exception: file-system walks, deletions, fsync and model loading on the
// shared worker pool, transcriptions on the one inference thread.

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace velka::ondevice {

// The single long-lived thread every on-device transcription runs on, so that transcriptions
// take their turns. An inference keeps working buffers per thread (the feature extraction's and
// the attention's scratch) and the C library keeps a heap arena per thread: on the shared pool
// each dictation could land on another thread and leave another set of both behind.
QThreadPool& inferenceThread();

namespace detail {

template<typename T>
QCoro::Task<T> runOn(QThreadPool* pool, std::function<T()> work)
{
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    struct Outcome {
        Slot value{};
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run(pool, [work]() -> Outcome {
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

} // namespace detail

template<typename T>
QCoro::Task<T> onWorker(std::function<T()> work)
{
    return detail::runOn(QThreadPool::globalInstance(), std::move(work));
}

// A transcription's inference; it waits while another transcription's runs.
template<typename T>
QCoro::Task<T> onInferenceThread(std::function<T()> work)
{
    return detail::runOn(&inferenceThread(), std::move(work));
}

} // namespace velka::ondevice
