#pragma once

// A stand-in for the desktop's XDG portal offering GlobalShortcuts, on a bus of the test's
// choosing (a private session bus). It owns org.freedesktop.portal.Desktop on a connection of its
// own, answers the calls as the portal does (a Request handle in the reply, the outcome in the
// Request's Response signal a moment later), keeps what it was asked to bind, and emits
// Activated, Deactivated and a session's Closed when the test says so. It runs on a thread of its
// own, so a client that waits on the test's thread still gets its answers.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QThread;

namespace velka::test {

class FakePortalService;

class FakeGlobalShortcutsPortal {
public:
    struct Options {
        uint version = 2;
        bool refuseSession = false; // CreateSession answers with response 2
        bool refuseBind = false;    // BindShortcuts answers with response 1 (the user declined)
        bool assignTriggers = true; // a preferred trigger becomes the bound trigger
    };
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;
        QString trigger;
    };

    explicit FakeGlobalShortcutsPortal(QString busAddress);
    FakeGlobalShortcutsPortal(QString busAddress, Options options);
    ~FakeGlobalShortcutsPortal();

    // Takes the portal's name on the bus; false when it could not.
    bool start();
    void setOptions(const Options& options);

    // The shortcuts of the latest bind, in the order asked for.
    QList<Shortcut> boundShortcuts() const;
    int sessionsCreated() const;
    int bindCalls() const;
    int configureCalls() const;
    // Sessions not closed by either side.
    QStringList openSessions() const;
    // Every call that reached the portal, as "Interface.Member" (registrations included).
    QStringList calls() const;

    // Signals for the newest open session.
    bool activate(const QString& id);
    bool deactivate(const QString& id);
    // The desktop ends the newest open session (Closed is emitted).
    bool closeSession();

private:
    std::unique_ptr<QThread> m_thread;
    FakePortalService* m_service = nullptr; // lives on m_thread
};

// A D-Bus daemon of the test's own: a session bus with a private address, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    // Empty when dbus-daemon is missing or died before it was up; `error()` says which.
    QString address() const { return m_address; }
    QString error() const { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_address;
    QString m_error;
};

} // namespace velka::test
