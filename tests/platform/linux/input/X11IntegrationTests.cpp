// End-to-end checks against a private Xvfb server started by the test itself: the XInput2
// listener sees keys typed with xdotool, and the paste path puts text into a Qt text field and
// gives the clipboard back. Each check skips (with the reason) where Xvfb or xdotool is missing.

#include "input/HotkeyService.h"
#include "input/TextInsertionService.h"
#include "platform/linux/input/KeyInjectors.h"
#include "platform/linux/input/LinuxInputPlatform.h"
#include "platform/linux/input/QtClipboardAccess.h"
#include "platform/linux/input/X11HotkeyListener.h"

#include "support/HelperProcess.h"
#include "support/RunTask.h"
#include "support/input/XvfbServer.h"
#include "support/input/TextFieldProcess.h"
#include "support/ui/AtspiScenario.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

using namespace velka;
using namespace velka::linux_input;
using M = HotkeyModifierFlags;

namespace {

// Points this process's own X connections (listener, XTest) at the test server for one test.
class DisplayOverride {
public:
    explicit DisplayOverride(const QString& display) : m_old(qgetenv("DISPLAY")), m_had(qEnvironmentVariableIsSet("DISPLAY"))
    {
        qputenv("DISPLAY", display.toUtf8());
    }
    ~DisplayOverride()
    {
        if (m_had) {
            qputenv("DISPLAY", m_old);
        } else {
            qunsetenv("DISPLAY");
        }
    }

private:
    QByteArray m_old;
    bool m_had;
};

struct Events {
    QStringList list;
    HotkeyService::Handler handler()
    {
        return [this](const HotkeyServiceEvent& e) { list << e.description(); };
    }
    bool waitFor(const QStringList& expected)
    {
        return test::waitUntil([&] { return list.size() >= expected.size(); }) && list == expected;
    }
};

// Starts the private X server and finds xdotool; the reason to skip when either is missing.
std::optional<std::string> startServerWithXdotool(test::XvfbServer& x, QString& xdotool)
{
    if (!x.start()) {
        return x.error().toStdString();
    }
    xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) {
        return std::string("xdotool is not installed");
    }
    return std::nullopt;
}

HotkeyListenerBackendFactory x11ListenerFactory()
{
    return [] { return std::make_unique<X11HotkeyListener>(); };
}

// The listener reports its start as soon as the X server has answered, however slow a loaded
// machine makes that; the limit only ends a hang.
constexpr std::chrono::milliseconds kGenerousStartWait = test::kPatience;

} // namespace

TEST(X11Integration, XInput2ListenerSeesKeysFromAnyClient)
{
    test::XvfbServer x;
    QString xdotool;
    if (const auto skip = startServerWithXdotool(x, xdotool)) {
        GTEST_SKIP() << *skip;
    }
    DisplayOverride display(x.display());
    ASSERT_TRUE(X11HotkeyListener::isAvailable());

    HotkeyService service(x11ListenerFactory(), Clock::system(), kGenerousStartWait);

    Events first;
    Events second;
    // Hold-to-talk on the Fn binding: Right Ctrl stands in for Fn.
    {
        Events& events = first;
        const auto result = service.start({HotkeyMode::holdToTalk, HotkeyBinding::fnKey, {49, "Space", M{M::control, M::option}}},
                                          LanguageHotkeyScheme::off, std::nullopt, false, events.handler());
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(result.canSuppressEvents) << "the Fn binding needs no grabs";
        ASSERT_TRUE(x.run(xdotool, {"keydown", "Control_R"}));
        ASSERT_TRUE(events.waitFor({"hotkeyDown"})) << events.list.join(u' ').toStdString();
        ASSERT_TRUE(x.run(xdotool, {"keyup", "Control_R"}));
        EXPECT_TRUE(events.waitFor({"hotkeyDown", "hotkeyUp"})) << events.list.join(u' ').toStdString();
    }

    // A custom shortcut is grabbed, so the focused application never sees it; language keys too.
    {
        Events& events = second;
        const auto result = service.start({HotkeyMode::holdToTalk, HotkeyBinding::custom, {49, "Space", M{M::control, M::option}}},
                                          LanguageHotkeyScheme::optionCommand123, std::nullopt, false, events.handler());
        ASSERT_TRUE(result.started);
        EXPECT_TRUE(result.canSuppressEvents);
        ASSERT_TRUE(x.run(xdotool, {"key", "ctrl+alt+space"}));
        ASSERT_TRUE(events.waitFor({"hotkeyDown", "hotkeyUp"})) << events.list.join(u' ').toStdString();
        ASSERT_TRUE(x.run(xdotool, {"key", "alt+super+2"}));
        EXPECT_TRUE(events.waitFor({"hotkeyDown", "hotkeyUp", "languageHotkey(2)"}))
            << events.list.join(u' ').toStdString();
    }
    service.stop();
}

TEST(X11Integration, LosingTheXServerEndsAHeldDictationAndKeepsTheProcess)
{
    test::XvfbServer x;
    QString xdotool;
    if (const auto skip = startServerWithXdotool(x, xdotool)) {
        GTEST_SKIP() << *skip;
    }
    DisplayOverride display(x.display());
    HotkeyService service(x11ListenerFactory(), Clock::system(), kGenerousStartWait);
    Events events;
    ASSERT_TRUE(service.start({HotkeyMode::holdToTalk, HotkeyBinding::fnKey, {49, "Space", M{M::control, M::option}}},
                              LanguageHotkeyScheme::off, std::nullopt, false, events.handler())
                    .started);
    ASSERT_TRUE(x.run(xdotool, {"keydown", "Control_R"}));
    ASSERT_TRUE(events.waitFor({"hotkeyDown"}));
    x.stop();
    EXPECT_TRUE(events.waitFor({"hotkeyDown", "hotkeyUp"})) << events.list.join(u' ').toStdString();
    service.stop(); // still alive: the lost connection did not end the process
}

