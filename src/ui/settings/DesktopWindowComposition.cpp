#include "ui/settings/DesktopWindowComposition.h"

#include "ui/settings/DesktopShellPorts.h"
#include "ui/settings/SettingsWindowController.h"
#include "ui/setup/DesktopSettingsLauncher.h"
#include "ui/setup/SetupWindowController.h"

namespace velka::ui {

DesktopWindows installDesktopWindows(AppServices& services, QQmlEngine& engine, std::function<void()> quit)
{
    DesktopWindows windows;
    windows.setup = std::make_shared<SetupWindowController>();
    windows.settings = std::make_shared<SettingsWindowController>(
        SettingsWindowPorts{DesktopStartupApplicationsOpener::forThisSession(),
                            std::make_shared<ShellRelauncher>(std::move(quit)), StorageFolderPorts{}});
    windows.setup->host().setEngine(&engine);
    windows.settings->host().setEngine(&engine);
    services.setupWindowController = windows.setup;
    services.settingsWindowController = windows.settings;
    services.settingsOpener = DesktopSettingsLauncher::forThisSession();
    return windows;
}

} // namespace velka::ui
