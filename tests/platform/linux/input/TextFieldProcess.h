#pragma once

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

namespace velka::test {

// Starts a focused text field in another process on the current DISPLAY and waits until it is
// ready: "qt" is this test binary in its field mode, "gtk" the GTK 3 fixture script. It prints
// FIELD=[text] when finishTextField() asks.
inline bool startTextField(QProcess& process, const QString& toolkit, const QString& initialText, QString* skipReason)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (toolkit == QStringLiteral("gtk")) {
        const QString script = QStringLiteral(VELKA_INPUT_FIXTURE_DIR "/gtk_field.py");
        if (!QFile::exists(script) || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            *skipReason = QStringLiteral("the GTK field script or /usr/bin/python3 is missing");
            return false;
        }
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/usr/bin/python3"), {script, initialText});
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE"), QStringLiteral("atspi-field"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE_TEXT"), initialText);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AtspiProbe.Field")});
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!process.waitForStarted(5000)) {
        *skipReason = QStringLiteral("the %1 text field did not start").arg(toolkit);
        return false;
    }
    QString output;
    waitUntil(
        [&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.contains(QStringLiteral("READY")) || output.contains(QStringLiteral("PROBE-SKIP"))
                || process.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(20));
    if (!output.contains(QStringLiteral("READY"))) {
        *skipReason = QStringLiteral("the %1 text field did not come up: %2")
                          .arg(toolkit, (output + QString::fromUtf8(process.readAllStandardError())).simplified().left(300));
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    return true;
}

inline std::optional<QString> finishTextField(QProcess& process)
{
    process.write("DONE\n");
    process.closeWriteChannel();
    QString output;
    waitUntil(
        [&] {
            output += QString::fromUtf8(process.readAllStandardOutput());
            return output.contains(QStringLiteral("FIELD=[")) && output.endsWith(u'\n');
        },
        std::chrono::seconds(20));
    process.waitForFinished(5000);
    output += QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype at = output.indexOf(QStringLiteral("FIELD=["));
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype end = output.indexOf(QStringLiteral("]\n"), at);
    return output.mid(at + 7, end - at - 7);
}

} // namespace velka::test
