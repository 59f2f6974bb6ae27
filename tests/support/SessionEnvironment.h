#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace velka::test {

// The environment of a private desktop session for `velka`: its own X display and session bus,
// every XDG folder under `home`, and the 440 Hz test tone for a microphone. What the caller's own
// desktop exports (Wayland, the accessibility bus, a forced Qt platform) is left out, so nothing
// of the session reaches it.
inline QProcessEnvironment sessionEnvironment(const QString& display, const QString& busAddress, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
    return env;
}

} // namespace velka::test