TEST(X11Integration, PasteReachesQtAndGtkTextFieldsAndRestoresTheClipboard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
        GTEST_SKIP() << "dbus-run-session is not installed";
    }
    test::XvfbServer x;
    if (!x.start()) {
        GTEST_SKIP() << x.error().toStdString();
    }
    int ran = 0;
    QStringList skipped;
    for (const char* probeName : {"PasteIntoQtField", "PasteIntoGtkField"}) {
        // The GTK field joins the accessibility bus of its session: a private one, with a runtime
        // folder of its own, never the desktop's or another test's.
        QTemporaryDir runtimeDir;
        ASSERT_TRUE(runtimeDir.isValid());
        QProcess probe;
        QProcessEnvironment env = test::privateSessionEnvironment(x.display(), runtimeDir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE"), QStringLiteral("paste"));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        test::startHelper(probe, QStringLiteral("dbus-run-session"),
                          {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                           QStringLiteral("--gtest_filter=X11Probe.%1").arg(probeName)});
        // The probe fails with exit code 1 where a check fails: that is reported below.
        const QString ended = test::waitForExit({probe, QString::fromLatin1(probeName)});
        ASSERT_NE(probe.error(), QProcess::FailedToStart) << ended.toStdString();
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        if (out.contains(QStringLiteral("PROBE-SKIP"))) {
            skipped << QString::fromLatin1(probeName) + QStringLiteral(": ")
                    + out.section(QStringLiteral("PROBE-SKIP "), 1).section(u'\n', 0, 0);
            continue;
        }
        ++ran;
        EXPECT_TRUE(ended.isEmpty()) << ended.toStdString() << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("FIELD=[hello from velka ]"))) << probeName << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("CLIPBOARD=[the user's clipboard]"))) << probeName << out.toStdString();
    }
    if (ran == 0) {
        GTEST_SKIP() << skipped.join(QStringLiteral("; ")).toStdString();
    }
    for (const QString& reason : std::as_const(skipped)) {
        std::cout << "[ NOTE ] not checked: " << reason.toStdString() << std::endl;
    }
}

// Runs inside the X server of the test above (a separate process on the xcb platform).
TEST(X11Probe, PasteIntoQtField)
{
    if (qgetenv("VELKA_INPUT_PROBE") != "paste") {
        GTEST_SKIP() << "runs as a helper process of X11Integration";
    }
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::cout << "PROBE-SKIP the xcb platform plugin is not available" << std::endl;
        GTEST_SKIP();
    }
    QLineEdit field;
    field.setText(QStringLiteral("hello "));
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); }));
    field.end(false);
    field.setText(QString());

    QGuiApplication::clipboard()->setText(QStringLiteral("the user's clipboard"));
    QtClipboardAccess clipboard;
    XTestKeyInjector keys;
    ASSERT_TRUE(keys.canPostKeys());
    TextInsertionService service({nullptr, &clipboard, &keys, nullptr});
    test::runTask(service.insert(QStringLiteral("  hello from velka\n"), TextInsertionMethod::paste));
    test::waitUntil([&] { return !field.text().isEmpty(); });

    std::cout << "FIELD=[" << field.text().toStdString() << "]" << std::endl;
    std::cout << "CLIPBOARD=[" << QGuiApplication::clipboard()->text().toStdString() << "]" << std::endl;
    EXPECT_EQ(field.text(), QStringLiteral("hello from velka "));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
}

// The GTK case: the field lives in a GTK 3 process; this process owns the clipboard.
TEST(X11Probe, PasteIntoGtkField)
{
    if (qgetenv("VELKA_INPUT_PROBE") != "paste") {
        GTEST_SKIP() << "runs as a helper process of X11Integration";
    }
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::cout << "PROBE-SKIP the xcb platform plugin is not available" << std::endl;
        return;
    }
    QProcess field;
    QString skipReason;
    if (!test::startTextField(field, QStringLiteral("gtk"), QString(), &skipReason)) {
        std::cout << "PROBE-SKIP " << skipReason.toStdString() << std::endl;
        return;
    }
    // The focused window belongs to the GTK process: its class names the application.
    LinuxFrontmostApplication frontmost;
    const auto app = frontmost.frontmostApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_TRUE(app->identifier.contains(QStringLiteral("gtk_field"), Qt::CaseInsensitive)) << app->identifier.toStdString();
    EXPECT_FALSE(app->isTerminal);

    QGuiApplication::clipboard()->setText(QStringLiteral("the user's clipboard"));
    QtClipboardAccess clipboard;
    XTestKeyInjector keys;
    ASSERT_TRUE(keys.canPostKeys());
    TextInsertionService service({nullptr, &clipboard, &keys, &frontmost});
    test::runTask(service.insert(QStringLiteral("hello from velka"), TextInsertionMethod::paste));
    const auto text = test::finishTextField(field);
    ASSERT_TRUE(text.has_value());
    std::cout << "FIELD=[" << text->toStdString() << "]" << std::endl;
    std::cout << "CLIPBOARD=[" << QGuiApplication::clipboard()->text().toStdString() << "]" << std::endl;
}
