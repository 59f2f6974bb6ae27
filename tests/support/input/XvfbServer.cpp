#include "support/input/XvfbServer.h"

#include "support/HelperProcess.h"

#include <QStandardPaths>

#include <iostream>

namespace velka::test {

XvfbServer::~XvfbServer()
{
    stop();
}

void XvfbServer::stop()
{
    if (m_process) {
        stopHelper(*m_process);
    }
}

bool XvfbServer::start()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // -displayfd lets the server pick a free display itself and tell us its number, so tests
    // running in parallel never race for one. -noreset: by default the server resets itself each
    // time its last client leaves (a probe connection, a listener being replaced), and a client
    // connecting during that reset is refused; on a loaded machine the reset (it compiles the
    // keymap again) is slow enough for a test's next connection to land in it.
    // Its standard error goes to a file: a pipe nobody reads while the test blocks on an X call
    // could fill up and stall the server.
    const QString log = m_logDir.filePath(QStringLiteral("Xvfb.log"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(log);
    startHelper(*m_process, xvfb,
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-noreset")});
    QByteArray output;
    m_error = waitWhileRunning({*m_process, QStringLiteral("Xvfb"), log}, QStringLiteral("to report its display"), [&] {
        output += m_process->readAllStandardOutput();
        return output.contains('\n');
    });
    if (!m_error.isEmpty()) {
        return false;
    }
    bool ok = false;
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb reported no display number but \"%1\"").arg(QString::fromLocal8Bit(output.trimmed()));
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

bool XvfbServer::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    startHelper(process, program, arguments);
    const QString failure = waitForExit({process, program});
    if (!failure.isEmpty()) {
        std::cerr << failure.toStdString() << std::endl;
    }
    return failure.isEmpty();
}

} // namespace velka::test
