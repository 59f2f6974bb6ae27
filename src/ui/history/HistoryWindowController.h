#pragma once

// The History window: opened from the tray menu, the desktop entry's action and a later launch
// with "--history". One window at a time; showing it again raises it. Closing it ends its
// presenter (and stops playback); the next show starts fresh over the same ports.

#include "audio/RecordingPlayer.h"
#include "core/runtime/Clock.h"
#include "ui/components/QmlWindowHost.h"

#include <QObject>

namespace velka {
class TextClipboard;
}

namespace velka::ui {

class FileRevealer;
class HistoryPort;
class ModelAvailabilityPort;
class PostTransformPort;

class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    // The ports must outlive this object. An empty `playback` plays through the system.
    HistoryWindowController(HistoryPort& history, ModelAvailabilityPort& availability, PostTransformPort& transforms,
                            TextClipboard& clipboard, FileRevealer& revealer,
                            AudioPlaybackBackendFactory playback = {}, Clock& clock = Clock::system(),
                            QObject* parent = nullptr);
    ~HistoryWindowController() override;

    void show();
    QmlWindowHost& host() { return m_host; }

private:
    QmlWindowHost m_host;
};

} // namespace velka::ui
