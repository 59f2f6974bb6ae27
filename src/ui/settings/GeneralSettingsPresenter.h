#pragma once

// The General pane: start on login over the autostart entry, the microphone and input-access
// rows, restart, overlay position, version (updates come from the package manager) and the
// entry to the feedback sheet. Every value is the application model's; the pane stores nothing.

#include "ui/settings/DesktopShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

class GeneralSettingsPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(bool startOnLogin READ startOnLogin NOTIFY changed)
    Q_PROPERTY(bool startOnLoginEnabled READ startOnLoginEnabled NOTIFY changed)
    Q_PROPERTY(bool loginUpdating READ loginUpdating NOTIFY changed)
    Q_PROPERTY(QString loginStatusText READ loginStatusText NOTIFY changed)
    Q_PROPERTY(QString loginStatusSymbol READ loginStatusSymbol NOTIFY changed)
    Q_PROPERTY(QString loginStatusTone READ loginStatusTone NOTIFY changed)
    Q_PROPERTY(QString loginError READ loginError NOTIFY changed)
    Q_PROPERTY(bool openStartupEnabled READ notRecording NOTIFY changed)
    Q_PROPERTY(QString microphoneStatusText READ microphoneStatusText NOTIFY changed)
    Q_PROPERTY(QString microphoneTone READ microphoneTone NOTIFY changed)
    Q_PROPERTY(QString microphoneButtonTitle READ microphoneButtonTitle NOTIFY changed)
    Q_PROPERTY(bool microphoneButtonVisible READ microphoneButtonVisible NOTIFY changed)
    Q_PROPERTY(QString microphoneHelp READ microphoneHelp CONSTANT)
    Q_PROPERTY(QString accessibilityStatusText READ accessibilityStatusText NOTIFY changed)
    Q_PROPERTY(QString accessibilityTone READ accessibilityTone NOTIFY changed)
    Q_PROPERTY(bool accessibilityButtonVisible READ accessibilityButtonVisible NOTIFY changed)
    Q_PROPERTY(QString accessibilityHelp READ accessibilityHelp NOTIFY changed)
    Q_PROPERTY(bool restartEnabled READ notRecording NOTIFY changed)
    Q_PROPERTY(QString restartError READ restartError NOTIFY changed)
    Q_PROPERTY(int overlayIndex READ overlayIndex NOTIFY changed)
    Q_PROPERTY(bool overlayEnabled READ notRecording NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString startupError READ startupError NOTIFY changed)
public:
    GeneralSettingsPresenter(AppModel& model, std::shared_ptr<StartupApplicationsOpener> startup,
                             std::shared_ptr<RelaunchPort> relauncher, QObject* parent = nullptr);

    bool startOnLogin() const;
    bool startOnLoginEnabled() const;
    bool loginUpdating() const;
    QString loginStatusText() const;
    QString loginStatusSymbol() const;
    QString loginStatusTone() const;
    QString loginError() const;
    bool notRecording() const;
    QString microphoneStatusText() const;
    QString microphoneTone() const;
    QString microphoneButtonTitle() const;
    bool microphoneButtonVisible() const;
    QString microphoneHelp() const;
    QString accessibilityStatusText() const;
    QString accessibilityTone() const;
    bool accessibilityButtonVisible() const;
    QString accessibilityHelp() const;
    QString restartError() const { return m_restartError.value_or(QString()); }
    int overlayIndex() const;
    QString startupError() const { return m_startupError.value_or(QString()); }

    // "1.4.0 (812)", the one that is known, or "Unknown".
    static QString appVersionText(const QString& version, const QString& build);
    QString versionText() const;

    Q_INVOKABLE void setStartOnLogin(bool on);
    Q_INVOKABLE void openStartupApplications();
    Q_INVOKABLE void microphoneAction();
    Q_INVOKABLE void accessibilityAction();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void setOverlayIndex(int index);
    Q_INVOKABLE void sendFeedback();

Q_SIGNALS:
    void changed();

private:
    QPointer<AppModel> m_model;
    std::shared_ptr<StartupApplicationsOpener> m_startup;
    std::shared_ptr<RelaunchPort> m_relauncher;
    std::optional<QString> m_restartError;
    std::optional<QString> m_startupError;
};

} // namespace velka::ui
