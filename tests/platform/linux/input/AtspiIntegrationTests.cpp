// Direct insertion through the accessibility bus into a Qt text field of another process, inside
// a private D-Bus session (dbus-run-session) and a private Xvfb server. Skips with the reason where
// any of these cannot run.

#include "input/TextInsertionService.h"
#include "platform/linux/input/AtspiAccessibility.h"

#include "support/HelperProcess.h"
#include "support/RunTask.h"
#include "support/input/TextFieldProcess.h"
#include "support/input/XvfbServer.h"
#include "support/ui/AtspiScenario.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace velka;
using namespace velka::linux_input;

namespace {

QString self()
{
    return QCoreApplication::applicationFilePath();
}

bool enableAccessibilityBus()
{
    QProcess p;
    test::startHelper(p, QStringLiteral("dbus-send"),
                      {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                       "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                       "variant:boolean:true"});
    const QString failure = test::waitForExit({p, QStringLiteral("dbus-send")});
    if (!failure.isEmpty()) {
        std::cout << failure.toStdString() << std::endl;
    }
    return failure.isEmpty();
}

} // namespace

TEST(AtspiIntegration, DirectInsertionReachesQtAndGtkTextFieldsOfAnotherProcess)
{
    for (const char* tool : {"dbus-run-session", "dbus-send"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) {
        GTEST_SKIP() << "at-spi2-core is not installed";
    }
    test::XvfbServer x;
    if (!x.start()) {
        GTEST_SKIP() << x.error().toStdString();
    }
    int ran = 0;
    QStringList skipped;
    for (const QString& toolkit : {QStringLiteral("qt"), QStringLiteral("gtk")}) {
        QTemporaryDir runtimeDir;
        ASSERT_TRUE(runtimeDir.isValid());
        QProcess driver;
        QProcessEnvironment env = test::privateSessionEnvironment(x.display(), runtimeDir.path());
        env.insert(QStringLiteral("VELKA_INPUT_PROBE"), QStringLiteral("atspi-driver"));
        env.insert(QStringLiteral("VELKA_INPUT_PROBE_FIELD"), toolkit);
        driver.setProcessEnvironment(env);
        test::startHelper(driver, QStringLiteral("dbus-run-session"),
                          {QStringLiteral("--"), self(), QStringLiteral("--gtest_filter=AtspiProbe.Driver")});
        // The driver fails with exit code 1 where a check fails: the field's text below says what.
        const QString ended = test::waitForExit({driver, QStringLiteral("the accessibility driver")});
        ASSERT_NE(driver.error(), QProcess::FailedToStart) << ended.toStdString();
        const QString out = QString::fromUtf8(driver.readAllStandardOutput());
        if (out.contains(QStringLiteral("PROBE-SKIP"))) {
            skipped << toolkit + QStringLiteral(": ")
                    + out.section(QStringLiteral("PROBE-SKIP "), 1).section(u'\n', 0, 0);
            continue;
        }
        ++ran;
        EXPECT_TRUE(out.contains(QStringLiteral("FIELD=[hello wörld 😀 ]")))
            << toolkit.toStdString() << "\n" << ended.toStdString() << "\n" << out.toStdString()
            << driver.readAllStandardError().toStdString();
    }
    if (ran == 0) {
        GTEST_SKIP() << skipped.join(QStringLiteral("; ")).toStdString();
    }
    for (const QString& reason : std::as_const(skipped)) {
        std::cout << "[ NOTE ] not checked: " << reason.toStdString() << std::endl;
    }
}

// Inside the private session: starts the field process, inserts into it through the bus.
TEST(AtspiProbe, Driver)
{
    if (qgetenv("VELKA_INPUT_PROBE") != "atspi-driver") {
        GTEST_SKIP() << "runs as the helper process of AtspiIntegration";
    }
    if (!enableAccessibilityBus()) {
        std::cout << "PROBE-SKIP the accessibility bus does not start in this session" << std::endl;
        return;
    }
    QProcess field;
    QString skipReason;
    if (!test::startTextField(field, qEnvironmentVariable("VELKA_INPUT_PROBE_FIELD"), QStringLiteral("hello "),
                              &skipReason)) {
        std::cout << "PROBE-SKIP " << skipReason.toStdString() << std::endl;
        return;
    }
    AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.isTrusted());
    std::unique_ptr<AccessibleTextElement> element;
    test::waitUntil([&] { return (element = accessibility.focusedElement()) != nullptr; });
    ASSERT_TRUE(element) << "no focused text control found on the bus";
    EXPECT_EQ(element->value(), QStringLiteral("hello "));

    TextInsertionService service({&accessibility, nullptr, nullptr, nullptr});
    test::runTask(service.insert(QStringLiteral(" wörld 😀"), TextInsertionMethod::accessibility));

    const auto text = test::finishTextField(field);
    ASSERT_TRUE(text.has_value());
    std::cout << "FIELD=[" << text->toStdString() << "]" << std::endl;
}

// The text field, in its own process on the xcb platform with the accessibility bridge on.
TEST(TextFieldProbe, Field)
{
    if (!test::isTextFieldProbe()) {
        GTEST_SKIP() << "runs as the helper process of AtspiIntegration";
    }
    test::runTextFieldProbe();
}
