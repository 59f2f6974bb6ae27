#pragma once

// What the General pane asks of the desktop: its Startup Applications tool (or, without one,
// the autostart folder in the file manager), and a restart of Velka itself.

#include "ui/setup/DesktopSettingsLauncher.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka::ui {

class StartupApplicationsOpener {
public:
    virtual ~StartupApplicationsOpener() = default;
    // Empty on success, else the user-facing reason.
    virtual std::optional<QString> open() = 0;
};

// The desktop's own tool when it is known and installed, else the autostart folder (created
// when missing) in the file manager.
class DesktopStartupApplicationsOpener final : public StartupApplicationsOpener {
public:
    using FolderOpener = std::function<bool(const QString& path)>;
    DesktopStartupApplicationsOpener(QString currentDesktop, QString autostartFolder,
                                     std::shared_ptr<ProgramLauncher> launcher, FolderOpener openFolder);
    static std::unique_ptr<DesktopStartupApplicationsOpener> forThisSession();

    std::optional<QString> open() override;
    static std::optional<ProgramCommand> toolCommand(const QString& currentDesktop, const ProgramLauncher& launcher);

private:
    QString m_desktop;
    QString m_folder;
    std::shared_ptr<ProgramLauncher> m_launcher;
    FolderOpener m_openFolder;
};

class RelaunchPort {
public:
    virtual ~RelaunchPort() = default;
    // Starts a new instance and quits this one. Empty on success, else the reason.
    virtual std::optional<QString> restart() = 0;
};

// The shell's relauncher (the new instance waits for this one to end), then quit.
class ShellRelauncher final : public RelaunchPort {
public:
    explicit ShellRelauncher(std::function<void()> quit) : m_quit(std::move(quit)) {}
    std::optional<QString> restart() override;

private:
    std::function<void()> m_quit;
};

} // namespace velka::ui
