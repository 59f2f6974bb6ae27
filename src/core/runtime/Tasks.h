#pragma once

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace velka {

// Starts `task` and forgets it. QCoro tasks run eagerly and keep their frame alive until they
// finish, so the work continues; an exception escaping the task is swallowed, so detached work
// must handle its own errors.
template<typename T>
void detach(QCoro::Task<T>&& task)
{
    [](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
        }
    }(std::move(task));
}

// The result of one running task that any number of coroutines may await (a QCoro task allows
// only one awaiter). The task starts when the SharedTask is made; awaiting after it finished
// returns the stored value or rethrows the stored exception. Copies share the result.
template<typename T>
class SharedTask {
    struct State {
        bool done = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        void finish()
        {
            done = true;
            auto waiting = std::move(waiters);
            waiters.clear();
            for (auto h : waiting) {
                h.resume();
            }
        }
    };

public:
    SharedTask() = default;
    explicit SharedTask(QCoro::Task<T>&& task) : m_state(std::make_shared<State>())
    {
        drive(m_state, std::move(task));
    }

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->done; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        decltype(auto) await_resume() const
        {
            if (state->error) {
                std::rethrow_exception(state->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return T(*state->value);
            }
        }
    };

    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    std::shared_ptr<State> m_state;
};

// Holds at most one long-running job. Starting a job cancels the one the slot holds; a job that
// ends clears the slot only while it still owns it, so a late-finishing cancelled job never
// clears its successor.
class TaskSlot {
public:
    using Job = std::function<QCoro::Task<void>(CancelToken)>;

    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot()
    {
        *m_alive = false;
        cancel();
    }

    // Cancels the current job, then starts `job` with a fresh token. Returns the job's id.
    // Exceptions escaping the job are swallowed (a job reports its own failures).
    quint64 start(Job job)
    {
        const quint64 id = ++m_nextId;
        CancelToken previous = m_token;
        bool hadJob = m_running;
        m_currentId = id;
        m_token = CancelToken();
        m_running = true;
        if (hadJob) {
            previous.cancel();
        }
        run(m_alive, this, id, m_token, std::move(job));
        return id;
    }

    // Cancels the current job and empties the slot.
    void cancel()
    {
        if (m_running) {
            m_running = false;
            ++m_currentId;
            m_token.cancel();
        }
    }

    bool isRunning() const { return m_running; }
    // The id of the job the slot holds, or 0.
    quint64 currentId() const { return m_running ? m_currentId : 0; }
    bool owns(quint64 id) const { return m_running && m_currentId == id; }
    CancelToken token() const { return m_token; }

private:
    static QCoro::Task<void> run(std::shared_ptr<bool> alive, TaskSlot* slot, quint64 id, CancelToken token, Job job)
    {
        try {
            co_await job(token);
        } catch (...) {
        }
        if (*alive && slot->m_running && slot->m_currentId == id) {
            slot->m_running = false;
        }
    }

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_nextId = 0;
    quint64 m_currentId = 0;
    bool m_running = false;
    CancelToken m_token;
};

} // namespace velka
