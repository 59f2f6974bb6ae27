#pragma once

// Everything the Inbox item detail shows and does. The screen hands it the item, the item's audio
// files and its player; playing, copying, archiving, retrying, revealing and deleting go back to
// the screen through the callbacks.

#include "core/InboxItem.h"
#include "ui/components/PlaybackStrip.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velka {
class RecordingPlayer;
}

namespace velka::ui {

class PostTransformPort;

class InboxDetailPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Inbox screen")
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
    Q_PROPERTY(QString headerDate READ headerDate NOTIFY changed)
    Q_PROPERTY(QString sourceAppName READ sourceAppName NOTIFY changed)
    Q_PROPERTY(bool hasSourceApp READ hasSourceApp NOTIFY changed)
    Q_PROPERTY(QString recordingsText READ recordingsText NOTIFY changed)
    Q_PROPERTY(bool isArchived READ isArchived NOTIFY changed)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY changed)
    Q_PROPERTY(bool showsStackCaption READ showsStackCaption NOTIFY changed)
    Q_PROPERTY(QString playTitle READ playTitle NOTIFY playbackChanged)
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY playbackChanged)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY playbackChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY playbackChanged)
    Q_PROPERTY(QString currentTimeText READ currentTimeText NOTIFY playbackChanged)
    Q_PROPERTY(QString durationTimeText READ durationTimeText NOTIFY playbackChanged)
    Q_PROPERTY(QString statusIndicator READ statusIndicator NOTIFY changed)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(bool bodyIsTranscript READ bodyIsTranscript NOTIFY changed)
    Q_PROPERTY(bool showsCopy READ showsCopy NOTIFY changed)
    Q_PROPERTY(bool showsTransformMenu READ showsCopy NOTIFY changed)
    Q_PROPERTY(bool transformMenuEnabled READ transformMenuEnabled NOTIFY changed)
    Q_PROPERTY(QString transformMenuTitle READ transformMenuTitle NOTIFY changed)
    Q_PROPERTY(bool hasStatusLine READ hasStatusLine NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool statusLineIsError READ statusLineIsError NOTIFY changed)
    Q_PROPERTY(QVariantList transformEntries READ transformEntries CONSTANT)
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY changed)
    Q_PROPERTY(QString archiveTitle READ archiveTitle NOTIFY changed)
    Q_PROPERTY(bool archiveEnabled READ archiveEnabled NOTIFY changed)
    Q_PROPERTY(QString statusValue READ statusValue NOTIFY changed)
    Q_PROPERTY(bool statusValueIsError READ statusValueIsError NOTIFY changed)
    Q_PROPERTY(QString filesText READ filesText NOTIFY changed)
public:
    InboxDetailPresenter(PostTransformPort& transforms, RecordingPlayer& player, QObject* parent = nullptr);

    void setItem(const std::optional<InboxItem>& item, const QList<QUrl>& audioURLs);
    const std::optional<InboxItem>& item() const { return m_item; }

    std::function<void()> onPlayPause;
    std::function<void()> onCopy;
    std::function<void()> onArchiveToggle;
    std::function<void()> onRetry;
    std::function<void()> onReveal;
    std::function<void()> onDelete;

    bool hasItem() const { return m_item.has_value(); }
    QString headerDate() const;
    QString sourceAppName() const;
    bool hasSourceApp() const;
    QString recordingsText() const;
    bool isArchived() const;
    bool hasAudio() const { return !m_audio.isEmpty(); }
    bool showsStackCaption() const;
    QString playTitle() const;
    QString playSymbol() const;
    double sliderMaximum() const;
    double sliderValue() const;
    QString currentTimeText() const;
    QString durationTimeText() const;
    QString statusIndicator() const;
    QString statusKind() const;
    QString bodyText() const;
    bool bodyIsTranscript() const;
    bool showsCopy() const;
    bool transformMenuEnabled() const;
    QString transformMenuTitle() const;
    bool hasStatusLine() const;
    QString statusLine() const;
    bool statusLineIsError() const;
    QVariantList transformEntries() const;
    bool showsRetry() const;
    QString archiveTitle() const;
    bool archiveEnabled() const;
    QString statusValue() const;
    bool statusValueIsError() const;
    QString filesText() const;

    Q_INVOKABLE void playPause();
    Q_INVOKABLE bool handleSpace(bool textInputHasFocus);
    Q_INVOKABLE void beginScrub();
    Q_INVOKABLE void scrub(double seconds);
    Q_INVOKABLE void endScrub();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void transform(int index);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleArchive();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void requestDelete();

signals:
    void changed();
    void playbackChanged();

private:
    static void run(const std::function<void()>& action)
    {
        if (action) {
            action();
        }
    }

    PostTransformPort& m_transforms;
    RecordingPlayer& m_player;
    std::optional<InboxItem> m_item;
    QList<QUrl> m_audio;
    PlaybackStrip m_playback;
};

} // namespace velka::ui
