#pragma once

// The login item on Linux: the application's own XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/com.velka.Velka.desktop", which starts the running executable with
// "--autostart" when the desktop session begins.

#include "app/AppSeams.h"

#include <QString>

namespace velka {

class AutostartEntry final : public LaunchAtLoginService {
public:
    // `configHome` empty: the XDG configuration folder ($XDG_CONFIG_HOME, else ~/.config).
    // `executable` empty: the running executable.
    explicit AutostartEntry(QString configHome = {}, QString executable = {});

    static QString fileName() { return QStringLiteral("com.velka.Velka.desktop"); }
    // Empty when no configuration folder can be found.
    QString path() const;

    // `enabled` when the entry exists and is not hidden or switched off; `unavailable` without
    // a configuration folder.
    LaunchAtLoginState status() const override;
    // Writes the entry atomically; throws Error("Couldn't write the autostart entry.").
    void registerItem() override;
    // Removes the entry; throws Error("Couldn't remove the autostart entry.").
    void unregisterItem() override;

    // The entry's text for `executable`.
    static QByteArray content(const QString& executable);
    // `executable` as one argument of a desktop entry's Exec key.
    static QString quotedExecArgument(const QString& executable);

private:
    QString m_configHome;
    QString m_executable;
};

} // namespace velka
