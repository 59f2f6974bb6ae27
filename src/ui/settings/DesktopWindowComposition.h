#pragma once

// The Settings and Setup windows and the desktop's settings launcher, made once at start-up for
// the whole process and handed to the application model through its services. Both windows
// draw with the given QML engine.

#include "app/AppServices.h"

#include <functional>
#include <memory>

class QQmlEngine;

namespace velka::ui {

class SettingsWindowController;
class SetupWindowController;

struct DesktopWindows {
    std::shared_ptr<SetupWindowController> setup;
    std::shared_ptr<SettingsWindowController> settings;
};

// Fills `services.setupWindowController`, `settingsWindowController` and `settingsOpener`.
// `quit` ends the application after "Restart Velka" started the new instance.
DesktopWindows installDesktopWindows(AppServices& services, QQmlEngine& engine, std::function<void()> quit);

} // namespace velka::ui
