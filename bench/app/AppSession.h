#pragma once

// The real `velka` in a private session for the benchmarks of this folder: its own X server,
// D-Bus session bus and empty XDG folders, the test tone for a microphone. The benchmark's own
// event loop runs while it waits, so fakes living in the benchmark process (a tray host, the
// cloud service) answer meanwhile.

#include "support/SessionEnvironment.h"
#include "support/input/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <csignal>
#include <unistd.h>

namespace velka::bench {

// Runs the event loop until `done` holds or `timeoutMs` passed; returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for `ms`.
inline void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

// A process's memory as /proc/<pid>/smaps_rollup reports it, in kB.
struct MemoryFigures {
    qint64 rss = -1;
    qint64 anonymous = -1;

    static MemoryFigures of(qint64 pid)
    {
        MemoryFigures out;
        QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "Rss:") {
                out.rss = parts[1].toLongLong();
            } else if (parts.size() >= 2 && parts[0] == "Anonymous:") {
                out.anonymous = parts[1].toLongLong();
            }
        }
        return out;
    }
};

// Resident and anonymous kB per mapping name (a file, "[heap]", "[anon]" for an unnamed
// mapping), largest first: where the resident memory is.
struct MappingFigures {
    QString name;
    qint64 rss = 0;
    qint64 anonymous = 0;

    static std::vector<MappingFigures> of(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QMap<QString, MappingFigures> byName;
        QString current;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QList<QByteArray> parts = raw.simplified().split(' ');
            if (parts.isEmpty() || parts[0].isEmpty()) {
                continue;
            }
            if (parts[0].contains('-') && !parts[0].endsWith(':')) {
                // A mapping's header: address range, permissions, offset, device, inode, name.
                current = parts.size() >= 6 ? QString::fromUtf8(parts.mid(5).join(' ')) : QStringLiteral("[anon]");
                byName[current].name = current;
            } else if (parts.size() >= 2 && parts[0] == "Rss:") {
                byName[current].rss += parts[1].toLongLong();
            } else if (parts.size() >= 2 && parts[0] == "Anonymous:") {
                byName[current].anonymous += parts[1].toLongLong();
            }
        }
        std::vector<MappingFigures> out(byName.cbegin(), byName.cend());
        std::sort(out.begin(), out.end(), [](const MappingFigures& a, const MappingFigures& b) { return a.rss > b.rss; });
        return out;
    }
};

class AppSession {
public:
    AppSession()
    {
        QObject::connect(&m_velka, &QProcess::readyRead, &m_velka, [this] { m_output += m_velka.readAll(); });
    }
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    ~AppSession()
    {
        stopVelka();
        for (QProcess* process : m_services) {
            stop(*process);
            delete process;
        }
        stop(m_bus);
    }

    // The X server, the session bus and the folders; false with error() filled when one is missing.
    bool start()
    {
        if (!m_xvfb.start()) {
            m_error = m_xvfb.error();
            return false;
        }
        for (const char* folder : {"config", "data", "cache", "runtime"}) {
            QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (dbus.isEmpty()) {
            m_error = QStringLiteral("dbus-daemon is not installed");
            return false;
        }
        m_busAddress = QStringLiteral("unix:path=") + path("runtime") + QStringLiteral("/bus");
        // The services the bus starts take its environment: the session's own folders.
        m_bus.setProcessEnvironment(environment());
        m_bus.setStandardOutputFile(QProcess::nullDevice());
        m_bus.setStandardErrorFile(QProcess::nullDevice());
        m_bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + m_busAddress});
        if (!m_bus.waitForStarted(3000)
            || !waitUntil([this] { return QFile::exists(path("runtime") + QStringLiteral("/bus")); }, 5000)) {
            m_error = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        return true;
    }

    // Starts another program of the session (a keyring, ...), ended with the session.
    QProcess& startService(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, arguments);
        m_services.push_back(process);
        return *process;
    }

    // Starts velka; its output is collected while the event loop runs.
    void launch(const QStringList& arguments = {})
    {
        m_output.clear();
        m_velka.setProcessEnvironment(environment());
        m_velka.setProcessChannelMode(QProcess::MergedChannels);
        if (launcher.isEmpty()) {
            m_velka.start(QStringLiteral(VELKA_EXECUTABLE), arguments);
        } else {
            m_velka.start(launcher.constFirst(), launcher.mid(1) + QStringList{QStringLiteral(VELKA_EXECUTABLE)} + arguments);
        }
    }

    // How often velka has printed `text` so far.
    int count(const QByteArray& text)
    {
        m_output += m_velka.readAll();
        return int(m_output.count(text));
    }

    // Waits until velka has printed `text` at least `times` times.
    bool waitFor(const QByteArray& text, int times = 1, int timeoutMs = 30000)
    {
        return waitUntil([&] { return count(text) >= times || m_velka.state() == QProcess::NotRunning; }, timeoutMs)
               && count(text) >= times;
    }

    // Under a launcher velka is killed outright, so what it held at the end counts as never freed
    // in the profile: a run of many dictations against one of few shows what each one adds.
    void stopVelka()
    {
        if (!launcher.isEmpty() && isRunning() && pid() > 0) {
            ::kill(pid_t(pid()), SIGKILL);
        }
        stop(m_velka);
    }

    bool isRunning() const { return m_velka.state() == QProcess::Running; }
    // velka's process: the launcher's child when it runs under one.
    qint64 pid() const
    {
        const qint64 own = m_velka.processId();
        if (launcher.isEmpty() || own <= 0) {
            return own;
        }
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(own));
        if (!children.open(QIODevice::ReadOnly)) {
            return -1;
        }
        // The launcher may run helpers of its own beside velka (whose file a rebuild may since have
        // replaced).
        const QString executable = QFileInfo(QStringLiteral(VELKA_EXECUTABLE)).canonicalFilePath();
        for (const QByteArray& child : children.readAll().trimmed().split(' ')) {
            QString running = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child)));
            running.remove(QStringLiteral(" (deleted)"));
            if (running == executable) {
                return child.toLongLong();
            }
        }
        return -1;
    }
    QString display() const { return m_xvfb.display(); }
    QString busAddress() const { return m_busAddress; }
    QString error() const { return m_error; }
    const QByteArray& output() const { return m_output; }
    const velka::test::XvfbServer& xvfb() const { return m_xvfb; }
    QString path(const char* folder) const { return m_home.path() + QLatin1Char('/') + QString::fromLatin1(folder); }

    // Applied to velka and the session's services after the defaults, then the names in
    // `unsetEnvironment` are removed.
    QProcessEnvironment extraEnvironment;
    QStringList unsetEnvironment;
    // A program velka runs under (a heap profiler), with its arguments; velka's pid is then the
    // launcher's.
    QStringList launcher;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = velka::test::sessionEnvironment(m_xvfb.display(), m_busAddress, m_home.path());
        for (const QString& name : extraEnvironment.keys()) {
            env.insert(name, extraEnvironment.value(name));
        }
        for (const QString& name : unsetEnvironment) {
            env.remove(name);
        }
        return env;
    }

private:
    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    velka::test::XvfbServer m_xvfb;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_velka;
    std::vector<QProcess*> m_services;
    QString m_busAddress;
    QString m_error;
    QByteArray m_output;
};

} // namespace velka::bench
