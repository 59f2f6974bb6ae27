#pragma once

// The one sender of a realtime session: every frame to the provider (the set-up, the audio
// buffered before the connection was ready, every later append, the commit or end of audio)
// takes a turn here, and turns are served strictly in the order they were taken. A session
// takes the turns of its whole pre-ready flush before it lets anything else run, so a chunk
// appended during the flush, or a commit, can never overtake buffered audio.
//
//   auto turn = co_await queue.acquire();   // the turn is taken when acquire() is called
//   co_await send(...);
//   // the turn passes on when `turn` goes out of scope

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <map>
#include <memory>

namespace velka {

class RealtimeSendQueue {
    struct State {
        quint64 nextTicket = 0;
        quint64 serving = 0;
        std::map<quint64, std::coroutine_handle<>> waiting;
    };

public:
    class Turn {
    public:
        Turn() = default;
        Turn(std::shared_ptr<State> state, quint64 ticket) : m_state(std::move(state)), m_ticket(ticket) {}
        Turn(Turn&& other) noexcept : m_state(std::move(other.m_state)), m_ticket(other.m_ticket) {}
        Turn& operator=(Turn&& other) noexcept
        {
            release();
            m_state = std::move(other.m_state);
            m_ticket = other.m_ticket;
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        void release()
        {
            auto state = std::exchange(m_state, nullptr);
            if (!state || state->serving != m_ticket) {
                return;
            }
            ++state->serving;
            auto it = state->waiting.find(state->serving);
            if (it != state->waiting.end()) {
                auto handle = it->second;
                state->waiting.erase(it);
                handle.resume();
            }
        }

    private:
        std::shared_ptr<State> m_state;
        quint64 m_ticket = 0;
    };

    // Takes the next turn at once and completes when every earlier turn has been released.
    QCoro::Task<Turn> acquire()
    {
        auto state = m_state;
        const quint64 ticket = state->nextTicket++;
        if (state->serving != ticket) {
            Waiting waiting{state, ticket};
            co_await waiting;
        }
        co_return Turn(state, ticket);
    }

    // Turns taken and not yet released.
    quint64 pendingTurns() const { return m_state->nextTicket - m_state->serving; }

private:
    struct Waiting {
        std::shared_ptr<State> state;
        quint64 ticket;
        bool await_ready() const noexcept { return state->serving == ticket; }
        void await_suspend(std::coroutine_handle<> h) { state->waiting[ticket] = h; }
        void await_resume() noexcept {}
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velka
