#include "input/HotkeyService.h"

#include "input/HotkeyTapRecovery.h"
#include "input/InputLogging.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace velka {

quint64 languageHotkeyRequiredFlags(LanguageHotkeyScheme scheme)
{
    switch (scheme) {
    case LanguageHotkeyScheme::off:
        return 0;
    case LanguageHotkeyScheme::optionCommand123:
        return KeyFlags::option | KeyFlags::command;
    case LanguageHotkeyScheme::controlOptionCommand123:
        return KeyFlags::control | KeyFlags::option | KeyFlags::command;
    }
    return 0;
}

HotkeyMonitorSettings hotkeyMonitorSettings(const HotkeyConfiguration& configuration,
                                            LanguageHotkeyScheme languageHotkeyScheme,
                                            std::optional<HotkeyShortcut> modelSwitcherShortcut, bool inboxHotkeyEnabled)
{
    HotkeyMonitorSettings settings;
    settings.configuration = configuration;
    settings.languageRequiredFlags = languageHotkeyRequiredFlags(languageHotkeyScheme);
    settings.modelSwitcherShortcut = std::move(modelSwitcherShortcut);
    settings.inboxHotkeyEnabled = inboxHotkeyEnabled;
    return settings;
}

std::vector<HotkeySuppressedCombination> suppressedCombinations(const HotkeyMonitorSettings& settings)
{
    std::vector<HotkeySuppressedCombination> out;
    const auto& config = settings.configuration;
    if (config.binding == HotkeyBinding::custom) {
        out.push_back({config.customShortcut.keyCode, requiredKeyFlags(config.customShortcut.modifiers), false});
    }
    if (settings.languageRequiredFlags != 0) {
        for (quint16 code : {KeyCode::digit1, KeyCode::digit2, KeyCode::digit3}) {
            out.push_back({code, settings.languageRequiredFlags, true});
        }
    }
    if (settings.modelSwitcherShortcut) {
        out.push_back({settings.modelSwitcherShortcut->keyCode,
                       requiredKeyFlags(settings.modelSwitcherShortcut->modifiers), false});
    }
    return out;
}

namespace {

// Lives on the listener thread while its event loop runs; everything the main thread asks of the
// listener is a functor posted to it.
class MonitorRuntime : public QObject {
public:
    std::unique_ptr<HotkeyListenerBackend> backend;
    std::unique_ptr<HotkeyKeyDecisions> decisions;
    std::unique_ptr<HotkeyTapRecovery> recovery;
    QEventLoop* loop = nullptr;
};

struct MonitorShared {
    std::mutex mutex;
    std::condition_variable reportedCondition;
    bool reported = false;
    bool started = false;
    bool canSuppressEvents = false;
    bool canConfigureShortcuts = false;
    bool stopRequested = false;
    MonitorRuntime* runtime = nullptr; // set while the listener loop runs
};

// What a listener reports besides key events; called on the listener thread.
struct MonitorNotices {
    std::function<void(std::vector<BoundHotkeyShortcut>)> shortcutsBound;
    std::function<void(HotkeyListenerLoss)> lost;
};

} // namespace

// One listener: its thread, event source and key decisions. Never restarted.
class HotkeyMonitor {
public:
    HotkeyMonitor(HotkeyMonitorSettings settings, HotkeyListenerBackendFactory factory, Clock& clock,
                  HotkeyKeyDecisions::EventSink onEvent, MonitorNotices notices)
        : m_settings(std::move(settings))
        , m_factory(std::move(factory))
        , m_clock(clock)
        , m_onEvent(std::move(onEvent))
        , m_notices(std::move(notices))
    {
    }

    ~HotkeyMonitor() { stop(); }

    bool start(std::chrono::milliseconds timeout)
    {
        auto shared = m_shared;
        auto settings = m_settings;
        auto factory = m_factory;
        auto onEvent = m_onEvent;
        auto notices = m_notices;
        Clock* clock = &m_clock;
        m_thread = QThread::create([shared, settings, factory, onEvent, notices, clock] {
            runListener(shared, settings, factory, onEvent, notices, *clock);
        });
        m_thread->setObjectName(QStringLiteral("com.velka.Velka.HotkeyService"));
        QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
        m_thread->start(QThread::TimeCriticalPriority);

        std::unique_lock lock(shared->mutex);
        shared->reportedCondition.wait_for(lock, timeout, [&] { return shared->reported; });
        m_reported = shared->reported;
        m_canSuppressEvents = shared->reported && shared->canSuppressEvents;
        m_canConfigureShortcuts = shared->reported && shared->canConfigureShortcuts;
        m_stopWait = std::max(timeout, std::chrono::milliseconds(100));
        return shared->reported && shared->started;
    }

