#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velka::test {

// A private X server for integration tests: Xvfb on a free display number it picks itself.
// `start()` returns false with `error()` filled when Xvfb is missing or dies before it is up; it
// waits for the server however long it takes to come up (see HelperProcess.h).
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool start();
    // Ends the server (as when an X server goes away under its clients).
    void stop();
    QString display() const { return m_display; }
    QString error() const { return m_error; }

    // Runs a program against this display until it ends; false when it could not run or failed.
    bool run(const QString& program, const QStringList& arguments) const;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_logDir;
    QString m_display;
    QString m_error;
};

} // namespace velka::test
