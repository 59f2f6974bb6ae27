#pragma once

// Helper processes of a test (an X server, a session bus, a keyring, a text field, a script):
// starting them so they end with the test, waiting for them, and saying what became of one that
// died.
//
// A wait on a helper has no time limit of its own. On a loaded machine a helper can take much
// longer than usual to come up or to do its work, and any fixed limit short enough to matter
// would fail there. So a wait lasts as long as the helper runs, ends at once with a clear message
// when it dies, and is bounded only by ctest's per-test timeout; while it lasts, a line on the
// standard error every 20 s says what is awaited, so a test ended by that timeout shows where.
//
//   startHelper(bus, dbusDaemon, arguments);
//   const QString failure = waitWhileRunning({bus, "dbus-daemon"}, "to print its address",
//                                            [&] { return bus.canReadLine(); });
//   ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace velka::test {

// A helper process as failure messages name it.
struct Helper {
    QProcess& process;
    QString name;
    // The file its standard error goes to; empty when it is the process's own error channel.
    QString errorLog = {};
};

// Starts `program` so that it ends with the test process: ctest kills a test that runs past its
// timeout, and an X server or a bus would otherwise live on after it. The channels and the
// environment are set on `process` beforehand, as for QProcess::start.
void startHelper(QProcess& process, const QString& program, const QStringList& arguments);

// Runs the event loop until `ready` holds, for as long as the helper is starting or running.
// Returns an empty string when `ready` came to hold, otherwise why it never will: the helper did
// not start, or it ended (see describeEnd). `awaited` completes "waiting for <name> ...".
QString waitWhileRunning(const Helper& helper, const QString& awaited, const std::function<bool()>& ready);

// Runs the event loop until the helper ends by itself (a script or tool doing its work). Returns
// an empty string when it ended with exit code 0, otherwise how it ended.
QString waitForExit(const Helper& helper, const QString& awaited = QStringLiteral("to finish"));

// What became of a helper that is no longer running: "<name> did not start: <reason>",
// "<name> exited with code 3" or "<name> was killed by signal 11 (Segmentation fault)",
// then " while <during>" when given, and the end of its standard error.
QString describeEnd(const Helper& helper, const QString& during = {});

// Ends a helper the test is done with: SIGTERM, then SIGKILL once `grace` has passed.
void stopHelper(QProcess& process, std::chrono::milliseconds grace = std::chrono::seconds(5));

} // namespace velka::test
