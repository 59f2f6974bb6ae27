#pragma once

// The Setup window: 660 x 430, fixed, close button only; one window at a time, rebuilt after
// every close.

#include "app/AppSeams.h"
#include "ui/components/QmlWindowHost.h"

#include <QPointer>

namespace velka::ui {

class SetupWindowController final : public QObject, public WindowControl {
    Q_OBJECT
public:
    explicit SetupWindowController(QObject* parent = nullptr);
    void show(AppModel& model) override;
    QmlWindowHost& host() { return m_host; }

private:
    QPointer<AppModel> m_model;
    QmlWindowHost m_host;
};

} // namespace velka::ui
