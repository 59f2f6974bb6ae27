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

// The combinations a listener keeps from the focused application when it can swallow keys.
std::vector<HotkeySuppressedCombination> suppressedCombinations(const HotkeyMonitorSettings& settings);

// The application's global keyboard listener. It runs one monitor at a time on a listener thread
// of its own and hands every HotkeyService::Event to one handler on the main thread, in order.
class HotkeyService : public QObject {
    Q_OBJECT
public:
    using Event = HotkeyServiceEvent;
    using Handler = std::function<void(const Event&)>;

    struct StartResult {
        bool started = false;           // the listener runs (it reported within the start wait)
        bool canSuppressEvents = false; // it can swallow keystrokes
    };

    static constexpr std::chrono::milliseconds defaultStartTimeout{1000};

    // `factory` makes the operating system's listener (on the listener thread); `clock` times the
    // hold timers and the recovery there.
    explicit HotkeyService(HotkeyListenerBackendFactory factory, Clock& clock = Clock::system(),
                           std::chrono::milliseconds startTimeout = defaultStartTimeout, QObject* parent = nullptr);
    ~HotkeyService() override;

    // Replaces the running listener (stopping it first) with one for these settings. Blocks for
    // at most the start timeout.
    StartResult start(const HotkeyConfiguration& configuration, LanguageHotkeyScheme languageHotkeyScheme,
                      std::optional<HotkeyShortcut> modelSwitcherShortcut, bool inboxHotkeyEnabled, Handler handler);
    // Forgets a toggle dictation in the running listener (the dictation stopped elsewhere).
    void resetToggleState();
    // Stops the running listener and ends its thread, also while it is still starting.
    void stop();

    bool isRunning() const;

private:
    HotkeyListenerBackendFactory m_factory;
    Clock& m_clock;
    std::chrono::milliseconds m_startTimeout;
    std::unique_ptr<HotkeyMonitor> m_monitor;
};

} // namespace velka
