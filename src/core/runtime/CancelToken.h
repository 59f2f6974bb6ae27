#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace velka {

namespace detail {
class CancelState;
}

// A shared cancellation flag. Copies share one state; `child()` makes a token that is cancelled
// with its parent (and may be cancelled alone). A default-constructed token can be cancelled;
// `CancelToken::none()` never is.
//
// `cancel()` and the callbacks run on the thread that calls cancel() (the main thread in this
// application); `isCancelled()` may be polled from any thread.
class CancelToken {
public:
    CancelToken();
    static CancelToken none();

    bool isCancelled() const noexcept;
    void cancel() const;
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    CancelToken child() const;

    // Runs `callback` once when the token is cancelled (at once if it already is). Returns an id
    // for removeCallback(). A token that can never be cancelled returns 0 and keeps nothing.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 id) const;

private:
    explicit CancelToken(std::shared_ptr<detail::CancelState> state);
    std::shared_ptr<detail::CancelState> m_state;
};

namespace detail {
class CancelState {
public:
    std::atomic<bool> flag{false};
    quint64 nextId = 1;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks;
    std::vector<std::pair<std::weak_ptr<CancelState>, quint64>> parents;
    ~CancelState();
};
} // namespace detail

} // namespace velka
