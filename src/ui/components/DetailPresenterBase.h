#pragma once

// What the recording and Inbox detail panes share: the playback strip over the shared player
// (button, slider, times, dragging) and the after-the-fact transform menu with its status line,
// for whatever target the pane shows.

#include "ui/components/PlaybackStrip.h"
#include "ui/components/PostTransformPort.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka {
class RecordingPlayer;
}

namespace velka::ui {

class DetailPresenterBase : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString playTitle READ playTitle NOTIFY playbackChanged)
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY playbackChanged)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY playbackChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY playbackChanged)
    Q_PROPERTY(QString currentTimeText READ currentTimeText NOTIFY playbackChanged)
    Q_PROPERTY(QString durationTimeText READ durationTimeText NOTIFY playbackChanged)
    Q_PROPERTY(QString transformMenuTitle READ transformMenuTitle NOTIFY changed)
    Q_PROPERTY(bool hasStatusLine READ hasStatusLine NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
    Q_PROPERTY(QVariantList transformEntries READ transformEntries CONSTANT)
public:
    DetailPresenterBase(PostTransformPort& transforms, RecordingPlayer& player, QObject* parent = nullptr);

    QString playTitle() const { return m_playback.playTitle(); }
    QString playSymbol() const { return m_playback.playSymbol(); }
    double sliderMaximum() const { return m_playback.sliderMaximum(); }
    double sliderValue() const { return m_playback.sliderValue(); }
    QString currentTimeText() const { return m_playback.currentTimeText(); }
    QString durationTimeText() const { return m_playback.durationTimeText(); }
    bool isScrubbing() const { return m_playback.isScrubbing(); }
    double scrubTime() const { return m_playback.scrubTime(); }

    QString transformMenuTitle() const { return transformPresentation().menuTitle; }
    bool hasStatusLine() const { return transformPresentation().hasStatusLine; }
    QString statusLine() const { return transformPresentation().statusLine; }
    bool statusIsError() const { return transformPresentation().statusIsError; }
    QVariantList transformEntries() const { return transformMenuEntriesForQml(); }

    Q_INVOKABLE void beginScrub();
    Q_INVOKABLE void scrub(double seconds);
    Q_INVOKABLE void endScrub();

signals:
    void changed();
    void playbackChanged();

protected:
    // The transform target of what the pane shows; none while it shows nothing.
    virtual std::optional<PostTransformTarget> transformTarget() const = 0;
    // Idle while nothing is shown.
    PostTransformState transformState() const;
    PostTransformPresentation transformPresentation() const { return presentPostTransform(transformState()); }
    // Another item is shown: the slider starts again from the player's position.
    void restartPlayback() { m_playback.restartFromPlayer(); }

    PostTransformPort& m_transforms;
    RecordingPlayer& m_player;

private:
    PlaybackStrip m_playback;
};

} // namespace velka::ui
