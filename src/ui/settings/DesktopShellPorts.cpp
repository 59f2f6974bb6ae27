#include "ui/settings/DesktopShellPorts.h"

#include "app/ShellSupport.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace velka::ui {

namespace {
struct DesktopTool {
    const char* desktop;
    const char* program;
    QStringList arguments;
};

const QList<DesktopTool>& startupToolTable()
{
    static const QList<DesktopTool> table = {
        {"gnome", "gnome-session-properties", {}},
        {"unity", "gnome-session-properties", {}},
        {"kde", "systemsettings", {QStringLiteral("kcm_autostart")}},
        {"xfce", "xfce4-session-settings", {}},
        {"mate", "mate-session-properties", {}},
        {"cinnamon", "cinnamon-session-properties", {}},
        {"lxqt", "lxqt-config-session", {}},
        {"budgie", "gnome-session-properties", {}},
    };
    return table;
}
} // namespace

DesktopStartupApplicationsOpener::DesktopStartupApplicationsOpener(QString currentDesktop, QString autostartFolder,
                                                                   std::shared_ptr<ProgramLauncher> launcher,
                                                                   FolderOpener openFolder)
    : m_desktop(std::move(currentDesktop)), m_folder(std::move(autostartFolder)), m_launcher(std::move(launcher)),
      m_openFolder(std::move(openFolder))
{
}

std::unique_ptr<DesktopStartupApplicationsOpener> DesktopStartupApplicationsOpener::forThisSession()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::make_unique<DesktopStartupApplicationsOpener>(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"), config.isEmpty() ? QString() : config + QStringLiteral("/autostart"),
        ProgramLauncher::system(),
        [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

std::optional<ProgramCommand> DesktopStartupApplicationsOpener::toolCommand(const QString& currentDesktop,
                                                                            const ProgramLauncher& launcher)
{
    for (const QString& entry : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = entry.trimmed().toLower();
        for (const DesktopTool& row : startupToolTable()) {
            if (name != QLatin1String(row.desktop)) {
                continue;
            }
            const QString path = launcher.findExecutable(QString::fromLatin1(row.program));
            if (!path.isEmpty()) {
                return ProgramCommand{path, row.arguments};
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopStartupApplicationsOpener::open()
{
    if (m_launcher) {
        if (const auto command = toolCommand(m_desktop, *m_launcher)) {
            if (m_launcher->startDetached(command->program, command->arguments)) {
                return std::nullopt;
            }
        }
    }
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder) || !m_openFolder || !m_openFolder(m_folder)) {
        return QStringLiteral("Couldn't open the autostart folder.");
    }
    return std::nullopt;
}

std::optional<QString> ShellRelauncher::restart()
{
    QString error;
    if (!velka::AppRelauncher::restart(&error)) {
        return error.isEmpty() ? QStringLiteral("The new instance could not be started.") : error;
    }
    if (m_quit) {
        m_quit();
    }
    return std::nullopt;
}

} // namespace velka::ui
