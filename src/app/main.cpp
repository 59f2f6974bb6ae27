#include "core/runtime/Logging.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

VELKA_DEFINE_LOG(lcApp, "AppModel")

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velka"));
    QApplication::setOrganizationName(QStringLiteral("Velka"));
    QApplication::setDesktopFileName(QStringLiteral("com.velka.Velka"));
    // Closing the last window keeps the application in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    const QIcon icon = QIcon::fromTheme(QStringLiteral("audio-input-microphone"),
                                        QIcon::fromTheme(QStringLiteral("microphone-sensitivity-high")));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velka"));
    window.setWindowIcon(icon);
    window.resize(432, 680);

    QMenu menu;
    QAction* openAction = menu.addAction(QStringLiteral("Open Velka"));
    QObject::connect(openAction, &QAction::triggered, &window, [&window] {
        window.show();
        window.raise();
        window.activateWindow();
    });
    menu.addSeparator();
    QAction* quitAction = menu.addAction(QStringLiteral("Quit Velka"));
    QObject::connect(quitAction, &QAction::triggered, &app, &QApplication::quit);

    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("Velka"));
    tray.setContextMenu(&menu);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray.show();
    } else {
        qCInfo(lcApp) << "[App] no system tray available; showing the main window";
    }
    window.show();
    qCInfo(lcApp) << "[App] started";
    return app.exec();
}