    // Ends the listener whatever state its thread is in. A thread still starting sees the request
    // as soon as its event source has answered and ends without running.
    void stop()
    {
        QPointer<QThread> thread = m_thread;
        m_thread = nullptr;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->stopRequested) {
                return;
            }
            m_shared->stopRequested = true;
            if (MonitorRuntime* runtime = m_shared->runtime) {
                QMetaObject::invokeMethod(
                    runtime,
                    [runtime] {
                        if (runtime->decisions) {
                            runtime->decisions->resetHotkeyStateAfterTapDisabled();
                        }
                        if (runtime->loop) {
                            runtime->loop->quit();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }
        if (thread && thread != QThread::currentThread() && !thread->wait(QDeadlineTimer(m_stopWait))) {
            qCWarning(lcHotkey) << "[Hotkey] listener thread still starting; it ends once its event source answers";
        }
    }

    void resetToggleState()
    {
        std::lock_guard lock(m_shared->mutex);
        if (MonitorRuntime* runtime = m_shared->runtime) {
            QMetaObject::invokeMethod(
                runtime, [runtime] { runtime->decisions->resetToggleState(); }, Qt::QueuedConnection);
        }
    }

    void configureShortcuts()
    {
        std::lock_guard lock(m_shared->mutex);
        if (MonitorRuntime* runtime = m_shared->runtime) {
            QMetaObject::invokeMethod(
                runtime, [runtime] { runtime->backend->configureShortcuts(); }, Qt::QueuedConnection);
        }
    }

    // The listener answered within the start wait (started or not).
    bool reported() const { return m_reported; }
    bool canSuppressEvents() const { return m_canSuppressEvents; }
    bool canConfigureShortcuts() const { return m_canConfigureShortcuts; }
    bool isRunning() const
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->runtime != nullptr;
    }

private:
    static void report(const std::shared_ptr<MonitorShared>& shared, bool started, bool canSuppress,
                       bool canConfigure = false)
    {
        std::lock_guard lock(shared->mutex);
        shared->reported = true;
        shared->started = started;
        shared->canSuppressEvents = canSuppress;
        shared->canConfigureShortcuts = canConfigure;
        shared->reportedCondition.notify_all();
    }

    static void runListener(std::shared_ptr<MonitorShared> shared, HotkeyMonitorSettings settings,
                            HotkeyListenerBackendFactory factory, HotkeyKeyDecisions::EventSink onEvent,
                            MonitorNotices notices, Clock& clock)
    {
        MonitorRuntime runtime;
        QEventLoop loop;
        runtime.loop = &loop;

        HotkeyListenerBackend::Callbacks callbacks;
        callbacks.onKeyEvent = [&runtime](const HotkeyKeyEvent& event) {
            return runtime.decisions ? runtime.decisions->handleKeyEvent(event) : false;
        };
        callbacks.onDisabled = [&runtime] {
            if (runtime.recovery) {
                runtime.recovery->handleTapDisabled();
            }
        };
        callbacks.onShortcutsBound = [notices](const std::vector<BoundHotkeyShortcut>& shortcuts) {
            if (notices.shortcutsBound) {
                notices.shortcutsBound(shortcuts);
            }
        };
        callbacks.onLost = [&runtime, notices](HotkeyListenerLoss loss) {
            // Whatever is held is released: no key-up will come from a listener that is gone.
            if (runtime.decisions) {
                runtime.decisions->resetHotkeyStateAfterTapDisabled();
            }
            if (notices.lost) {
                notices.lost(loss);
            }
        };

        const bool wantsSuppression = settings.needsEventSuppression();
        const auto plan = suppressedCombinations(settings);
        bool started = false;
        // First the preferred kind of listener, then once more with the other kind.
        for (bool suppress : {wantsSuppression, !wantsSuppression}) {
            runtime.backend = factory ? factory() : nullptr;
            if (!runtime.backend) {
                break;
            }
            runtime.backend->watchFor(settings);
            if (runtime.backend->start(suppress ? plan : std::vector<HotkeySuppressedCombination>{}, callbacks)) {
                started = true;
                break;
            }
            runtime.backend.reset();
        }
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopRequested) {
                started = false;
            }
        }
        if (!started) {
            runtime.backend.reset();
            report(shared, false, false);
            return;
        }

