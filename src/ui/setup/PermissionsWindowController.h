#pragma once

// The Permissions page in its own window, opened when the desktop has no settings page for a
// missing grant.

#include "app/AppSeams.h"
#include "ui/components/QmlWindowHost.h"

#include <QPointer>

namespace velka::ui {

class PermissionsWindowController final : public QObject, public WindowControl {
    Q_OBJECT
public:
    explicit PermissionsWindowController(QObject* parent = nullptr);
    void show(AppModel& model) override;
    QmlWindowHost& host() { return m_host; }

private:
    QPointer<AppModel> m_model;
    QmlWindowHost m_host;
};

} // namespace velka::ui
