// The `velka` process: one instance per session, the tray icon, the application model over the
// real services, and a clean exit on SIGTERM.

#include "app/AppComposition.h"
#include "app/AppModel.h"
#include "app/AutostartEntry.h"
#include "app/SceneGraphChoice.h"
#include "app/ShellSupport.h"
#include "app/SingleInstance.h"
#include "audio/RecordingFileNames.h"
#include "core/AppPaths.h"
#include "core/KeychainStore.h"
#include "core/runtime/Logging.h"
#include "core/runtime/UserDefaults.h"
#include "platform/linux/audio/PulseAudioDeviceSystem.h"
#include "platform/linux/keychain/SecretServiceKeychainStore.h"
#include "ui/feedback/FeedbackWindowController.h"
#include "ui/history/HistoryWindowController.h"
#include "ui/inbox/AppScreenPorts.h"
#include "ui/settings/DesktopWindowComposition.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/setup/PermissionsWindowController.h"
#include "ui/setup/SetupWindowController.h"
#include "ui/overlay/OverlayWindows.h"
#include "ui/shell/MainWindowShell.h"
#include "ui/shell/MenuBarPresenter.h"
#include "ui/shell/ShellWindowHost.h"
#include "ui/shell/TargetWindowInsertion.h"
#include "ui/shell/TrayPopupWindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlExtensionPlugin>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtMath>

#include <chrono>
#include <csignal>
#include <optional>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_SetupPlugin)
Q_IMPORT_QML_PLUGIN(Velka_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_FeedbackPlugin)
Q_IMPORT_QML_PLUGIN(Velka_ModelsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velka_InboxPlugin)
Q_IMPORT_QML_PLUGIN(Velka_ShellPlugin)

namespace {

using namespace std::chrono_literals;

// How long a closed window's views are kept for its next opening before they are given back.
constexpr std::chrono::milliseconds closedWindowLifetime = 3min;

// Gives back what closed windows held, once nothing has closed for a while: the QML engine's
// garbage and the compiled components no window uses any more, then the free pages the C
// library's heap would otherwise keep.
class MemoryReclaim {
public:
    explicit MemoryReclaim(QQmlEngine& engine)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &engine, [&engine] {
            engine.collectGarbage();
            engine.trimComponentCache();
            ::malloc_trim(0);
        });
    }
    // A window closed: its compiled views are kept a while in case it opens again.
    void windowClosed() { m_timer.start(closedWindowLifetime); }
    // A window was released: what it held goes back at once.
    void windowReleased() { m_timer.start(1s); }

private:
    QTimer m_timer;
};