        HotkeyListenerBackend* backend = runtime.backend.get();
        runtime.decisions = std::make_unique<HotkeyKeyDecisions>(settings, clock, onEvent,
                                                                 [backend] { return backend->currentModifierFlags(); });
        const bool canSuppress = backend->canSuppressEvents();
        runtime.decisions->setCanSuppressEvents(canSuppress);
        HotkeyTapRecovery::Actions actions;
        actions.resetHotkeyState = [&runtime] { runtime.decisions->resetHotkeyStateAfterTapDisabled(); };
        actions.reenable = [backend] { backend->reenable(); };
        actions.switchToListenOnly = [&runtime, backend] {
            if (!backend->switchToListenOnly()) {
                return false;
            }
            runtime.decisions->setCanSuppressEvents(false);
            return true;
        };
        actions.isSuppressing = [backend] { return backend->canSuppressEvents(); };
        runtime.recovery = std::make_unique<HotkeyTapRecovery>(clock, std::move(actions));

        qCDebug(lcHotkeyEventTap).noquote() << (canSuppress ? QStringLiteral("[Hotkey] event tap started (default tap)")
                                                            : QStringLiteral("[Hotkey] event tap started (listen-only tap)"));
        qCDebug(lcHotkeyEventTap).noquote() << QStringLiteral("[Hotkey] keyboard source: %1").arg(backend->name());
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->stopRequested) {
                shared->runtime = &runtime;
            }
        }
        report(shared, true, canSuppress, backend->canConfigureShortcuts());
        bool run = false;
        {
            std::lock_guard lock(shared->mutex);
            run = shared->runtime != nullptr;
        }
        if (run) {
            loop.exec();
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->runtime = nullptr;
        }
        runtime.recovery.reset();
        runtime.decisions.reset();
        runtime.backend.reset();
    }

    HotkeyMonitorSettings m_settings;
    HotkeyListenerBackendFactory m_factory;
    Clock& m_clock;
    HotkeyKeyDecisions::EventSink m_onEvent;
    MonitorNotices m_notices;
    std::shared_ptr<MonitorShared> m_shared = std::make_shared<MonitorShared>();
    QPointer<QThread> m_thread;
    bool m_reported = false;
    bool m_canSuppressEvents = false;
    bool m_canConfigureShortcuts = false;
    std::chrono::milliseconds m_stopWait{1000};
};

