#pragma once

#include "core/runtime/Clock.h"
#include "input/HotkeyEvents.h"
#include "input/model/HotkeyModel.h"

#include <QSet>

#include <functional>
#include <optional>

namespace velka {

// What one listener watches for; fixed for the listener's life.
struct HotkeyMonitorSettings {
    HotkeyConfiguration configuration;
    // Modifier bits that must be down (further ones may be) for the 1/2/3 language keys; 0 when the
    // language hotkeys are off.
    quint64 languageRequiredFlags = 0;
    std::optional<HotkeyShortcut> modelSwitcherShortcut;
    bool inboxHotkeyEnabled = false;

    // True when some keystroke may have to be swallowed.
    bool needsEventSuppression() const;
};

// The key-decision procedure of the hotkey listener: pure logic over key events with the injected
// clock for its three hold timers. It lives on the listener's thread; every callback runs there.
class HotkeyKeyDecisions {
public:
    using EventSink = std::function<void(const HotkeyServiceEvent&)>;
    // Current modifier flags of the keyboard, read when a dictation starts.
    using ModifierReader = std::function<quint64()>;

    static constexpr std::chrono::milliseconds cancelHoldDuration{500};
    static constexpr std::chrono::milliseconds modelSwitcherHoldDuration{200};
    static constexpr std::chrono::milliseconds inboxModifierHoldDuration{200};

    HotkeyKeyDecisions(HotkeyMonitorSettings settings, Clock& clock, EventSink onEvent,
                       ModifierReader currentFlags = {});
    ~HotkeyKeyDecisions();
    HotkeyKeyDecisions(const HotkeyKeyDecisions&) = delete;
    HotkeyKeyDecisions& operator=(const HotkeyKeyDecisions&) = delete;

    // Whether the listener can swallow keystrokes at all; without it every event passes.
    void setCanSuppressEvents(bool value) { m_canSuppressEvents = value; }
    bool canSuppressEvents() const { return m_canSuppressEvents; }

    // Runs the decision procedure; true means the event is swallowed.
    bool handleKeyEvent(const HotkeyKeyEvent& event);

    // Key events may have been lost (the listener was interrupted) or the listener stops: a held
    // hold-to-talk dictation ends with hotkeyUp; a toggle dictation survives.
    void resetHotkeyStateAfterTapDisabled();
    // The dictation stopped elsewhere: forget a toggle (or locked) dictation.
    void resetToggleState();

    const HotkeyMonitorSettings& settings() const { return m_settings; }
    bool isHotkeyDown() const { return m_isHotkeyDown; }
    HotkeyMode activeMode() const { return m_activeMode; }

private:
    void post(const HotkeyServiceEvent& event);
    void post(HotkeyServiceEvent::Kind kind) { post(HotkeyServiceEvent::of(kind)); }
    void handleCancelKeyEvent(const HotkeyKeyEvent& event);
    void handleInboxModifierKeyEvent(const HotkeyKeyEvent& event);
    bool inboxModifierApplies() const;
    bool shouldLockToToggle(const HotkeyKeyEvent& event) const;
    bool suppressCustomHotkeyKeystrokeIfNeeded(const HotkeyKeyEvent& event);
    bool suppressLanguageHotkeyKeystrokeIfNeeded(const HotkeyKeyEvent& event, std::optional<int> slot);
    bool swallowDecision(const HotkeyKeyEvent& event, std::optional<int> slot, bool lockResult,
                         bool switcherWasPressed);
    bool switcherRule(const HotkeyKeyEvent& event, bool switcherWasPressed) const;
    void handleDictationHotkey(const HotkeyKeyEvent& event);
    void hotkeyPressedDown();
    void hotkeyReleased();
    void toggleStep();
    void checkOptionStateOnRecordingStart();
    void reportModeOverrideIfChanged();
    // A press timed for a hold (the switcher shortcut, the Inbox modifier): idle, timing (pressed,
    // timer running) or held (the hold fired).
    struct TimedPress {
        bool pressed = false;
        bool holdTriggered = false;
        std::optional<TimerHandle> timer;
        void cancelTimer();
        void clear();
    };

    void startCancelHoldTimer();
    void clearCancelHold(bool notify);
    void startHoldTimer(TimedPress& press, std::chrono::milliseconds duration, HotkeyServiceEvent::Kind heldEvent);
    // Ends a timed press at its key-up: whether the hold had fired, or none when no press was timed.
    std::optional<bool> completeKeyUp(TimedPress& press);
    void completeModelSwitcherKeyUp();
    void completeInboxModifierKeyUp();
    void clearInboxState() { m_inboxModifier.clear(); }

    HotkeyMonitorSettings m_settings;
    Clock& m_clock;
    EventSink m_onEvent;
    ModifierReader m_currentFlags;

    HotkeyMode m_activeMode;
    bool m_isHotkeyDown = false;
    bool m_canSuppressEvents = false;
    bool m_customHotkeyPressed = false;
    bool m_functionKeyDown = false;
    bool m_spacebarLockPressed = false;
    QSet<quint16> m_suppressedLanguageKeyCodes;
    std::optional<HotkeyMode> m_reportedModeOverride;
    std::optional<TimerHandle> m_cancelHoldTimer;
    bool m_escapeKeyPressed = false;
    TimedPress m_modelSwitcher;
    TimedPress m_inboxModifier;
    // Timer callbacks check this so a timer outliving the object does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
