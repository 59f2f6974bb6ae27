#pragma once

// The feedback form alone in its own window, for when no main window presents it as a dialog.

#include "ui/components/QmlWindowHost.h"

#include <QPointer>

namespace velka {
class AppModel;
}

namespace velka::ui {

class FeedbackWindowController final : public QObject {
    Q_OBJECT
public:
    explicit FeedbackWindowController(QObject* parent = nullptr);
    void show(AppModel& model);
    QmlWindowHost& host() { return m_host; }

private:
    QPointer<AppModel> m_model;
    QmlWindowHost m_host;
};

} // namespace velka::ui
