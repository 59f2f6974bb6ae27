#pragma once

// The Settings window: 820 x 620, at least 760 x 560; one window at a time, rebuilt after every
// close. The tab shown is the application model's `preferencesTab`.

#include "app/AppSeams.h"
#include "ui/components/QmlWindowHost.h"
#include "ui/settings/DesktopShellPorts.h"
#include "ui/settings/StorageSettingsPresenter.h"

#include <QPointer>

#include <memory>

namespace velka::ui {

struct SettingsWindowPorts {
    std::shared_ptr<StartupApplicationsOpener> startupApplications;
    std::shared_ptr<RelaunchPort> relauncher;
    StorageFolderPorts storageFolder;
};

class SettingsWindowController final : public QObject, public WindowControl {
    Q_OBJECT
public:
    explicit SettingsWindowController(SettingsWindowPorts ports, QObject* parent = nullptr);
    void show(AppModel& model) override;
    QmlWindowHost& host() { return m_host; }

private:
    QPointer<AppModel> m_model;
    SettingsWindowPorts m_ports;
    QmlWindowHost m_host;
};

} // namespace velka::ui
