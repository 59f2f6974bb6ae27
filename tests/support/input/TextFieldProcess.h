#pragma once

// A focused text field in another process on the current DISPLAY, for the checks that type or
// insert into a real application: "qt" is the calling test binary in its field mode (it must
// define the field test, see runTextFieldProbe), "gtk" the GTK 3 fixture script beside this file.
//
//   QProcess field;
//   startTextField(field, "qt", "note: ", &skipReason, "held on the clipboard");
//   ... type or insert ...
//   finishTextField(field, &clipboard) == "note: what was typed"
//
// The field owns the clipboard with the given text from the moment it is ready, prints
// TEXT=[<text>] at every change of its text (waitForTextFieldValue), tells what the clipboard holds
// when asked (textFieldClipboard: the line "CLIPBOARD <n>" gets "CLIPBOARD<n>=[<text>]"), and
// reports the clipboard's text as it finds it at the end (the line "DONE" or the end of input).
// A field that dies ends any wait on it at once, with what became of it.

#include "support/HelperProcess.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <iostream>
#include <optional>

#include <unistd.h>

// Every test binary that starts a "qt" field defines this test:
//     TEST(TextFieldProbe, Field)
//     {
//         if (!velka::test::isTextFieldProbe()) GTEST_SKIP() << "runs as the text field's process";
//         velka::test::runTextFieldProbe();
//     }
#define VELKA_TEXT_FIELD_PROBE_FILTER "--gtest_filter=TextFieldProbe.Field"

namespace velka::test {

namespace detail {

// The `[text]` after `marker` in `output`, up to the end of its line.
inline std::optional<QString> bracketedValue(const QString& output, const QString& marker)
{
    const qsizetype at = output.indexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + marker.size();
    const qsizetype end = output.indexOf(QStringLiteral("]\n"), start);
    if (end < 0) {
        return std::nullopt;
    }
    return output.mid(start, end - start);
}

} // namespace detail

inline bool startTextField(QProcess& process, const QString& toolkit, const QString& initialText, QString* skipReason,
                           const QString& clipboardText = QString())
{
    QProcessEnvironment env = process.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                                     : process.processEnvironment();
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (toolkit == QStringLiteral("gtk")) {
        const QString script = QStringLiteral(VELKA_TEXT_FIELD_SCRIPT);
        if (!QFile::exists(script) || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            *skipReason = QStringLiteral("the GTK field script or /usr/bin/python3 is missing");
            return false;
        }
        env.remove(QStringLiteral("NO_AT_BRIDGE"));
        process.setProcessEnvironment(env);
        startHelper(process, QStringLiteral("/usr/bin/python3"), {script, initialText, clipboardText});
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE"), QStringLiteral("atspi-field"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE_TEXT"), initialText);
        env.insert(QStringLiteral("VELKA_INPUT_PROBE_CLIPBOARD"), clipboardText);
        process.setProcessEnvironment(env);
        startHelper(process, QCoreApplication::applicationFilePath(), {QStringLiteral(VELKA_TEXT_FIELD_PROBE_FILTER)});
    }
    // A field that cannot come up where it is run (no GTK bindings, no xcb plugin) says so and
    // ends: the caller skips with that reason.
    QString output;
    const QString failure = waitWhileRunning({process, QStringLiteral("the %1 text field").arg(toolkit)},
                                             QStringLiteral("to show its focused field"), [&] {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.contains(QStringLiteral("READY")) || output.contains(QStringLiteral("PROBE-SKIP"));
    });
    if (!output.contains(QStringLiteral("READY"))) {
        *skipReason = failure.isEmpty()
            ? QStringLiteral("the %1 text field did not come up: %2").arg(toolkit, output.simplified().left(300))
            : failure + QStringLiteral("\nits output: ") + output.simplified().left(300);
        stopHelper(process);
        return false;
    }
    return true;
}

