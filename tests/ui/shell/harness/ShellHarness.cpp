// Shows the tray popup, the main window, the recording overlay or the model switcher over the
// application model's fakes, in one of the main states. Used by the accessibility scenarios and
// to take screenshots.
//
//   velka_shell_harness --show popup|main|overlay|switcher|overlay-over-field|all [--state NAME]
//       [--dark] [--composited] [--provider] [--menu NAME] [--screenshot FILE.png | --screenshot-dir DIR] [--report FILE]
//
// States: ready, recording, processing, toast, warning, notice, stacked, live, permissions, models,
// downloading.
// --report writes "key=value" lines of the model's engine and switcher state on every change.
// --provider opens the main window's provider details (the engine badge's popover); --menu NAME
// opens the menu of the main window's button called NAME (languageMenu, transformMenu,
// transformCopyMenu).
// overlay-over-field shows a window with a text field and a button under the overlay's frame,
// and shows the overlay two seconds later, while the field keeps the focus.

#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"
#include "support/ui/HarnessPalette.h"
#include "support/ui/FakeShellPorts.h"
#include "text/TextClipboard.h"
#include "ui/overlay/OverlayWindows.h"
#include "ui/shell/MainWindowShell.h"
#include "ui/shell/MenuBarPresenter.h"
#include "ui/shell/ShellWindowHost.h"
#include "ui/shell/TrayPopupWindow.h"

#include <QApplication>
#include <QCursor>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QtMath>

Q_IMPORT_QML_PLUGIN(Velka_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Velka_FeedbackPlugin)

using namespace velka;
using namespace velka::test;
using namespace velka::ui;
using namespace std::chrono_literals;

