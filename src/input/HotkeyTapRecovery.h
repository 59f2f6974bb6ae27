#pragma once

#include "core/runtime/Clock.h"

#include <functional>
#include <optional>

namespace velka {

// What the listener does when its event source is interrupted: re-enable it, at most once per
// cooldown; after three interruptions within one window of an event source that swallows keys,
// fall back to listening only. A re-enable asked for inside the cooldown is done when the cooldown
// has passed instead of being dropped, so the listener never stays off.
class HotkeyTapRecovery {
public:
    static constexpr std::chrono::milliseconds disableWindow{3000};
    static constexpr int disableThreshold = 3;
    static constexpr std::chrono::milliseconds enableCooldown{250};

    struct Actions {
        std::function<void()> resetHotkeyState;
        std::function<void()> reenable;
        // Returns false when the listen-only fallback could not be made.
        std::function<bool()> switchToListenOnly;
        std::function<bool()> isSuppressing;
    };

    HotkeyTapRecovery(Clock& clock, Actions actions);
    ~HotkeyTapRecovery();

    void handleTapDisabled();
    // A fresh source was installed: forget the counters.
    void resetCounters();

private:
    void scheduleTapEnable();
    void scheduleTapReset();

    Clock& m_clock;
    Actions m_actions;
    std::chrono::milliseconds m_windowStart{0};
    bool m_windowStarted = false;
    int m_disableCount = 0;
    std::optional<std::chrono::milliseconds> m_lastEnableAttempt;
    std::optional<TimerHandle> m_pendingEnable;
    std::optional<TimerHandle> m_pendingReset;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
