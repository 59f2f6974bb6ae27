#include "ui/settings/SettingsWindowController.h"

#include "app/AppModel.h"
#include "ui/models/LocalModelSectionPresenter.h"
#include "ui/settings/GeneralSettingsPresenter.h"
#include "ui/settings/HotkeysSettingsPresenter.h"
#include "ui/settings/SettingsWindowPresenter.h"

namespace velka::ui {

SettingsWindowController::SettingsWindowController(SettingsWindowPorts ports, QObject* parent)
    : QObject(parent), m_ports(std::move(ports)),
      m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/Settings/SettingsWindow.qml")),
             [this](QObject* scope) -> QVariantMap {
                 auto* window = new SettingsWindowPresenter(*m_model, scope);
                 auto* general = new GeneralSettingsPresenter(*m_model, m_ports.startupApplications,
                                                              m_ports.relauncher, scope);
                 auto* hotkeys = new HotkeysSettingsPresenter(*m_model, scope);
                 auto* localModels = new LocalModelSectionPresenter(*m_model, scope);
                 return {{QStringLiteral("presenter"), QVariant::fromValue(window)},
                         {QStringLiteral("general"), QVariant::fromValue(general)},
                         {QStringLiteral("hotkeys"), QVariant::fromValue(hotkeys)},
                         {QStringLiteral("localModels"), QVariant::fromValue(localModels)}};
             })
{
}

void SettingsWindowController::show(AppModel& model)
{
    m_model = &model;
    m_host.show();
}

} // namespace velka::ui
