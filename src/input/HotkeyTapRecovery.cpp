#include "input/HotkeyTapRecovery.h"

#include "input/InputLogging.h"

namespace velka {

HotkeyTapRecovery::HotkeyTapRecovery(Clock& clock, Actions actions) : m_clock(clock), m_actions(std::move(actions))
{
}

HotkeyTapRecovery::~HotkeyTapRecovery()
{
    *m_alive = false;
    if (m_pendingEnable) {
        m_pendingEnable->cancel();
    }
    if (m_pendingReset) {
        m_pendingReset->cancel();
    }
}

void HotkeyTapRecovery::resetCounters()
{
    m_windowStarted = false;
    m_windowStart = std::chrono::milliseconds(0);
    m_disableCount = 0;
    m_lastEnableAttempt.reset();
}

void HotkeyTapRecovery::handleTapDisabled()
{
    if (m_actions.resetHotkeyState) {
        m_actions.resetHotkeyState();
    }
    const auto now = m_clock.monotonic();
    if (!m_windowStarted || now - m_windowStart > disableWindow) {
        m_windowStarted = true;
        m_windowStart = now;
        m_disableCount = 0;
    }
    ++m_disableCount;
    if (m_disableCount >= disableThreshold) {
        m_disableCount = 0;
        if (m_actions.isSuppressing && m_actions.isSuppressing()) {
            qCCritical(lcHotkeyEventTap) << "[Hotkey] tap disabled repeatedly; falling back to listen-only";
            scheduleTapReset();
            return;
        }
    }
    scheduleTapEnable();
}

void HotkeyTapRecovery::scheduleTapEnable()
{
    if (m_pendingReset) {
        return;
    }
    const auto now = m_clock.monotonic();
    if (!m_lastEnableAttempt || now - *m_lastEnableAttempt >= enableCooldown) {
        if (m_pendingEnable) {
            m_pendingEnable->cancel();
            m_pendingEnable.reset();
        }
        m_lastEnableAttempt = now;
        qCDebug(lcHotkeyEventTap) << "[Hotkey] tap disabled; re-enabling";
        if (m_actions.reenable) {
            m_actions.reenable();
        }
        return;
    }
    if (m_pendingEnable) {
        return; // already due once the cooldown has passed
    }
    std::weak_ptr<bool> alive = m_alive;
    m_pendingEnable = m_clock.singleShot(*m_lastEnableAttempt + enableCooldown - now, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        m_pendingEnable.reset();
        scheduleTapEnable();
    });
}

void HotkeyTapRecovery::scheduleTapReset()
{
    if (m_pendingReset) {
        return;
    }
    if (m_pendingEnable) {
        m_pendingEnable->cancel();
        m_pendingEnable.reset();
    }
    std::weak_ptr<bool> alive = m_alive;
    m_pendingReset = m_clock.singleShot(std::chrono::milliseconds(0), [this, alive] {
        if (auto a = alive.lock(); !a || !*a) {
            return;
        }
        m_pendingReset.reset();
        if (m_actions.switchToListenOnly && m_actions.switchToListenOnly()) {
            resetCounters();
            qCDebug(lcHotkeyEventTap) << "[Hotkey] event tap switched to listen-only mode";
        } else {
            qCCritical(lcHotkeyEventTap) << "[Hotkey] failed to recreate event tap";
            // The old source stays; make sure it listens again.
            if (m_actions.reenable) {
                m_actions.reenable();
            }
        }
    });
}

} // namespace velka
