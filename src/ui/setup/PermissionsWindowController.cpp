#include "ui/setup/PermissionsWindowController.h"

#include "app/AppModel.h"
#include "ui/setup/PermissionsHelpPresenter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velka::ui {

PermissionsWindowController::PermissionsWindowController(QObject* parent)
    : QObject(parent),
      m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/Setup/PermissionsWindow.qml")),
             [this](QObject* scope) -> QVariantMap {
                 auto copy = [](const QString& text) {
                     if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                         clipboard->setText(text);
                     }
                 };
                 auto* presenter = new PermissionsHelpPresenter(*m_model, copy, scope);
                 return {{QStringLiteral("presenter"), QVariant::fromValue(presenter)}};
             })
{
}

void PermissionsWindowController::show(AppModel& model)
{
    m_model = &model;
    m_host.show();
}

} // namespace velka::ui
