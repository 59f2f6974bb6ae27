#include "ui/setup/DesktopSettingsLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace velka::ui {

namespace {
class SystemProgramLauncher final : public ProgramLauncher {
public:
    QString findExecutable(const QString& name) const override { return QStandardPaths::findExecutable(name); }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

struct DesktopSoundSettings {
    const char* desktop;
    const char* program;
    QStringList arguments;
};

const QList<DesktopSoundSettings>& soundSettingsTable()
{
    static const QList<DesktopSoundSettings> table = {
        {"gnome", "gnome-control-center", {QStringLiteral("sound")}},
        {"unity", "gnome-control-center", {QStringLiteral("sound")}},
        {"budgie", "budgie-control-center", {QStringLiteral("sound")}},
        {"kde", "systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"cinnamon", "cinnamon-settings", {QStringLiteral("sound")}},
        {"mate", "mate-volume-control", {}},
        {"xfce", "pavucontrol", {}},
        {"lxqt", "pavucontrol-qt", {}},
    };
    return table;
}
} // namespace

std::shared_ptr<ProgramLauncher> ProgramLauncher::system()
{
    return std::make_shared<SystemProgramLauncher>();
}

DesktopSettingsLauncher::DesktopSettingsLauncher(QString currentDesktop, std::shared_ptr<ProgramLauncher> launcher)
    : m_desktop(std::move(currentDesktop)), m_launcher(std::move(launcher))
{
}

std::unique_ptr<DesktopSettingsLauncher> DesktopSettingsLauncher::forThisSession()
{
    return std::make_unique<DesktopSettingsLauncher>(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                                     ProgramLauncher::system());
}

std::optional<ProgramCommand> DesktopSettingsLauncher::soundSettingsCommand(const QString& currentDesktop,
                                                                            const ProgramLauncher& launcher)
{
    for (const QString& entry : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = entry.trimmed().toLower();
        for (const DesktopSoundSettings& row : soundSettingsTable()) {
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

bool DesktopSettingsLauncher::openPrivacy(PermissionKind kind)
{
    if (kind != PermissionKind::microphone || !m_launcher) {
        return false;
    }
    const std::optional<ProgramCommand> command = soundSettingsCommand(m_desktop, *m_launcher);
    return command && m_launcher->startDetached(command->program, command->arguments);
}

} // namespace velka::ui
