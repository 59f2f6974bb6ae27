#include "ui/settings/SettingsWindowController.h"

#include "app/AppModel.h"
#include "ui/models/ModelsPanePresenter.h"
#include "ui/settings/GeneralSettingsPresenter.h"
#include "ui/settings/HotkeysSettingsPresenter.h"
#include "ui/settings/SettingsWindowPresenter.h"
#include "ui/settings/StorageSettingsPresenter.h"
#include "ui/settings/TextSettingsPresenter.h"

namespace velka::ui {

SettingsWindowController::SettingsWindowController(SettingsWindowPorts ports, QObject* parent)
    : QObject(parent), m_ports(std::move(ports)),
      m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/Settings/SettingsWindow.qml")),
             [this](QObject* scope) -> QVariantMap {
                 auto* window = new SettingsWindowPresenter(*m_model, scope);
                 auto* general = new GeneralSettingsPresenter(*m_model, m_ports.startupApplications,
                                                              m_ports.relauncher, scope);
                 auto* hotkeys = new HotkeysSettingsPresenter(*m_model, scope);
                 auto* models = new ModelsPanePresenter(*m_model, scope);
                 auto* text = new TextSettingsPresenter(*m_model, scope);
                 auto* storage = new StorageSettingsPresenter(*m_model, m_ports.storageFolder, scope);
                 return {{QStringLiteral("presenter"), QVariant::fromValue(window)},
                         {QStringLiteral("general"), QVariant::fromValue(general)},
                         {QStringLiteral("hotkeys"), QVariant::fromValue(hotkeys)},
                         {QStringLiteral("models"), QVariant::fromValue(models)},
                         {QStringLiteral("textSettings"), QVariant::fromValue(text)},
                         {QStringLiteral("storageSettings"), QVariant::fromValue(storage)}};
             })
{
}

void SettingsWindowController::show(AppModel& model)
{
    m_model = &model;
    m_host.show();
}

} // namespace velka::ui
