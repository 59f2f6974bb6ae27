#pragma once

// The real services of the application, created in the model's order. The platform object owns
// what the services share (the network access, the request session, the text insertion
// platform) and must outlive the model.

#include "app/AppServices.h"

#include <memory>

class QNetworkAccessManager;

namespace velka {

class CloudSession;
namespace linux_input {
class LinuxTextInsertionPlatform;
}

class LinuxAppPlatform {
public:
    // Needs the QGuiApplication (clipboard, accessibility bus).
    LinuxAppPlatform();
    ~LinuxAppPlatform();

    QNetworkAccessManager& network() { return *m_network; }
    CloudSession& session() { return *m_session; }
    linux_input::LinuxTextInsertionPlatform& textInsertion() { return *m_textInsertion; }

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<CloudSession> m_session;
    std::unique_ptr<linux_input::LinuxTextInsertionPlatform> m_textInsertion;
};

// Every service of the model over the Linux platform, with stand-ins where a part is not wired
// in yet (recording panel, switcher panel, Setup and Settings windows, History and Inbox loads).
AppServices makeLinuxAppServices(LinuxAppPlatform& platform, bool launchedAtLogin);

} // namespace velka
