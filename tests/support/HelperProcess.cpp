#include "support/HelperProcess.h"

#include "support/EventLoop.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>

#include <iostream>

#include <csignal>
#include <cstring>

#include <sys/prctl.h>

namespace velka::test {

namespace {

// How often a long wait says what it waits for.
constexpr qint64 kNoticeEveryMs = 20000;
// How much of a helper's standard error a failure quotes.
constexpr qsizetype kErrorTailChars = 2000;

QString errorTail(const Helper& helper)
{
    QByteArray bytes;
    if (!helper.errorLog.isEmpty()) {
        QFile log(helper.errorLog);
        if (log.open(QIODevice::ReadOnly)) {
            bytes = log.readAll();
        }
    } else if (helper.process.processChannelMode() == QProcess::SeparateChannels) {
        bytes = helper.process.readAllStandardError();
    }
    QString text = QString::fromLocal8Bit(bytes).trimmed();
    if (text.size() > kErrorTailChars) {
        text = QStringLiteral("...") + text.right(kErrorTailChars);
    }
    return text;
}

// Runs the event loop until `ready` holds (true) or the helper is no longer running (false).
bool runWhileRunning(const Helper& helper, const QString& awaited, const std::function<bool()>& ready)
{
    QElapsedTimer waited;
    waited.start();
    qint64 nextNotice = kNoticeEveryMs;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (helper.process.state() == QProcess::NotRunning) {
            return false;
        }
        // The process's output, its start and its end all arrive as events; the tick only bounds
        // how long a `ready` that watches something else (a file, the bus) goes unchecked. A
        // thread without an event loop reads the process's pipes and notices its end itself.
        if (QAbstractEventDispatcher::instance()) {
            passEventLoop(std::chrono::milliseconds(50));
        } else {
            helper.process.waitForFinished(50);
        }
        if (waited.elapsed() >= nextNotice) {
            std::cerr << "[wait] still waiting for " << helper.name.toStdString() << " (pid "
                      << helper.process.processId() << ") " << awaited.toStdString() << " after "
                      << waited.elapsed() / 1000 << " s" << std::endl;
            nextNotice += kNoticeEveryMs;
        }
    }
}

} // namespace

void startHelper(QProcess& process, const QString& program, const QStringList& arguments)
{
    // SIGTERM rather than SIGKILL: an X server or a bus ended so removes its socket and lock file.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
}

QString waitWhileRunning(const Helper& helper, const QString& awaited, const std::function<bool()>& ready)
{
    if (runWhileRunning(helper, awaited, ready)) {
        return {};
    }
    return describeEnd(helper, QStringLiteral("the test waited for it ") + awaited);
}

QString waitForExit(const Helper& helper, const QString& awaited)
{
    runWhileRunning(helper, awaited, [] { return false; });
    if (helper.process.error() != QProcess::FailedToStart && helper.process.exitStatus() == QProcess::NormalExit
        && helper.process.exitCode() == 0) {
        return {};
    }
    return describeEnd(helper);
}

QString describeEnd(const Helper& helper, const QString& during)
{
    const QProcess& process = helper.process;
    QString end;
    if (process.error() == QProcess::FailedToStart) {
        end = QStringLiteral("%1 did not start: %2").arg(helper.name, process.errorString());
    } else if (process.exitStatus() == QProcess::CrashExit) {
        end = QStringLiteral("%1 was killed by signal %2 (%3)")
                  .arg(helper.name)
                  .arg(process.exitCode())
                  .arg(QString::fromLocal8Bit(::strsignal(process.exitCode())));
    } else {
        end = QStringLiteral("%1 exited with code %2").arg(helper.name).arg(process.exitCode());
    }
    if (!during.isEmpty()) {
        end += QStringLiteral(" while ") + during;
    }
    const QString tail = errorTail(helper);
    if (!tail.isEmpty()) {
        end += QStringLiteral("; the end of its standard error:\n") + tail;
    }
    return end;
}

void stopHelper(QProcess& process, std::chrono::milliseconds grace)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(int(grace.count()))) {
        process.kill();
        // A killed process always ends; only the reaping is left.
        process.waitForFinished(-1);
    }
}

} // namespace velka::test
