#pragma once

// Everything the History window and the compact History and Inbox screens talk to, made over
// one application model: hand the references to the presenters. Main thread only; the ports
// must not outlive the model.
//
//     ui::AppScreenPorts ports(model);
//     HistoryScreenPresenter history(Layout::window, ports.history(), ports.availability(),
//                                    ports.transforms(), ports.clipboard(), ports.revealer(), ...);

#include "text/TextClipboard.h"
#include "ui/components/FileRevealer.h"
#include "ui/history/AppHistoryPorts.h"
#include "ui/inbox/AppInboxPort.h"

namespace velka::ui {

class AppScreenPorts {
public:
    explicit AppScreenPorts(AppModel& model);
    AppScreenPorts(const AppScreenPorts&) = delete;
    AppScreenPorts& operator=(const AppScreenPorts&) = delete;

    HistoryPort& history() { return m_history; }
    InboxPort& inbox() { return m_inbox; }
    ModelAvailabilityPort& availability() { return m_availability; }
    PostTransformPort& transforms() { return m_transforms; }
    // The desktop clipboard and file manager.
    TextClipboard& clipboard() { return m_clipboard; }
    FileRevealer& revealer() { return m_revealer; }

private:
    AppHistoryPort m_history;
    AppInboxPort m_inbox;
    AppModelAvailability m_availability;
    AppPostTransformPort m_transforms;
    SystemTextClipboard m_clipboard;
    DesktopFileRevealer m_revealer;
};

} // namespace velka::ui