namespace {

// Puts the model in one of the main states; the overlay-showing states say so.
bool applyState(FakeAppEnvironment& env, AppModel& model, const QString& state)
{
    const bool permissions = state != QLatin1String("permissions");
    env.permissions->microphoneState = PermissionState::authorized;
    env.permissions->grantAccessibility(permissions);
    model.refreshPermissions();
    // Without models: nothing on-device and no cloud key either.
    if (state != QLatin1String("models") && state != QLatin1String("downloading")) {
        env.localModels->installedWhisper.insert(QStringLiteral("base"));
        env.localModels->installedParakeet.insert(QStringLiteral("v3"));
        env.storeKey(TranscriptionMode::groq, QStringLiteral("gsk-harness"));
        model.refreshAPIKeyStatus(TranscriptionMode::groq);
    }
    model.refreshLocalModels();
    env.clock.runDue();
    model.setLastTranscriptText(QStringLiteral("Let's move the design review to Thursday and ask Priya to bring the "
                                               "updated onboarding flow."));
    model.setLastInsertionTargetApp(InsertionTargetApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")});
    if (state == QLatin1String("downloading")) {
        if (const auto descriptor = model.selectedLocalModelDescriptor()) {
            LocalModelStatuses statuses;
            statuses.insert(*descriptor, FakeLocalModels::status(LocalModelState::Kind::downloading));
            statuses[*descriptor].state = LocalModelState::downloading(0.42);
            model.setLocalModelStatuses(statuses);
        }
    }
    const bool recording = state == QLatin1String("recording") || state == QLatin1String("stacked")
        || state == QLatin1String("live");
    if (recording) {
        model.setRecordingState(RecordingState::recording);
        model.setRecordingStartedAt(env.clock.now().addSecs(-7));
        model.setIsRecording(true);
        model.setAudioLevel(0.55);
    }
    if (state == QLatin1String("stacked")) {
        model.setStackedRecordingCount(2);
    } else if (state == QLatin1String("live")) {
        model.setRealtimeDictationState(RealtimeDictationState::streaming);
        model.setLiveTranscriptText(QStringLiteral("so the plan for tomorrow is to finish the onboarding review"));
    } else if (state == QLatin1String("processing")) {
        model.setDictationStatus(DictationStatus::transcribing());
    } else if (state == QLatin1String("toast")) {
        model.setDictationStatus(DictationStatus::copiedToClipboard(QStringLiteral("Couldn't insert \u2014 copied to clipboard.")));
    } else if (state == QLatin1String("warning")) {
        model.setDictationStatus(DictationStatus::toast(
            DictationToastKind::hotkeyWarning, QStringLiteral("Hotkeys may also reach other apps. Open Preferences \u2192 Hotkeys to fix.")));
    } else if (state == QLatin1String("notice")) {
        model.setDictationStatus(DictationStatus::toast(DictationToastKind::modelSwitch, QStringLiteral("Switched to Groq")));
    }
    return recording || state == QLatin1String("processing") || state == QLatin1String("toast")
        || state == QLatin1String("warning") || state == QLatin1String("notice");
}

void writeReport(const QString& path, const AppModel& model)
{
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.write(QStringLiteral("mode=%1\nlocalEngine=%2\nswitcherVisible=%3\n")
                   .arg(rawValue(model.transcriptionMode()), rawValue(model.localEngine()))
                   .arg(model.modelSwitcherDropdownVisible() ? 1 : 0)
                   .toUtf8());
}

bool save(QQuickWindow* window, const QString& path)
{
    if (!window || !window->isVisible()) {
        return false;
    }
    QImage image = window->grabWindow();
    // A shaped window shows only what lies inside its mask: the rest is left transparent.
    if (const QRegion mask = window->mask(); !mask.isEmpty()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        const qreal ratio = image.devicePixelRatio();
        QImage shaped(image.size(), QImage::Format_ARGB32);
        shaped.setDevicePixelRatio(ratio);
        shaped.fill(Qt::transparent);
        QPainter painter(&shaped);
        painter.setClipRegion(mask);
        painter.drawImage(QPoint(0, 0), image);
        painter.end();
        image = shaped;
    }
    return image.save(path);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("velka_shell_harness"));
    QCommandLineParser parser;
    parser.addOption({"show", "popup, main, overlay, switcher, overlay-over-field or all", "what", "main"});
    parser.addOption({"state", "the model's state", "name", "ready"});
    parser.addOption({"dark", "dark appearance"});
    parser.addOption({"screenshot", "save the shown window to this PNG and quit", "file"});
    parser.addOption({"screenshot-dir", "with --show all: save every window as <dir>/<window>.png", "dir"});
    parser.addOption({"composited", "draw the popup and the overlays as under a compositor (translucent) whatever the display has"});
    parser.addOption({"report", "write the model's engine and switcher state here on every change", "file"});
    parser.addOption({"provider", "open the main window's provider details"});
    parser.addOption({"menu", "open the main window's menu whose button has this object name", "name"});
    parser.process(app);
    const QString show = parser.value("show");
    const QString state = parser.value("state");
    QApplication::setPalette(velka::test::harnessPalette(parser.isSet("dark")));

    FakeAppEnvironment env;
    env.velkaBackendConfigured = false;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const bool composited = parser.isSet("composited");
    const auto compositorRunning = composited ? std::function<bool()>([] { return true; }) : std::function<bool()>();
    OverlayWindows overlays(engine, env.clock, compositorRunning);
    AppServices services = env.services();
    services.overlayController = overlays.overlayController();
    services.modelSwitcherOverlayController = overlays.switcherController();
    AppModel model(std::move(services), env.defaults);
    env.clock.runDue();
    overlays.attach(model);
    // The fake clock follows real time, so timers, fades and the running timer move.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&env] { env.clock.advance(16ms); });
    ticker.start(16);

    const bool overlayState = applyState(env, model, state);
    const QString report = parser.value("report");
    writeReport(report, model);
    QObject::connect(&model, &AppModel::stateChanged, &app, [&] { writeReport(report, model); });

    MainWindowShell* mainShell = nullptr;
    ShellWindowHost host([&mainShell] { return mainShell ? mainShell->window() : nullptr; }, [] { QApplication::quit(); });
    MenuBarPresenter menu(model, host);
    FakeNowScreenOperations operations;
    SystemTextClipboard clipboard;
    MainWindowShell shell(model, engine, menu, operations, clipboard, {});
    mainShell = &shell;

    // The harness sets the model's state itself: the popup's opening refreshes nothing.
    TrayPopupWindow popup(engine, menu, TrayPopupWindow::Appearances::ignored, compositorRunning);
    if (!popup.view()) {
        qCritical("could not load the popup: %s", qPrintable(popup.errorString()));
        return 1;
    }
    host.setPopupWindow(&popup);

    QQuickWindow* field = nullptr;
    std::unique_ptr<QObject> fieldRoot;
    auto showOverlay = [&] {
        if (!overlayState) {
            model.setIsRecording(true);
            model.setRecordingStartedAt(env.clock.now());
        }
        overlays.overlayController()->show(model);
    };
    auto showSwitcher = [&] {
        model.setModelSwitcherDropdownVisible(true);
        overlays.switcherController()->show(model);
    };

    if (show == QLatin1String("popup")) {
        host.togglePopup(QRect(1200, 0, 24, 24));
    } else if (show == QLatin1String("main")) {
        host.revealMainWindow();
        if (parser.isSet("provider")) {
            if (QObject* details = shell.window()->findChild<QObject*>(QStringLiteral("providerDetails"))) {
                QMetaObject::invokeMethod(details, "open");
            }
        }
        if (const QString menuName = parser.value("menu"); !menuName.isEmpty()) {
            // Opened as a click on its button would, once the window is laid out.
            QTimer::singleShot(300, &app, [&shell, menuName] {
                if (QObject* button = shell.window()->findChild<QObject*>(menuName)) {
                    QMetaObject::invokeMethod(button, "clicked");
                }
            });
        }
    } else if (show == QLatin1String("overlay")) {
        showOverlay();
    } else if (show == QLatin1String("switcher")) {
        QCursor::setPos(400, 200);
        showSwitcher();
    } else if (show == QLatin1String("overlay-over-field")) {
        // A plain application window under the overlay's frame: a text field that keeps the focus,
        // and a button beneath the overlay that tells whether a click reached it.
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                title: "Field Window"
                property string overlayFrame: ""
                TextField {
                    objectName: "field"
                    x: 20; y: 20; width: 400
                    Accessible.name: "Test field"
                    focus: true
                }
                Label {
                    x: 20; y: 70
                    text: "frame " + overlayFrame
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "beneath"
                    property int clicks: 0
                    anchors.fill: parent
                    anchors.topMargin: 120
                    z: -1
                    text: clicks > 0 ? "Clicked beneath" : "Beneath"
                    Accessible.name: text
                    onClicked: clicks += 1
                }
            })", QUrl());
        fieldRoot.reset(component.create());
        field = qobject_cast<QQuickWindow*>(fieldRoot.get());
        if (!field) {
            qCritical("could not load the field window: %s", qPrintable(component.errorString()));
            return 1;
        }
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        field->setGeometry(screen);
        field->show();
        field->requestActivate();
        QTimer::singleShot(2000, &app, [&, field] {
            showOverlay();
            // What the controller computed: the overlay window's frame once its fade-in started.
            const QRect frame = overlays.overlayWindow().geometry();
            field->setProperty("overlayFrame", QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
        });
    } else if (show == QLatin1String("all")) {
        host.revealMainWindow();
        host.togglePopup(QRect(1200, 0, 24, 24));
        showOverlay();
    }

    const QString screenshot = parser.value("screenshot");
    const QString screenshotDir = parser.value("screenshot-dir");
    if (!screenshot.isEmpty() || !screenshotDir.isEmpty()) {
        QTimer::singleShot(1200, &app, [&] {
            bool saved = true;
            if (!screenshot.isEmpty()) {
                QQuickWindow* window = show == QLatin1String("popup")      ? &popup
                                     : show == QLatin1String("overlay")    ? &overlays.overlayWindow()
                                     : show == QLatin1String("switcher")   ? &overlays.switcherWindow()
                                                                           : shell.window();
                saved = save(window, screenshot);
            } else {
                QDir().mkpath(screenshotDir);
                saved = save(shell.window(), screenshotDir + QStringLiteral("/main.png"))
                    && save(&popup, screenshotDir + QStringLiteral("/popup.png"))
                    && save(&overlays.overlayWindow(), screenshotDir + QStringLiteral("/overlay.png"));
            }
            QCoreApplication::exit(saved ? 0 : 2);
        });
    }
    const int code = app.exec();
    host.setPopupWindow(nullptr);
    return code;
}
