#pragma once

// The History window and the main window's compact History screen: the searchable recordings
// list, the selection and the player that follows it, deletion with confirmation and undo,
// reveal, import by file picker and drop, and the banners and toast. The two screens share all
// of it and differ where `Layout` says.

#include "audio/RecordingPlayer.h"
#include "ui/components/BannerContent.h"
#include "ui/history/HistoryPort.h"
#include "ui/history/RecordingDetailPresenter.h"
#include "ui/history/RecordingListModel.h"
#include "ui/history/RecordingRowPresentation.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velka {
class TextClipboard;
}

namespace velka::ui {

class FileRevealer;
class PostTransformPort;

class HistoryScreenPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application with its ports")
    Q_PROPERTY(bool compact READ compact CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY selectionChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedRecordingId READ selectedRecordingId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelectedRecording READ hasSelectedRecording NOTIFY selectionChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(velka::ui::RecordingListModel* recordings READ recordingModel CONSTANT)
    Q_PROPERTY(velka::ui::RecordingDetailPresenter* detail READ detail CONSTANT)
    Q_PROPERTY(velka::ui::HistoryScreenPresenter::ListState listState READ listState NOTIFY listStateChanged)
    Q_PROPERTY(QString listStateTitle READ listStateTitle NOTIFY listStateChanged)
    Q_PROPERTY(QString listStateDescription READ listStateDescription NOTIFY listStateChanged)
    Q_PROPERTY(QString listStateSymbol READ listStateSymbol NOTIFY listStateChanged)
    Q_PROPERTY(bool hasImportBanner READ hasImportBanner NOTIFY bannersChanged)
    Q_PROPERTY(velka::ui::BannerContent importBanner READ importBannerContent NOTIFY bannersChanged)
    Q_PROPERTY(bool hasTranscriptionBanner READ hasTranscriptionBanner NOTIFY bannersChanged)
    Q_PROPERTY(velka::ui::BannerContent transcriptionBanner READ transcriptionBannerContent NOTIFY bannersChanged)
    Q_PROPERTY(bool showsAnyBanner READ showsAnyBanner NOTIFY bannersChanged)
    Q_PROPERTY(bool showsToast READ showsToast NOTIFY toastChanged)
    Q_PROPERTY(QString toastTitle READ toastTitle CONSTANT)
    Q_PROPERTY(QString toastSubtitle READ toastSubtitle NOTIFY toastChanged)
    Q_PROPERTY(bool hasDeletionCandidate READ hasDeletionCandidate NOTIFY deletionCandidateChanged)
    Q_PROPERTY(QString deletionTitle READ deletionTitle CONSTANT)
    Q_PROPERTY(QString deletionMessage READ deletionMessage NOTIFY deletionCandidateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(bool isShowingImporter READ isShowingImporter NOTIFY importerChanged)
    Q_PROPERTY(bool isShowingImportFailures READ isShowingImportFailures NOTIFY importFailuresShownChanged)
    Q_PROPERTY(QStringList importFailures READ importFailures NOTIFY bannersChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted NOTIFY dropTargetedChanged)
public:
    enum class Layout { window, compact };
    enum ListState { Loading, LoadError, List, NoMatches, Empty };
    Q_ENUM(ListState)

    HistoryScreenPresenter(Layout layout, HistoryPort& history, ModelAvailabilityPort& availability,
                           PostTransformPort& transforms, TextClipboard& clipboard, FileRevealer& revealer,
                           AudioPlaybackBackendFactory playback, Clock& clock = Clock::system(),
                           QObject* parent = nullptr);
    ~HistoryScreenPresenter() override;

    bool compact() const { return m_layout == Layout::compact; }
    QString title() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedRecordingId() const { return m_selection.value_or(QString()); }
    const std::optional<QString>& selection() const { return m_selection; }
    bool hasSelectedRecording() const { return selectedRecording() != nullptr; }
    int selectedRow() const;
    const Recording* selectedRecording() const;
    RecordingListModel* recordingModel() const { return m_model; }
    RecordingDetailPresenter* detail() const { return m_detail; }
    RecordingPlayer& player() { return m_player; }
    QStringList filteredRecordingIDs() const { return m_model->ids(); }

    ListState listState() const;
    QString listStateTitle() const;
    QString listStateDescription() const;
    QString listStateSymbol() const;
    bool hasImportBanner() const { return m_importBanner.has_value(); }
    BannerContent importBannerContent() const { return m_importBanner.value_or(BannerContent{}); }
    bool hasTranscriptionBanner() const { return m_transcriptionBanner.has_value(); }
    BannerContent transcriptionBannerContent() const { return m_transcriptionBanner.value_or(BannerContent{}); }
    bool showsAnyBanner() const { return hasImportBanner() || hasTranscriptionBanner(); }
    bool showsToast() const;
    QString toastTitle() const { return QStringLiteral("Recording deleted"); }
    QString toastSubtitle() const;
    bool hasDeletionCandidate() const { return m_deletionCandidate.has_value(); }
    QString deletionTitle() const { return QStringLiteral("Delete Recording?"); }
    QString deletionMessage() const { return m_deletionCandidate ? m_deletionCandidate->filename : QString(); }
    const std::optional<Recording>& deletionCandidate() const { return m_deletionCandidate; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool isShowingImporter() const { return m_showingImporter; }
    bool isShowingImportFailures() const { return m_showingFailures; }
    QStringList importFailures() const { return m_history.importFailures(); }
    bool isDropTargeted() const { return m_dropTargeted; }
    const std::optional<QString>& selectionBeforeDeletion() const { return m_selectionBeforeDeletion; }

    // Each time the screen is shown. The compact screen starts its view state over (the
    // selection belongs to the main window and stays) and lists the recordings afresh.
    Q_INVOKABLE void appear();
    // The compact screen was left: its view state goes, and with it the audio it played and its
    // rows; until it appears again it lists nothing.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void select(const QString& recordingId);
    // The compact header's back button: from a recording to the list, from the list to the Now
    // screen (closeRequested).
    Q_INVOKABLE void back();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void requestDelete(const QString& recordingId);
    Q_INVOKABLE void requestDeleteSelected();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void undoDeletion();
    Q_INVOKABLE void reveal(const QString& recordingId);
    Q_INVOKABLE void revealSelected();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openImporter();
    Q_INVOKABLE void importerAccepted(const QList<QUrl>& files);
    Q_INVOKABLE void importerCancelled();
    Q_INVOKABLE void importerFailed(const QString& description);
    Q_INVOKABLE void setDropTargeted(bool targeted);
    // Dropped entries: local files are imported, others are skipped.
    Q_INVOKABLE void drop(const QList<QUrl>& urls);
    Q_INVOKABLE void importBannerPrimary();
    Q_INVOKABLE void importBannerSecondary();
    Q_INVOKABLE void transcriptionBannerPrimary();
    Q_INVOKABLE void transcriptionBannerSecondary();
    Q_INVOKABLE void closeImportFailures();
    Q_INVOKABLE void copyImportFailures();
    // The row's context menu: a list of {action, label, enabled, destructive} entries.
    Q_INVOKABLE QVariantList rowMenu(const QString& recordingId) const;
    Q_INVOKABLE void rowMenuAction(const QString& recordingId, const QString& action);
    // Fills the row's Transcribe-with submenu afresh and returns it.
    Q_INVOKABLE velka::ui::TranscribeWithMenuModel* rowTranscribeWithMenu(const QString& recordingId);
    Q_INVOKABLE bool handleSpace(bool textInputHasFocus) { return m_detail->handleSpace(textInputHasFocus); }

    // The recording whose audio is loaded and playing, if it is listed.
    bool isNowPlaying(const Recording& recording) const;
    bool isTranscribingHistory(const Recording& recording) const;

signals:
    void selectionChanged();
    void searchTextChanged();
    void listStateChanged();
    void bannersChanged();
    void toastChanged();
    void deletionCandidateChanged();
    void errorChanged();
    void importerChanged();
    void importFailuresShownChanged();
    void dropTargetedChanged();
    void closeRequested();

private:
    void resetCompactViewState();
    const Recording* findRecording(const QString& id) const;
    void recordingsChanged();
    void refreshList(bool runRepair);
    void repairSelection();
    void setSelection(std::optional<QString> id);
    void followSelectionWithPlayer();
    void updateDetail();
    void updateMarks();
    void pendingDeletionChanged();
    void deleteRecording(const Recording& recording);
    void setError(const QString& message);
    void refreshBanners();
    // The folded search texts of a recording, folded again when its texts changed.
    const FoldedRecordingTexts& foldedTexts(const Recording& recording);
    void foldSlice();

    struct FoldedSearchTexts {
        // What was folded, to notice a changed recording.
        QString filename;
        QString text;
        QString cleanedText;
        QString rawText;
        FoldedRecordingTexts folded;
    };

    Layout m_layout;
    HistoryPort& m_history;
    PostTransformPort& m_transforms;
    TextClipboard& m_clipboard;
    FileRevealer& m_revealer;
    RecordingPlayer m_player;
    RecordingListModel* m_model;
    RecordingDetailPresenter* m_detail;
    QLocale m_locale;
    QHash<QString, FoldedSearchTexts> m_folded;
    QTimer m_foldTimer;
    qsizetype m_foldCursor = 0;
    // The window is shown for its whole life; the compact screen between appear() and disappear().
    bool m_shown = m_layout == Layout::window;

    QString m_searchText;
    std::optional<QString> m_selection;
    std::optional<Recording> m_deletionCandidate;
    std::optional<QString> m_selectionBeforeDeletion;
    std::optional<QUuid> m_pendingDeletionId;
    std::optional<QString> m_errorMessage;
    bool m_showingImporter = false;
    bool m_showingFailures = false;
    bool m_dropTargeted = false;
    std::optional<BannerContent> m_importBanner;
    std::optional<BannerContent> m_transcriptionBanner;
};

} // namespace velka::ui
