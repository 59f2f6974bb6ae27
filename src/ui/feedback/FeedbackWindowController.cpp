#include "ui/feedback/FeedbackWindowController.h"

#include "app/AppModel.h"
#include "ui/feedback/FeedbackSheetPresenter.h"

namespace velka::ui {

FeedbackWindowController::FeedbackWindowController(QObject* parent)
    : QObject(parent),
      m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/Feedback/FeedbackWindow.qml")),
             [this](QObject* scope) -> QVariantMap {
                 auto* presenter = new FeedbackSheetPresenter(*m_model, scope);
                 return {{QStringLiteral("presenter"), QVariant::fromValue(presenter)}};
             })
{
    // Closing the window any way ends the presentation.
    connect(&m_host, &QmlWindowHost::windowClosed, this, [this] {
        if (m_model) {
            m_model->setIsFeedbackSheetPresented(false);
        }
    });
}

void FeedbackWindowController::show(AppModel& model)
{
    m_model = &model;
    m_host.show();
}

} // namespace velka::ui