int g_signalFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop from the main thread, so everything is torn down in
// order.
void installTerminationHandler(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(g_signalFds[1], &byte, 1);
        qCInfo(lcAppModel) << "[App] termination requested; quitting";
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velka;

    // Panels are placed by coordinates, which only the X11 platform allows (XWayland included).
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // The windows are drawn in the Fusion style unless the user chose another.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    // Which renderer OpenGL runs on is asked while the application starts; the probe begins first,
    // while this process has no other thread.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<OpenGlRendererProbe> openGlProbe;
    OpenGlProbeResult openGl;
    if (!SceneGraphChoice::userDecides(environment)) {
        openGl.withoutDirectRendering = x11ServerWithoutDirectRendering();
        if (!openGl.withoutDirectRendering) {
            openGlProbe.emplace(argc, argv);
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velka"));
    // The project's version: Settings shows it, feedback sends it, model manifests record it.
    QApplication::setApplicationVersion(QStringLiteral(VELKA_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Velka"));
    QApplication::setDesktopFileName(QStringLiteral("com.velka.Velka"));
    // Closing the last window keeps the application in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const ShellArguments arguments = ShellArguments::parse(QApplication::arguments());
    if (arguments.relaunchAfter && !waitForProcessExit(*arguments.relaunchAfter, 15000)) {
        qCWarning(lcAppModel) << "[App] the previous instance is still running; starting anyway";
    }

    SingleInstanceGuard instance;
    if (!instance.acquire()) {
        const LaunchRequest request = arguments.dictationCommand ? launchRequestFor(*arguments.dictationCommand)
            : arguments.openHistoryWindow                        ? LaunchRequest::openHistoryWindow
                                                                 : LaunchRequest::revealMainWindow;
        const bool told = instance.notifyRunningInstance(2000, request);
        qCInfo(lcAppModel).noquote() << (told ? QStringLiteral("[App] Velka is already running; passed the request on")
                                              : QStringLiteral("[App] Velka is already running"));
        return told || !arguments.dictationCommand ? 0 : 1;
    }
    if (arguments.dictationCommand) {
        // A dictation needs a running Velka, set up first: this launch only starts it.
        qCInfo(lcAppModel) << "[App] Velka was not running; starting it without the dictation command";
    }
    // Before the first window: the choice holds for every window of the process.
    const SceneGraphChoice sceneGraph =
        SceneGraphChoice::decide(environment, openGlProbe ? openGlProbe->result(5s) : openGl);
    openGlProbe.reset();
    const bool drawnBySoftware = sceneGraph.backend == SceneGraphChoice::Backend::software;
    if (drawnBySoftware) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    qCInfo(lcAppModel).noquote() << (drawnBySoftware ? QStringLiteral("[App] windows drawn by the software renderer:")
                                                     : QStringLiteral("[App] windows drawn by Qt's default renderer:"))
                                 << sceneGraph.reason;

    LoginItemLaunchCoordinator::shared().configure(arguments.autostart);
    AutostartEntry().repairAtStart();
    installTerminationHandler(app);
    installLinuxAudioPlatform();
    KeychainStore::installShared(std::make_shared<SecretServiceKeychainStore>());

    int exitCode = 0;
    {
        LinuxAppPlatform platform;
        // The Settings, Setup, Permissions and feedback windows share one QML engine. Each window's
        // views are made when it opens and destroyed when it closes.
        QQmlEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        MemoryReclaim reclaim(qml);
        const auto reclaimWhenClosed = [&reclaim](ui::QmlWindowHost& host) {
            QObject::connect(&host, &ui::QmlWindowHost::windowClosed, &host, [&reclaim] { reclaim.windowClosed(); });
        };
        ui::PermissionsWindowController permissionsWindow;
        ui::FeedbackWindowController feedbackWindow;
        for (ui::QmlWindowHost* host : {&permissionsWindow.host(), &feedbackWindow.host()}) {
            host->setEngine(&qml);
        }
        // The recording overlay and the model switcher exist before the model, which holds them.
        ui::OverlayWindows overlays(qml, Clock::system());
        AppServices services = makeLinuxAppServices(platform, LoginItemLaunchCoordinator::shared().wasLaunchedAtLoginItem());
        services.overlayController = overlays.overlayController();
        services.modelSwitcherOverlayController = overlays.switcherController();
        const ui::DesktopWindows desktopWindows = ui::installDesktopWindows(services, qml, [] { QApplication::quit(); });
        for (ui::QmlWindowHost* host : {&permissionsWindow.host(), &feedbackWindow.host(), &desktopWindows.setup->host(),
                                        &desktopWindows.settings->host()}) {
            reclaimWhenClosed(*host);
        }
        AppModel model(std::move(services), FileUserDefaults::standard());
        // The model's start has put the data folder in order; which recording ids it names is
        // read now, on a worker, so the first dictation does not wait for it.
        try {
            prepareRecordingFileNames(AppPaths::recordingsDirectory());
        } catch (const Error&) {
            // No data folder: the first recording reports it.
        }
        overlays.attach(model);
        QObject::connect(&model, &AppModel::permissionHelpRequested, &permissionsWindow,
                         [&] { permissionsWindow.show(model); });

        // The History window and the main window's compact History and Inbox screens, over the
        // model's History services.
        ui::AppScreenPorts appPorts(model);
        ui::HistoryWindowController historyWindow(appPorts.history(), appPorts.availability(), appPorts.transforms(),
                                                  appPorts.clipboard(), appPorts.revealer());
        historyWindow.host().setEngine(&qml);
        reclaimWhenClosed(historyWindow.host());
        QObject::connect(&instance, &SingleInstanceGuard::historyWindowRequested, &historyWindow,
                         &ui::HistoryWindowController::show);
        QObject::connect(&instance, &SingleInstanceGuard::dictationCommandRequested, &model,
                         &AppModel::performDictationCommand);

        TrayAppearance appearance = TrayAppearance::of(model);
        QSystemTrayIcon tray(appearance.icon());
        QApplication::setWindowIcon(tray.icon());
        tray.setToolTip(appearance.tooltip);
        // The main window (loaded when it is first revealed, released when it has stayed closed a
        // while) and the tray popup: its view over the presenter, in a frameless window the host
        // places.
        ui::MainWindowShell* mainShell = nullptr;
        ui::ShellWindowHost shellHost([&mainShell] { return mainShell ? mainShell->window() : nullptr; },
                                      [] { QApplication::quit(); });
        ui::MenuBarPresenter menuBar(model, shellHost);
        const auto nowOperations = ui::makeDesktopNowScreenOperations(model, nullptr);
        ui::MainWindowScreenPorts screenPorts;
        screenPorts.history = &appPorts.history();
        screenPorts.availability = &appPorts.availability();
        screenPorts.transforms = &appPorts.transforms();
        screenPorts.inbox = &appPorts.inbox();
        screenPorts.revealer = &appPorts.revealer();
        ui::MainWindowShell mainWindow(model, qml, menuBar, *nowOperations, appPorts.clipboard(), screenPorts);
        mainShell = &mainWindow;
        shellHost.releaseClosedMainWindow(closedWindowLifetime, [&] {
            mainWindow.releaseWindow();
            reclaim.windowReleased();
        });
        QObject::connect(&instance, &SingleInstanceGuard::revealRequested, &shellHost,
                         [&shellHost] { shellHost.revealMainWindow(); });
        // The main window presents the feedback sheet; the standalone window serves when it could
        // not be loaded.
        QObject::connect(&model, &AppModel::isFeedbackSheetPresentedChanged, &feedbackWindow, [&] {
            if (!model.isFeedbackSheetPresented()) {
                return;
            }
            if (mainWindow.window()) {
                shellHost.revealMainWindow();
            } else {
                feedbackWindow.show(model);
            }
        });
        ui::TrayPopupWindow popup(qml, menuBar);
        if (!popup.view()) {
            qCCritical(lcAppModel).noquote() << "[App] could not load the tray popup:" << popup.errorString();
        }
        shellHost.setPopupWindow(&popup);

        QMenu menu;
        QAction* openAction = menu.addAction(QStringLiteral("Open Velka"));
        QObject::connect(openAction, &QAction::triggered, &menuBar, &ui::MenuBarPresenter::openVelka);
        QAction* historyAction = menu.addAction(QStringLiteral("History"));
        QObject::connect(historyAction, &QAction::triggered, &menuBar, &ui::MenuBarPresenter::openHistory);
        QAction* historyWindowAction = menu.addAction(QStringLiteral("Open History Window"));
        QObject::connect(historyWindowAction, &QAction::triggered, &historyWindow, &ui::HistoryWindowController::show);
        QAction* settingsAction = menu.addAction(QStringLiteral("Settings\u2026"));
        QObject::connect(settingsAction, &QAction::triggered, &menuBar, &ui::MenuBarPresenter::openSettings);
        QAction* feedbackAction = menu.addAction(QStringLiteral("Send Feedback\u2026"));
        QObject::connect(feedbackAction, &QAction::triggered, &menuBar, &ui::MenuBarPresenter::sendFeedback);
        menu.addSeparator();
        QAction* quitAction = menu.addAction(QStringLiteral("Quit Velka"));
        QObject::connect(quitAction, &QAction::triggered, &app, &QApplication::quit);
        tray.setContextMenu(&menu);
        QObject::connect(&tray, &QSystemTrayIcon::activated, &popup, [&](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                const QRect icon = tray.geometry();
                shellHost.togglePopup(icon.isValid() ? std::optional<QRect>(icon) : std::nullopt);
            } else if (reason == QSystemTrayIcon::DoubleClick) {
                shellHost.revealMainWindow();
            }
        });
        QObject::connect(&model, &AppModel::stateChanged, &tray, [&] {
            const TrayAppearance next = TrayAppearance::of(model);
            if (next.recording != appearance.recording || next.needsSetup != appearance.needsSetup) {
                tray.setIcon(next.icon());
            }
            if (next.tooltip != appearance.tooltip) {
                tray.setToolTip(next.tooltip);
            }
            appearance = next;
        });

        const bool trayShown = QSystemTrayIcon::isSystemTrayAvailable();
        // Without the tray's menu, the main window offers Quit.
        mainWindow.setTrayShown(trayShown);
        if (trayShown) {
            tray.show();
        } else {
            qCInfo(lcAppModel) << "[App] no system tray available; showing the main window";
        }
        // A login launch starts in the tray only.
        if (LoginItemLaunchCoordinator::shared().wasLaunchedAtLoginItem() && QSystemTrayIcon::isSystemTrayAvailable()) {
            LoginItemLaunchCoordinator::shared().setDidSuppressMainWindow(true);
        } else {
            shellHost.revealMainWindow();
        }
        if (arguments.openHistoryWindow) {
            historyWindow.show();
        }
        qCInfo(lcAppModel).noquote() << "[App] started, version" << QApplication::applicationVersion();
        exitCode = app.exec();
        // The windows are torn down below. With the desktop's accessibility bus on, Qt would
        // report every item of a window being destroyed to it and crash asking a half-destroyed
        // control about itself; nobody is listening for the last frames of a quitting app.
        QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
        qCInfo(lcAppModel) << "[App] stopped";
    }
    return exitCode;
}
