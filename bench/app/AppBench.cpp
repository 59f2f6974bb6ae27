// Runs `velka` in a private session (its own X server, session bus and XDG folders) and reports:
//   - the time from process start to "[Hotkey] listener running";
//   - the resident memory once started, with no model loaded;
//   - the CPU time and context switches over 60 s of idling (a process that wakes for nothing
//     shows neither).
// Run by hand: build/bench/app/velka_app_bench

#include "support/input/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

class Session {
public:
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
        m_bus.setProcessEnvironment(environment());
        m_bus.setStandardOutputFile(QProcess::nullDevice());
        m_bus.setStandardErrorFile(QProcess::nullDevice());
        m_bus.start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + m_busAddress});
        if (!m_bus.waitForStarted(3000)) {
            m_error = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        QDeadlineTimer deadline(5000);
        while (!QFile::exists(path("runtime") + QStringLiteral("/bus")) && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        return true;
    }

    ~Session()
    {
        for (QProcess* process : {&m_velka, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
        }
    }

    // Starts velka; returns the milliseconds until it reported its listener, or -1.
    qint64 launchUntilListening()
    {
        m_velka.setProcessEnvironment(environment());
        m_velka.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        m_velka.start(QStringLiteral(VELKA_EXECUTABLE), {});
        QByteArray seen;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_velka.state() != QProcess::NotRunning) {
            m_velka.waitForReadyRead(20);
            seen += m_velka.readAll();
            if (seen.contains("[Hotkey] listener running")) {
                return timer.elapsed();
            }
        }
        return -1;
    }

    // A field of /proc/<pid>/status in kB or as a count.
    qint64 statusField(const char* name) const
    {
        QFile file(QStringLiteral("/proc/%1/status").arg(m_velka.processId()));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(name)) {
                return line.mid(qstrlen(name)).trimmed().split(' ').front().toLongLong();
            }
        }
        return -1;
    }

    // User plus system CPU time of velka (all threads), in seconds.
    double cpuSeconds() const
    {
        QFile file(QStringLiteral("/proc/%1/stat").arg(m_velka.processId()));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        const QByteArray text = file.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the command: state is field 3; utime and stime are fields 14 and 15.
        const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
        return ticks / double(::sysconf(_SC_CLK_TCK));
    }

    // Context switches of the main thread: each is a wake-up of the event loop.
    qint64 contextSwitches() const
    {
        qint64 total = 0;
        {
            QFile file(QStringLiteral("/proc/%1/status").arg(m_velka.processId()));
            if (!file.open(QIODevice::ReadOnly)) {
                return -1;
            }
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
                    total += line.split(':').value(1).trimmed().toLongLong();
                }
            }
        }
        return total;
    }

    QString error() const { return m_error; }

private:
    QString path(const char* folder) const { return m_home.path() + QLatin1Char('/') + QString::fromLatin1(folder); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        return env;
    }

    velka::test::XvfbServer m_xvfb;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_velka;
    QString m_busAddress;
    QString m_error;
};

void BM_StartToListening(benchmark::State& state)
{
    for (auto _ : state) {
        Session session;
        if (!session.start()) {
            state.SkipWithError(session.error().toStdString().c_str());
            return;
        }
        const qint64 ms = session.launchUntilListening();
        if (ms < 0) {
            state.SkipWithError("velka did not report its listener");
            return;
        }
        state.SetIterationTime(double(ms) / 1000.0);
    }
}
BENCHMARK(BM_StartToListening)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_IdleAfterStart(benchmark::State& state)
{
    const int idleSeconds = int(state.range(0));
    for (auto _ : state) {
        Session session;
        if (!session.start() || session.launchUntilListening() < 0) {
            state.SkipWithError("velka did not start");
            return;
        }
        // Let the start-up tasks (Setup window, login item, model refresh) finish first.
        QThread::sleep(3);
        state.counters["rss_MB"] = double(session.statusField("VmRSS:")) / 1024.0;
        const double cpuBefore = session.cpuSeconds();
        const qint64 switchesBefore = session.contextSwitches();
        QThread::sleep(idleSeconds);
        state.counters["idle_cpu_ms"] = (session.cpuSeconds() - cpuBefore) * 1000.0;
        state.counters["idle_main_thread_wakes"] = double(session.contextSwitches() - switchesBefore);
        state.counters["rss_after_idle_MB"] = double(session.statusField("VmRSS:")) / 1024.0;
    }
}
BENCHMARK(BM_IdleAfterStart)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
