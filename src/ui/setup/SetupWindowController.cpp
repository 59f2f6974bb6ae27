#include "ui/setup/SetupWindowController.h"

#include "app/AppModel.h"
#include "ui/setup/SetupChecklistPresenter.h"

#include <QQuickWindow>

namespace velka::ui {

SetupWindowController::SetupWindowController(QObject* parent)
    : QObject(parent),
      m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/Setup/SetupWindow.qml")),
             [this](QObject* scope) -> QVariantMap {
                 auto* presenter = new SetupChecklistPresenter(*m_model, scope);
                 return {{QStringLiteral("presenter"), QVariant::fromValue(presenter)}};
             })
{
}

void SetupWindowController::show(AppModel& model)
{
    m_model = &model;
    m_host.show();
}

} // namespace velka::ui
