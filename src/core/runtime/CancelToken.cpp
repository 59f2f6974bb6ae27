#include "core/runtime/CancelToken.h"

#include "core/runtime/Error.h"

#include <algorithm>

namespace velka {

namespace detail {
CancelState::~CancelState()
{
    // Detach from parents so they do not keep a dead callback.
    for (auto& [weakParent, id] : parents) {
        if (auto parent = weakParent.lock()) {
            auto& cbs = parent->callbacks;
            cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [id = id](const auto& p) { return p.first == id; }),
                      cbs.end());
        }
    }
}
} // namespace detail

CancelToken::CancelToken() : m_state(std::make_shared<detail::CancelState>()) {}

CancelToken::CancelToken(std::shared_ptr<detail::CancelState> state) : m_state(std::move(state)) {}

CancelToken CancelToken::none()
{
    return CancelToken(std::shared_ptr<detail::CancelState>());
}

bool CancelToken::isCancelled() const noexcept
{
    return m_state && m_state->flag.load(std::memory_order_acquire);
}

void CancelToken::cancel() const
{
    if (!m_state || m_state->flag.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Keep the state alive while callbacks run: one of them may drop the last other reference.
    auto keep = m_state;
    auto callbacks = std::move(keep->callbacks);
    keep->callbacks.clear();
    for (auto& [id, cb] : callbacks) {
        if (cb) {
            cb();
        }
    }
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled()) {
        throw CancelledError();
    }
}

CancelToken CancelToken::child() const
{
    CancelToken token;
    if (!m_state) {
        return token;
    }
    if (isCancelled()) {
        token.m_state->flag = true;
        return token;
    }
    std::weak_ptr<detail::CancelState> weakChild = token.m_state;
    const quint64 id = onCancel([weakChild] {
        if (auto c = weakChild.lock()) {
            CancelToken(c).cancel();
        }
    });
    token.m_state->parents.emplace_back(m_state, id);
    return token;
}

quint64 CancelToken::onCancel(std::function<void()> callback) const
{
    if (!m_state) {
        return 0;
    }
    if (isCancelled()) {
        callback();
        return 0;
    }
    const quint64 id = m_state->nextId++;
    m_state->callbacks.emplace_back(id, std::move(callback));
    return id;
}

void CancelToken::removeCallback(quint64 id) const
{
    if (!m_state || id == 0) {
        return;
    }
    auto& cbs = m_state->callbacks;
    cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [id](const auto& p) { return p.first == id; }), cbs.end());
}

} // namespace velka
