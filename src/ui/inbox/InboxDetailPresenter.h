#pragma once

// Everything the Inbox item detail shows and does. The screen hands it the item, the item's audio
// files and its player; playing, copying, archiving, retrying, revealing and deleting go back to
// the screen through the callbacks.

#include "core/InboxItem.h"
#include "ui/components/DetailPresenterBase.h"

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

// The base is named in full: the QML type information finds it by that name.
class InboxDetailPresenter : public velka::ui::DetailPresenterBase {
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
    Q_PROPERTY(QString statusIndicator READ statusIndicator NOTIFY changed)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
    Q_PROPERTY(bool bodyIsTranscript READ bodyIsTranscript NOTIFY changed)
    Q_PROPERTY(bool showsCopy READ showsCopy NOTIFY changed)
    Q_PROPERTY(bool showsTransformMenu READ showsCopy NOTIFY changed)
    Q_PROPERTY(bool transformMenuEnabled READ transformMenuEnabled NOTIFY changed)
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
    QString statusIndicator() const;
    QString statusKind() const;
    QString bodyText() const;
    bool bodyIsTranscript() const;
    bool showsCopy() const;
    bool transformMenuEnabled() const;
    bool showsRetry() const;
    QString archiveTitle() const;
    bool archiveEnabled() const;
    QString statusValue() const;
    bool statusValueIsError() const;
    QString filesText() const;

    Q_INVOKABLE void playPause();
    Q_INVOKABLE bool handleSpace(bool textInputHasFocus);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void transform(int index);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleArchive();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void requestDelete();

protected:
    std::optional<PostTransformTarget> transformTarget() const override;

private:
    static void run(const std::function<void()>& action)
    {
        if (action) {
            action();
        }
    }

    std::optional<InboxItem> m_item;
    QList<QUrl> m_audio;
};

} // namespace velka::ui
