// The waits on helper processes: a helper that comes up is waited for however long it takes; one
// that dies ends the wait at once, with what became of it and what it said; a helper outlives
// neither its grace when stopped nor the test process that started it.

#include "support/HelperProcess.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include <unistd.h>

namespace velka::test {
namespace {

QString sh()
{
    return QStringLiteral("/bin/sh");
}

bool alive(qint64 pid)
{
    // A zombie still answers kill(pid, 0); its state in /proc says it has ended.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = status.readAll();
    return !text.contains("State:\tZ") && !text.contains("State:\tX");
}

TEST(HelperProcess, AWaitForReadinessEndsWhenTheHelperIsReadyOrGone)
{
    struct Case {
        const char* what;
        QString program;
        QString script;
        bool errorToFile;
        QStringList expectedParts; // empty: the helper became ready
    };
    const QString awaited = QStringLiteral("to say READY");
    const std::vector<Case> cases = {
        {"ready after a slow start, then keeps running", sh(), QStringLiteral("sleep 1; echo READY; exec sleep 60"), false, {}},
        {"exits before it is ready", sh(), QStringLiteral("echo 'cannot open display' >&2; exit 3"), false,
         {QStringLiteral("the helper exited with code 3 while the test waited for it to say READY"),
          QStringLiteral("cannot open display")}},
        {"is killed by a signal", sh(), QStringLiteral("echo 'about to crash' >&2; kill -SEGV $$"), false,
         {QStringLiteral("the helper was killed by signal 11 ("), QStringLiteral("about to crash")}},
        {"writes its errors to a file", sh(), QStringLiteral("echo 'logged to the file' >&2; exit 1"), true,
         {QStringLiteral("the helper exited with code 1"), QStringLiteral("logged to the file")}},
        {"cannot be started", QStringLiteral("/nonexistent/helper"), QString(), false,
         {QStringLiteral("the helper did not start: ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QProcess process;
        const QString log = dir.filePath(QStringLiteral("errors"));
        if (c.errorToFile) {
            process.setStandardErrorFile(log);
        }
        startHelper(process, c.program, c.script.isEmpty() ? QStringList{} : QStringList{QStringLiteral("-c"), c.script});
        QByteArray seen;
        const QString failure = waitWhileRunning({process, QStringLiteral("the helper"), c.errorToFile ? log : QString()},
                                                 awaited, [&] {
                                                     seen += process.readAllStandardOutput();
                                                     return seen.contains("READY\n");
                                                 });
        if (c.expectedParts.isEmpty()) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_EQ(process.state(), QProcess::Running);
        }
        for (const QString& part : c.expectedParts) {
            EXPECT_TRUE(failure.contains(part)) << failure.toStdString();
        }
        stopHelper(process);
    }
}

TEST(HelperProcess, AWaitForTheEndTellsHowTheHelperEnded)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("sleep 1; exit 0"), QString()},
        {QStringLiteral("echo 'bad argument' >&2; exit 2"), QStringLiteral("the tool exited with code 2; the end of its standard error:\nbad argument")},
    };
    for (const auto& [script, expected] : cases) {
        SCOPED_TRACE(script.toStdString());
        QProcess process;
        startHelper(process, sh(), {QStringLiteral("-c"), script});
        EXPECT_EQ(waitForExit({process, QStringLiteral("the tool")}), expected);
        EXPECT_EQ(process.state(), QProcess::NotRunning);
    }
}

TEST(HelperProcess, AHelperDeafToSigtermIsKilledOnceItsGraceHasPassed)
{
    QProcess process;
    startHelper(process, sh(), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo READY; while :; do sleep 1; done")});
    ASSERT_EQ(waitWhileRunning({process, QStringLiteral("the helper")}, QStringLiteral("to say READY"),
                               [&] { return process.canReadLine(); }),
              QString());
    stopHelper(process, std::chrono::milliseconds(300));
    EXPECT_EQ(process.state(), QProcess::NotRunning);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(process.exitCode(), SIGKILL);
}

// A test that ctest ends at its timeout is killed outright: its helpers must not live on.
TEST(HelperProcess, AHelperEndsWithTheProcessThatStartedIt)
{
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELKA_HELPER_PARENT"), QStringLiteral("1"));
    parent.setProcessEnvironment(environment);
    parent.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HelperParent.StartsAHelper")});
    QByteArray seen;
    qint64 helperPid = 0;
    ASSERT_EQ(waitWhileRunning({parent, QStringLiteral("the parent")}, QStringLiteral("to print its helper's pid"),
                               [&] {
                                   seen += parent.readAllStandardOutput();
                                   const qsizetype at = seen.indexOf("HELPER ");
                                   const qsizetype end = seen.indexOf('\n', at);
                                   if (at >= 0 && end > at) {
                                       helperPid = seen.mid(at + 7, end - at - 7).toLongLong();
                                   }
                                   return helperPid > 0;
                               }),
              QString())
        << seen.toStdString();
    ASSERT_TRUE(alive(helperPid));
    parent.kill();
    parent.waitForFinished(-1);
    EXPECT_TRUE(waitUntil([&] { return !alive(helperPid); })) << "the helper " << helperPid << " outlived its parent";
    if (alive(helperPid)) {
        ::kill(pid_t(helperPid), SIGKILL);
    }
}

// The parent process of the test above.
TEST(HelperParent, StartsAHelper)
{
    if (qEnvironmentVariableIsEmpty("VELKA_HELPER_PARENT")) {
        GTEST_SKIP() << "runs as the parent process of HelperProcess.AHelperEndsWithTheProcessThatStartedIt";
    }
    QProcess helper;
    startHelper(helper, QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(helper.waitForStarted(-1));
    std::cout << "HELPER " << helper.processId() << std::endl;
    // Killed here by the test above.
    QCoreApplication::exec();
}

} // namespace
} // namespace velka::test