HotkeyService::HotkeyService(HotkeyListenerSource source, Clock& clock, std::chrono::milliseconds startTimeout,
                             QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_clock(clock), m_startTimeout(startTimeout)
{
}

HotkeyService::HotkeyService(HotkeyListenerBackendFactory factory, Clock& clock, std::chrono::milliseconds startTimeout,
                             QObject* parent)
    : HotkeyService(HotkeyListenerSource{[] { return HotkeySessionFacts{false, true, false, false}; },
                                         [factory](HotkeyListenerKind) { return factory; }},
                    clock, startTimeout, parent)
{
}

HotkeyService::~HotkeyService()
{
    stop();
}

HotkeyService::StartResult HotkeyService::start(const HotkeyConfiguration& configuration,
                                                LanguageHotkeyScheme languageHotkeyScheme,
                                                std::optional<HotkeyShortcut> modelSwitcherShortcut,
                                                bool inboxHotkeyEnabled, Handler handler)
{
    stop();

    const HotkeyMonitorSettings settings = hotkeyMonitorSettings(configuration, languageHotkeyScheme,
                                                                 std::move(modelSwitcherShortcut), inboxHotkeyEnabled);

    // Events cross to the main thread as queued calls on this object: one by one, in order.
    QPointer<HotkeyService> receiver(this);
    auto forward = [receiver, handler = std::move(handler)](const HotkeyServiceEvent& event) {
        if (!receiver) {
            return;
        }
        QMetaObject::invokeMethod(
            receiver.data(),
            [handler, event] {
                if (handler) {
                    handler(event);
                }
            },
            Qt::QueuedConnection);
    };

    StartResult result;
    while (true) {
        HotkeySessionFacts facts = m_source.sessionFacts ? m_source.sessionFacts() : HotkeySessionFacts{};
        facts.globalShortcutsPortal = facts.globalShortcutsPortal && !m_portalRefused;
        result.kind = chooseHotkeyListener(facts);
        m_status = HotkeyListenerStatus{result.kind, {}, false};
        qCInfo(lcHotkey).noquote() << QStringLiteral("[Hotkey] listener: %1").arg(hotkeyListenerTitle(result.kind));
        if (result.kind == HotkeyListenerKind::commandLine) {
            emit statusChanged();
            return result;
        }
        const quint64 generation = ++m_generation;
        MonitorNotices notices;
        notices.shortcutsBound = [receiver, generation](std::vector<BoundHotkeyShortcut> shortcuts) {
            QMetaObject::invokeMethod(
                receiver.data(),
                [receiver, generation, shortcuts = std::move(shortcuts)]() mutable {
                    if (receiver) {
                        receiver->handleShortcuts(generation, std::move(shortcuts));
                    }
                },
                Qt::QueuedConnection);
        };
        notices.lost = [receiver, generation](HotkeyListenerLoss loss) {
            QMetaObject::invokeMethod(
                receiver.data(),
                [receiver, generation, loss] {
                    if (receiver) {
                        receiver->handleLost(generation, loss);
                    }
                },
                Qt::QueuedConnection);
        };
        const HotkeyListenerBackendFactory factory = m_source.factoryFor ? m_source.factoryFor(result.kind)
                                                                         : HotkeyListenerBackendFactory{};
        m_monitor = std::make_unique<HotkeyMonitor>(settings, factory, m_clock, forward, std::move(notices));
        const bool portal = result.kind == HotkeyListenerKind::globalShortcutsPortal;
        // A portal may be started on demand by the bus: it gets longer to answer.
        result.started = m_monitor->start(portal ? std::max(m_startTimeout, portalStartTimeout) : m_startTimeout);
        // One that answered without a session is refused or gone; one that did not answer in
        // time is retried like any listener.
        if (!result.started && portal && m_monitor->reported()) {
            qCWarning(lcHotkey) << "[Hotkey] the desktop's global shortcuts portal did not start a session; "
                                   "taking the next way";
            m_monitor.reset();
            m_portalRefused = true;
            continue;
        }
        break;
    }
    result.canSuppressEvents = result.started && m_monitor->canSuppressEvents();
    m_status.canConfigureShortcuts = result.started && m_monitor->canConfigureShortcuts();
    if (result.started) {
        qCDebug(lcHotkey).noquote() << QStringLiteral("[Hotkey] started: mode=%1 binding=%2")
                                           .arg(rawValue(configuration.mode), rawValue(configuration.binding));
    } else {
        qCCritical(lcHotkey) << "[Hotkey] failed to start event tap (missing permission?)";
    }
    emit statusChanged();
    return result;
}

void HotkeyService::handleShortcuts(quint64 generation, std::vector<BoundHotkeyShortcut> shortcuts)
{
    if (generation != m_generation || !m_monitor) {
        return;
    }
    m_status.shortcuts = std::move(shortcuts);
    emit statusChanged();
}

void HotkeyService::handleLost(quint64 generation, HotkeyListenerLoss loss)
{
    if (generation != m_generation || !m_monitor) {
        return;
    }
    if (loss == HotkeyListenerLoss::refused) {
        qCWarning(lcHotkey) << "[Hotkey] the desktop refused the global shortcuts; the next start takes the next way";
        m_portalRefused = true;
    } else {
        qCWarning(lcHotkey) << "[Hotkey] the desktop closed the global shortcuts session";
    }
    emit listenerLost(loss);
}

void HotkeyService::configureShortcuts()
{
    if (m_monitor) {
        m_monitor->configureShortcuts();
    }
}

void HotkeyService::resetToggleState()
{
    if (m_monitor) {
        m_monitor->resetToggleState();
    }
}

void HotkeyService::stop()
{
    if (m_monitor) {
        m_monitor->stop();
        m_monitor.reset();
    }
}

bool HotkeyService::isRunning() const
{
    return m_monitor && m_monitor->isRunning();
}

} // namespace velka