// Waits until the field reports `expected` as its text; `seen` keeps what it printed so far, and
// what became of the field when it ended first. What the field shows is up to the application
// under test, which may type something else: the wait gives up after kPatience.
inline bool waitForTextFieldValue(QProcess& process, const QString& expected, QString& seen)
{
    const QString line = QStringLiteral("TEXT=[") + expected + QStringLiteral("]\n");
    const QDeadlineTimer patience(kPatience);
    const QString failure = waitWhileRunning({process, QStringLiteral("the text field")},
                                             QStringLiteral("to show \"%1\"").arg(expected), [&] {
                                                 seen += QString::fromUtf8(process.readAllStandardOutput());
                                                 return seen.contains(line) || patience.hasExpired();
                                             });
    if (!failure.isEmpty()) {
        seen += QStringLiteral("\n") + failure;
    }
    return seen.contains(line);
}

// What the clipboard holds now, as the field sees it; none when the field ended before it
// answered. `seen` is the same buffer waitForTextFieldValue keeps.
inline std::optional<QString> textFieldClipboard(QProcess& process, QString& seen)
{
    static int next = 0;
    const int query = ++next;
    process.write(QStringLiteral("CLIPBOARD %1\n").arg(query).toUtf8());
    const QString marker = QStringLiteral("CLIPBOARD%1=[").arg(query);
    std::optional<QString> answer;
    const QString failure = waitWhileRunning({process, QStringLiteral("the text field")},
                                             QStringLiteral("to tell what the clipboard holds"), [&] {
                                                 seen += QString::fromUtf8(process.readAllStandardOutput());
                                                 answer = detail::bracketedValue(seen, marker);
                                                 return answer.has_value();
                                             });
    if (!failure.isEmpty()) {
        seen += QStringLiteral("\n") + failure;
    }
    return answer;
}

// Ends the field; its text, and the clipboard's text it saw last into `clipboard` when asked.
inline std::optional<QString> finishTextField(QProcess& process, std::optional<QString>* clipboard = nullptr)
{
    process.write("DONE\n");
    process.closeWriteChannel();
    // It prints what it holds and ends.
    const Helper field{process, QStringLiteral("the text field")};
    const QString failure = waitForExit(field, QStringLiteral("to report its text and end"));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (!failure.isEmpty()) {
        std::cerr << failure.toStdString() << "\nits output: " << output.toStdString() << std::endl;
    }
    if (clipboard) {
        *clipboard = detail::bracketedValue(output, QStringLiteral("CLIPBOARD=["));
    }
    return detail::bracketedValue(output, QStringLiteral("FIELD=["));
}

// Whether this process was started by startTextField as a "qt" field.
inline bool isTextFieldProbe()
{
    return qgetenv("VELKA_INPUT_PROBE") == "atspi-field";
}

// The "qt" field, run in its own process on the xcb platform with the accessibility bridge on.
inline void runTextFieldProbe()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::cout << "PROBE-SKIP the xcb platform plugin is not available" << std::endl;
        return;
    }
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("velka qt field"));
    field.setText(qEnvironmentVariable("VELKA_INPUT_PROBE_TEXT"));
    field.show();
    field.activateWindow();
    field.setFocus();
    if (!waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); })) {
        std::cout << "PROBE-SKIP the field did not get the focus" << std::endl;
        return;
    }
    field.end(false);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { std::cout << "TEXT=[" << text.toStdString() << "]" << std::endl; });
    const QString clipboardText = qEnvironmentVariable("VELKA_INPUT_PROBE_CLIPBOARD");
    if (!clipboardText.isEmpty()) {
        QGuiApplication::clipboard()->setText(clipboardText);
    }
    std::cout << "READY" << std::endl;

    // Commands arrive one a line on the standard input.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    bool done = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            done = true;
            notifier.setEnabled(false);
            return;
        }
        pending.append(buffer, count);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("CLIPBOARD ")) {
                std::cout << "CLIPBOARD" << line.mid(10).toStdString() << "=["
                          << QGuiApplication::clipboard()->text().toStdString() << "]" << std::endl;
            } else {
                done = true;
            }
        }
    });
    // Until DONE or the end of input: the test process that started the field holds its input
    // open for as long as it runs, and its end closes it.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::cout << "CLIPBOARD=[" << QGuiApplication::clipboard()->text().toStdString() << "]" << std::endl;
    std::cout << "FIELD=[" << field.text().toStdString() << "]" << std::endl;
}

} // namespace velka::test
