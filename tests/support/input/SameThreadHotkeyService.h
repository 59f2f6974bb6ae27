#pragma once

#include "input/HotkeyService.h"

#include <memory>

namespace velka::test {

// The application's hotkey service with its key decisions on the calling thread and the given
// clock instead of a listener thread: the test hands it the keys (handleKeyEvent), the decisions'
// events reach the handler as queued calls on this object, in order, and resetToggleState()
// reaches the decisions as a queued call too, as they cross threads in the application.
class SameThreadHotkeyService final : public HotkeyService {
public:
    // `currentFlags` gives the modifiers down right now, as the keyboard listener would.
    SameThreadHotkeyService(Clock& clock, HotkeyKeyDecisions::ModifierReader currentFlags);
    ~SameThreadHotkeyService() override;

    // Sees every event before its handler; `deliver` must call the handler to hand it on.
    std::function<void(const Event& event, const Handler& handler)> deliver;

    StartResult start(const HotkeyConfiguration& configuration, LanguageHotkeyScheme languageHotkeyScheme,
                      std::optional<HotkeyShortcut> modelSwitcherShortcut, bool inboxHotkeyEnabled,
                      Handler handler) override;
    void resetToggleState() override;
    void stop() override;

    // Runs the key decisions on one key event; false when no listener runs.
    bool handleKeyEvent(const HotkeyKeyEvent& event);
    bool running() const { return m_decisions != nullptr; }
    // A dictation hotkey is down, or toggled on.
    bool isHotkeyDown() const { return m_decisions && m_decisions->isHotkeyDown(); }

private:
    Clock& m_clock;
    HotkeyKeyDecisions::ModifierReader m_currentFlags;
    std::shared_ptr<HotkeyKeyDecisions> m_decisions;
};

} // namespace velka::test
