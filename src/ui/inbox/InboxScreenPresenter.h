#pragma once

// The main window's compact Inbox screen: the filtered, searchable list of Inbox items or the
// detail of one, the player that follows the selection, and the item actions (play, copy,
// archive, retry, reveal, delete with confirmation).

#include "audio/RecordingPlayer.h"
#include "ui/inbox/InboxDetailPresenter.h"
#include "ui/inbox/InboxListModel.h"
#include "ui/inbox/InboxPort.h"

#include <QHash>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka {
class TextClipboard;
}

namespace velka::ui {

class FileRevealer;
class PostTransformPort;

enum class InboxFilter { active, archived, all };
QString inboxFilterTitle(InboxFilter filter); // "Active", "Archived", "All"
QList<InboxItem> filterInboxItems(const QList<InboxItem>& items, InboxFilter filter);

class InboxScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application with its ports")
    Q_PROPERTY(QString title READ title NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelectedItem READ hasSelectedItem NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedItemId READ selectedItemId NOTIFY selectionChanged)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY selectionChanged)
    Q_PROPERTY(QString headerHelp READ headerHelp NOTIFY selectionChanged)
    Q_PROPERTY(QStringList filterTitles READ filterTitles CONSTANT)
    Q_PROPERTY(int filterIndex READ filterIndex WRITE setFilterIndex NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(velka::ui::InboxListModel* items READ itemModel CONSTANT)
    Q_PROPERTY(velka::ui::InboxDetailPresenter* detail READ detail CONSTANT)
    Q_PROPERTY(bool showsList READ showsList NOTIFY listStateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY listStateChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY listStateChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY listStateChanged)
    Q_PROPERTY(bool hasDeletionCandidate READ hasDeletionCandidate NOTIFY deletionCandidateChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle CONSTANT)
    Q_PROPERTY(QString deletionMessage READ deletionMessage CONSTANT)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
public:
    InboxScreenPresenter(InboxPort& inbox, PostTransformPort& transforms, TextClipboard& clipboard,
                         FileRevealer& revealer, AudioPlaybackBackendFactory playback, Clock& clock = Clock::system(),
                         QObject* parent = nullptr);

    QString title() const;
    bool hasSelectedItem() const { return selectedItem() != nullptr; }
    QString selectedItemId() const { return m_selection.value_or(QString()); }
    const std::optional<QString>& selection() const { return m_selection; }
    const InboxItem* selectedItem() const;
    QString headerSymbol() const;
    QString headerHelp() const;
    QStringList filterTitles() const;
    int filterIndex() const { return static_cast<int>(m_filter); }
    void setFilterIndex(int index);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    InboxListModel* itemModel() const { return m_model; }
    InboxDetailPresenter* detail() const { return m_detail; }
    RecordingPlayer& player() { return m_player; }
    bool showsList() const { return m_model->rowCount() > 0; }
    QString emptyTitle() const;
    QString emptyDescription() const;
    QString emptySymbol() const;
    bool hasDeletionCandidate() const { return m_deletionCandidate.has_value(); }
    QString deletionTitle() const { return QStringLiteral("Delete Item?"); }
    QString deletionMessage() const { return QStringLiteral("This will permanently delete the recording and transcript."); }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    QStringList filteredIds() const { return m_model->ids(); }

    // Each time the window shows the screen: the view state starts over (the selection belongs
    // to the main window and stays), the Inbox is read when empty, the selection is repaired.
    Q_INVOKABLE void appear();
    // The screen was left: its view state goes, and with it the audio it played and its rows;
    // until it appears again it lists nothing.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void select(const QString& itemId);
    Q_INVOKABLE void back();
    // The header button: Refresh in the list, Show in File Manager on an item.
    Q_INVOKABLE void headerAction();
    Q_INVOKABLE QVariantList rowMenu(const QString& itemId);
    Q_INVOKABLE QVariantList swipeActions(const QString& itemId) const;
    Q_INVOKABLE void rowAction(const QString& itemId, const QString& action);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void dismissError();

    bool isPlaying(const InboxItem& item);
    void togglePlayPause(const InboxItem& item);
    void toggleArchive(const InboxItem& item);
    void copyTranscript(const InboxItem& item);
    void retry(const InboxItem& item);
    void reveal(const InboxItem& item);

signals:
    void selectionChanged();
    void filterChanged();
    void searchTextChanged();
    void listStateChanged();
    void deletionCandidateChanged();
    void errorChanged();
    void closeRequested();

private:
    void resetViewState();
    const InboxItem* findItem(const QString& id) const;
    QList<QUrl> audioOf(const InboxItem& item);
    void itemsChanged();
    void refreshList(bool runRepair);
    void repairSelection();
    void setSelection(std::optional<QString> id);
    void followSelectionWithPlayer();
    void updateDetail();
    void updatePlayingMark();
    void setError(const QString& message);

    InboxPort& m_inbox;
    TextClipboard& m_clipboard;
    FileRevealer& m_revealer;
    RecordingPlayer m_player;
    InboxListModel* m_model;
    InboxDetailPresenter* m_detail;
    // Audio files per item, read again when the item changes or is selected.
    QHash<QString, std::pair<InboxItem, QList<QUrl>>> m_audio;
    QString m_loadedItemId;

    std::optional<QString> m_selection;
    QString m_searchText;
    InboxFilter m_filter = InboxFilter::active;
    // Between appear() and disappear().
    bool m_shown = false;
    std::optional<InboxItem> m_deletionCandidate;
    std::optional<QString> m_errorMessage;
};

} // namespace velka::ui
