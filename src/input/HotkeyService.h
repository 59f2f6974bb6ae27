#pragma once

#include "core/PreferenceEnums.h"
#include "core/runtime/Clock.h"
#include "input/HotkeyEvents.h"
#include "input/HotkeyKeyDecisions.h"
#include "input/HotkeyListenerBackend.h"
#include "input/model/HotkeyModel.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velka {

class HotkeyMonitor;

// Modifier bits the language keys need under a scheme (0 for `off`).
quint64 languageHotkeyRequiredFlags(LanguageHotkeyScheme scheme);

// What a listener started with these settings watches for.
HotkeyMonitorSettings hotkeyMonitorSettings(const HotkeyConfiguration& configuration,
                                            LanguageHotkeyScheme languageHotkeyScheme,
                                            std::optional<HotkeyShortcut> modelSwitcherShortcut, bool inboxHotkeyEnabled);

// The combinations a listener keeps from the focused application when it can swallow keys.
std::vector<HotkeySuppressedCombination> suppressedCombinations(const HotkeyMonitorSettings& settings);

// Where the service's listeners come from: what the session offers, and a maker per kind.
struct HotkeyListenerSource {
    std::function<HotkeySessionFacts()> sessionFacts;
    std::function<HotkeyListenerBackendFactory(HotkeyListenerKind)> factoryFor;
};

// The application's global keyboard listener. It chooses the way this session offers at each
// start, runs one monitor at a time on a listener thread of its own and hands every
// HotkeyService::Event to one handler on the main thread, in order. A desktop portal that does not
// start a session, or refuses the shortcuts, is not tried again: the next way takes over.
class HotkeyService : public QObject {
    Q_OBJECT
public:
    using Event = HotkeyServiceEvent;
    using Handler = std::function<void(const Event&)>;

    struct StartResult {
        bool started = false;           // the listener runs (it reported within the start wait)
        bool canSuppressEvents = false; // it can swallow keystrokes
        // The way chosen. With the command line no listener runs (`started` is false): the
        // desktop's own shortcut settings start `velka --toggle`.
        HotkeyListenerKind kind = HotkeyListenerKind::xinput2;
    };

    static constexpr std::chrono::milliseconds defaultStartTimeout{1000};
    static constexpr std::chrono::milliseconds portalStartTimeout{3000};

    // `factory` makes the operating system's listener (on the listener thread); `clock` times the
    // hold timers and the recovery there.
    explicit HotkeyService(HotkeyListenerSource source, Clock& clock = Clock::system(),
                           std::chrono::milliseconds startTimeout = defaultStartTimeout, QObject* parent = nullptr);
    // Always the one listener `factory` makes (an X11-style keyboard listener).
    explicit HotkeyService(HotkeyListenerBackendFactory factory, Clock& clock = Clock::system(),
                           std::chrono::milliseconds startTimeout = defaultStartTimeout, QObject* parent = nullptr);
    ~HotkeyService() override;

    // Replaces the running listener (stopping it first) with one for these settings. Blocks for
    // at most the start timeout. Virtual, as are resetToggleState() and stop(): a listener on the
    // calling thread can stand in for this one.
    virtual StartResult start(const HotkeyConfiguration& configuration, LanguageHotkeyScheme languageHotkeyScheme,
                              std::optional<HotkeyShortcut> modelSwitcherShortcut, bool inboxHotkeyEnabled,
                              Handler handler);
    // Forgets a toggle dictation in the running listener (the dictation stopped elsewhere).
    virtual void resetToggleState();
    // Stops the running listener and ends its thread, also while it is still starting.
    virtual void stop();

    bool isRunning() const;

    // The way in use and, for the portal, the shortcuts as the desktop reports them.
    const HotkeyListenerStatus& status() const { return m_status; }
    // Opens the desktop's settings of the bound shortcuts (where the listener offers them).
    void configureShortcuts();

Q_SIGNALS:
    void statusChanged();
    // The running listener stopped working: refused (the next start takes the next way) or
    // closed (the next start makes a new one). Nothing is restarted here.
    void listenerLost(velka::HotkeyListenerLoss loss);

private:
    void handleLost(quint64 generation, HotkeyListenerLoss loss);
    void handleShortcuts(quint64 generation, std::vector<BoundHotkeyShortcut> shortcuts);

    HotkeyListenerSource m_source;
    Clock& m_clock;
    std::chrono::milliseconds m_startTimeout;
    std::unique_ptr<HotkeyMonitor> m_monitor;
    HotkeyListenerStatus m_status;
    bool m_portalRefused = false;
    quint64 m_generation = 0; // of the running monitor; notices of earlier ones are dropped
};

} // namespace velka
