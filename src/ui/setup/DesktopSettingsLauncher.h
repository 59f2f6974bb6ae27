#pragma once

// Opens the desktop's own settings for a missing grant. Only the microphone has a page on Linux:
// the sound settings of the running desktop (XDG_CURRENT_DESKTOP), started as an installed
// program with fixed arguments and no shell. Input access has no settings page anywhere, and an
// unknown desktop or a failed launch has none either: the caller then shows the in-app
// Permissions page.

#include "app/AppSeams.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velka::ui {

struct ProgramCommand {
    QString program;
    QStringList arguments;
    friend bool operator==(const ProgramCommand&, const ProgramCommand&) = default;
};

// Finds and starts programs; the real one uses QStandardPaths and QProcess::startDetached.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // The absolute path of an installed program, or empty.
    virtual QString findExecutable(const QString& name) const = 0;
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    static std::shared_ptr<ProgramLauncher> system();
};

class DesktopSettingsLauncher final : public DesktopSettingsOpener {
public:
    DesktopSettingsLauncher(QString currentDesktop, std::shared_ptr<ProgramLauncher> launcher);
    // Reads XDG_CURRENT_DESKTOP.
    static std::unique_ptr<DesktopSettingsLauncher> forThisSession();

    bool openPrivacy(PermissionKind kind) override;

    // The sound settings command of the first desktop in the colon-separated list that has one
    // installed; none otherwise.
    static std::optional<ProgramCommand> soundSettingsCommand(const QString& currentDesktop,
                                                              const ProgramLauncher& launcher);

private:
    QString m_desktop;
    std::shared_ptr<ProgramLauncher> m_launcher;
};

} // namespace velka::ui
