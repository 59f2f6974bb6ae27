#include "ui/history/HistoryScreenPresenter.h"

#include "core/runtime/Error.h"
#include "text/TextClipboard.h"
#include "ui/components/FileRevealer.h"
#include "ui/components/PostTransformPort.h"
#include "ui/history/HistoryBanners.h"

#include <QVariantMap>

namespace velka::ui {

namespace {

QString failureText(const QString& sentence, const std::exception_ptr& error)
{
    return sentence + QStringLiteral("\n\n") + velka::errorMessage(error);
}

QVariantMap menuEntry(const QString& action, const QString& label, bool enabled, bool destructive = false)
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("label"), label},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("destructive"), destructive}};
}

} // namespace

HistoryScreenPresenter::HistoryScreenPresenter(Layout layout, HistoryPort& history, ModelAvailabilityPort& availability,
                                               PostTransformPort& transforms, TextClipboard& clipboard,
                                               FileRevealer& revealer, AudioPlaybackBackendFactory playback,
                                               Clock& clock, QObject* parent)
    : QObject(parent)
    , m_layout(layout)
    , m_history(history)
    , m_transforms(transforms)
    , m_clipboard(clipboard)
    , m_revealer(revealer)
    , m_player(std::move(playback), clock)
    , m_model(new RecordingListModel(this))
    , m_detail(new RecordingDetailPresenter(history, availability, transforms, clipboard, m_player, this))
{
    m_detail->onReveal = [this] { revealSelected(); };
    m_detail->onDelete = [this] { requestDeleteSelected(); };

    connect(&m_history, &HistoryPort::recordingsChanged, this, &HistoryScreenPresenter::recordingsChanged);
    connect(&m_history, &HistoryPort::loadStateChanged, this, &HistoryScreenPresenter::listStateChanged);
    connect(&m_history, &HistoryPort::importStateChanged, this, &HistoryScreenPresenter::refreshBanners);
    connect(&m_history, &HistoryPort::historyTranscriptionStateChanged, this, [this] {
        refreshBanners();
        updateMarks();
    });
    connect(&m_history, &HistoryPort::pendingHistoryDeletionChanged, this,
            &HistoryScreenPresenter::pendingDeletionChanged);
    connect(&m_player, &RecordingPlayer::urlChanged, this, &HistoryScreenPresenter::updateMarks);
    connect(&m_player, &RecordingPlayer::isPlayingChanged, this, &HistoryScreenPresenter::updateMarks);

    if (const auto pending = m_history.pendingHistoryDeletion()) {
        m_pendingDeletionId = pending->id;
    }
    // The search texts are folded a slice at a time while the event loop is idle, so neither
    // opening the screen nor the first keystroke pays for the whole list at once.
    m_foldTimer.setInterval(0);
    connect(&m_foldTimer, &QTimer::timeout, this, &HistoryScreenPresenter::foldSlice);
    refreshBanners();
    if (m_shown) {
        refreshList(false);
        m_foldTimer.start();
    }
}

HistoryScreenPresenter::~HistoryScreenPresenter() = default;

QString HistoryScreenPresenter::title() const
{
    return compact() && hasSelectedRecording() ? QStringLiteral("Recording") : QStringLiteral("History");
}

const Recording* HistoryScreenPresenter::findRecording(const QString& id) const
{
    for (const Recording& recording : m_history.recordings()) {
        if (recording.id == id) {
            return &recording;
        }
    }
    return nullptr;
}

const Recording* HistoryScreenPresenter::selectedRecording() const
{
    return m_selection ? findRecording(*m_selection) : nullptr;
}

int HistoryScreenPresenter::selectedRow() const
{
    return m_selection ? m_model->rowOf(*m_selection) : -1;
}

void HistoryScreenPresenter::setSearchText(const QString& text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
    refreshList(true);
}

namespace {

// Equal texts, at the price of a pointer comparison when both share one buffer.
bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

QString transcriptText(const Recording& recording) { return recording.transcript ? recording.transcript->text : QString(); }
QString cleanedText(const Recording& recording)
{
    return recording.transcript ? recording.transcript->cleanedText.value_or(QString()) : QString();
}
QString rawText(const Recording& recording)
{
    return recording.transcript ? recording.transcript->rawText.value_or(QString()) : QString();
}

} // namespace

const FoldedRecordingTexts& HistoryScreenPresenter::foldedTexts(const Recording& recording)
{
    auto it = m_folded.find(recording.id);
    if (it != m_folded.end() && sameText(it->filename, recording.filename)
        && sameText(it->text, transcriptText(recording)) && sameText(it->cleanedText, cleanedText(recording))
        && sameText(it->rawText, rawText(recording))) {
        return it->folded;
    }
    FoldedSearchTexts entry{recording.filename, transcriptText(recording), cleanedText(recording), rawText(recording),
                            FoldedRecordingTexts::of(recording, m_locale)};
    if (it == m_folded.end()) {
        it = m_folded.insert(recording.id, std::move(entry));
    } else {
        *it = std::move(entry);
    }
    return it->folded;
}

void HistoryScreenPresenter::foldSlice()
{
    constexpr qsizetype kSlice = 500;
    const QList<Recording>& recordings = m_history.recordings();
    const qsizetype end = std::min(m_foldCursor + kSlice, recordings.size());
    for (; m_foldCursor < end; ++m_foldCursor) {
        foldedTexts(recordings.at(m_foldCursor));
    }
    if (m_foldCursor >= recordings.size()) {
        m_foldTimer.stop();
    }
}

void HistoryScreenPresenter::recordingsChanged()
{
    if (!m_shown) {
        // appear() lists and folds afresh; only a selection whose recording is gone goes now.
        if (m_selection && !findRecording(*m_selection)) {
            setSelection(std::nullopt);
            m_player.unload();
        }
        return;
    }
    const QList<Recording>& recordings = m_history.recordings();
    // Entries of recordings that left are dropped now and then, not on every change.
    if (m_folded.size() > 2 * recordings.size() + 64) {
        QHash<QString, FoldedSearchTexts> kept;
        kept.reserve(recordings.size());
        for (const Recording& recording : recordings) {
            const auto it = m_folded.constFind(recording.id);
            if (it != m_folded.cend()) {
                kept.insert(recording.id, *it);
            }
        }
        m_folded = std::move(kept);
    }
    refreshList(true);
    m_foldCursor = 0;
    m_foldTimer.start();
}

void HistoryScreenPresenter::refreshList(bool runRepair)
{
    if (!m_shown) {
        return;
    }
    const QString query = m_searchText.trimmed();
    const QString foldedQuery = m_locale.toLower(query);
    const QList<Recording>& recordings = m_history.recordings();
    QList<const Recording*> filtered;
    filtered.reserve(recordings.size());
    for (const Recording& recording : recordings) {
        if (query.isEmpty() || foldedTexts(recording).contains(foldedQuery)) {
            filtered.append(&recording);
        }
    }
    const bool rowsChanged = m_model->setRecordings(recordings, filtered);
    updateMarks();
    emit listStateChanged();
    if (runRepair && rowsChanged) {
        repairSelection();
    }
    updateDetail();
    emit selectionChanged(); // the selected row may have moved
}

void HistoryScreenPresenter::repairSelection()
{
    if (m_layout == Layout::window) {
        if (m_model->rowCount() == 0) {
            setSelection(std::nullopt);
        } else if (!m_selection || !m_model->contains(*m_selection)) {
            setSelection(m_model->recordingAt(0)->id);
        }
        return;
    }
    if (m_selection && !m_model->contains(*m_selection)) {
        setSelection(std::nullopt);
        m_player.unload();
    }
}

void HistoryScreenPresenter::setSelection(std::optional<QString> id)
{
    if (id == m_selection) {
        return;
    }
    m_selection = std::move(id);
    followSelectionWithPlayer();
    updateDetail();
    emit selectionChanged();
}

void HistoryScreenPresenter::followSelectionWithPlayer()
{
    const Recording* recording = selectedRecording();
    if (!recording || !recording->audioURL) {
        m_player.unload();
        return;
    }
    m_player.load(recording->audioURL->toLocalFile());
}

void HistoryScreenPresenter::updateDetail()
{
    const Recording* recording = selectedRecording();
    m_detail->setRecording(recording ? std::optional<Recording>(*recording) : std::nullopt);
}

bool HistoryScreenPresenter::isNowPlaying(const Recording& recording) const
{
    const std::optional<QString> recordingPath
        = recording.audioURL ? std::optional<QString>(recording.audioURL->toLocalFile()) : std::nullopt;
    return m_player.url() == recordingPath && m_player.isPlaying();
}

bool HistoryScreenPresenter::isTranscribingHistory(const Recording& recording) const
{
    const HistoryTranscriptionState state = m_history.historyTranscriptionState();
    return state.kind == HistoryTranscriptionState::Kind::transcribing && state.recordingID == recording.id;
}

void HistoryScreenPresenter::updateMarks()
{
    QString playing;
    if (m_player.isPlaying() && m_player.url()) {
        const Recording* selected = selectedRecording();
        if (selected && isNowPlaying(*selected)) {
            playing = selected->id;
        } else {
            for (const Recording& recording : m_history.recordings()) {
                if (isNowPlaying(recording)) {
                    playing = recording.id;
                    break;
                }
            }
        }
    }
    m_model->setNowPlayingId(playing);
    const HistoryTranscriptionState state = m_history.historyTranscriptionState();
    m_model->setTranscribingId(state.kind == HistoryTranscriptionState::Kind::transcribing ? state.recordingID
                                                                                            : QString());
}

HistoryScreenPresenter::ListState HistoryScreenPresenter::listState() const
{
    const bool empty = m_history.recordings().isEmpty();
    if (m_history.isLoadingRecordings() && empty) {
        return Loading;
    }
    if (m_history.recordingsLoadError() && empty) {
        return LoadError;
    }
    if (m_model->rowCount() > 0) {
        return List;
    }
    // The window tests the text as typed; the compact screen tests it trimmed.
    const bool searching = compact() ? !m_searchText.trimmed().isEmpty() : !m_searchText.isEmpty();
    return searching ? NoMatches : Empty;
}

QString HistoryScreenPresenter::listStateTitle() const
{
    switch (listState()) {
    case LoadError:
        return QStringLiteral("Unable to Load Recordings");
    case NoMatches:
        return QStringLiteral("No Matches");
    case Empty:
        return QStringLiteral("No Recordings Yet");
    default:
        return {};
    }
}

QString HistoryScreenPresenter::listStateDescription() const
{
    switch (listState()) {
    case LoadError:
        return m_history.recordingsLoadError().value_or(QString());
    case NoMatches:
        return QStringLiteral("Try a different search.");
    case Empty:
        return QStringLiteral("Start a dictation or import an audio or video file.");
    default:
        return {};
    }
}

QString HistoryScreenPresenter::listStateSymbol() const
{
    switch (listState()) {
    case LoadError:
        return QStringLiteral("exclamationmark.triangle");
    case NoMatches:
        return QStringLiteral("magnifyingglass");
    case Empty:
        return QStringLiteral("waveform");
    default:
        return {};
    }
}

void HistoryScreenPresenter::refreshBanners()
{
    m_importBanner = importBanner(m_history.importState());
    m_transcriptionBanner = transcriptionBanner(m_history.historyTranscriptionState());
    emit bannersChanged();
}

bool HistoryScreenPresenter::showsToast() const
{
    // The compact screen shows the toast in its list mode only.
    return m_history.pendingHistoryDeletion().has_value() && !(compact() && hasSelectedRecording());
}

QString HistoryScreenPresenter::toastSubtitle() const
{
    const auto pending = m_history.pendingHistoryDeletion();
    return pending ? pending->recording.filename : QString();
}

void HistoryScreenPresenter::resetCompactViewState()
{
    if (!compact()) {
        return;
    }
    m_searchText.clear();
    m_deletionCandidate.reset();
    m_selectionBeforeDeletion.reset();
    m_errorMessage.reset();
    m_showingImporter = false;
    m_showingFailures = false;
    m_player.unload();
    emit searchTextChanged();
    emit deletionCandidateChanged();
    emit errorChanged();
    emit importerChanged();
    emit importFailuresShownChanged();
}

void HistoryScreenPresenter::disappear()
{
    resetCompactViewState();
    if (!compact()) {
        return;
    }
    // The main window keeps this screen for the app's lifetime: while it is not shown it holds
    // neither rows nor folded texts, so the library's growth costs nothing here.
    m_shown = false;
    m_foldTimer.stop();
    m_folded = {};
    m_foldCursor = 0;
    m_model->setRecordings({}, {});
    emit listStateChanged();
}

void HistoryScreenPresenter::appear()
{
    resetCompactViewState();
    m_shown = true;
    if (m_history.recordings().isEmpty() && !m_history.isLoadingRecordings()) {
        m_history.reloadRecordings();
    }
    refreshList(false);
    repairSelection();
    // A recording that is already selected when the screen appears gets its audio too, so Play
    // works at once.
    followSelectionWithPlayer();
    emit toastChanged();
    m_foldCursor = 0;
    m_foldTimer.start();
}

void HistoryScreenPresenter::select(const QString& recordingId)
{
    setSelection(recordingId.isEmpty() ? std::nullopt : std::optional<QString>(recordingId));
    emit toastChanged();
}

void HistoryScreenPresenter::back()
{
    if (compact() && m_selection) {
        setSelection(std::nullopt);
        emit toastChanged();
        return;
    }
    emit closeRequested();
}

void HistoryScreenPresenter::refresh()
{
    m_history.reloadRecordings();
}

void HistoryScreenPresenter::requestDelete(const QString& recordingId)
{
    if (const Recording* recording = findRecording(recordingId)) {
        m_deletionCandidate = *recording;
        emit deletionCandidateChanged();
    }
}

void HistoryScreenPresenter::requestDeleteSelected()
{
    if (m_selection) {
        requestDelete(*m_selection);
    }
}

void HistoryScreenPresenter::confirmDelete()
{
    if (!m_deletionCandidate) {
        return;
    }
    const Recording recording = *std::exchange(m_deletionCandidate, std::nullopt);
    emit deletionCandidateChanged();
    deleteRecording(recording);
}

void HistoryScreenPresenter::cancelDelete()
{
    m_deletionCandidate.reset();
    emit deletionCandidateChanged();
}

void HistoryScreenPresenter::deleteRecording(const Recording& recording)
{
    bool cleared = false;
    if (m_selection == recording.id) {
        m_selectionBeforeDeletion = recording.id;
        setSelection(std::nullopt);
        m_player.unload();
        cleared = true;
    } else {
        m_selectionBeforeDeletion.reset();
    }
    // The model may end an earlier pending deletion on the way; only the state it ends in counts.
    const std::optional<QString> remembered = m_selectionBeforeDeletion;
    try {
        m_history.scheduleHistoryDeletion(recording);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (cleared) {
            setSelection(recording.id);
        }
        m_selectionBeforeDeletion.reset();
        setError(failureText(QStringLiteral("Failed to delete recording."), error));
        return;
    }
    m_selectionBeforeDeletion = remembered;
    const auto pending = m_history.pendingHistoryDeletion();
    m_pendingDeletionId = pending ? std::optional<QUuid>(pending->id) : std::nullopt;
    if (!pending) {
        m_selectionBeforeDeletion.reset();
    }
    emit toastChanged();
}

void HistoryScreenPresenter::undoDeletion()
{
    const auto pending = m_history.pendingHistoryDeletion();
    if (!pending) {
        return;
    }
    const std::optional<QString> remembered = m_selectionBeforeDeletion;
    try {
        m_history.undoPendingHistoryDeletion();
    } catch (...) {
        setError(failureText(QStringLiteral("Failed to undo delete."), std::current_exception()));
        m_selectionBeforeDeletion = remembered;
        return;
    }
    // The deletion ended while the undo ran; the remembered selection is decided here.
    if (!m_selection && remembered == pending->recording.id) {
        setSelection(pending->recording.id);
    }
    m_selectionBeforeDeletion.reset();
    const auto now = m_history.pendingHistoryDeletion();
    m_pendingDeletionId = now ? std::optional<QUuid>(now->id) : std::nullopt;
    emit toastChanged();
}

void HistoryScreenPresenter::pendingDeletionChanged()
{
    const auto pending = m_history.pendingHistoryDeletion();
    const std::optional<QUuid> id = pending ? std::optional<QUuid>(pending->id) : std::nullopt;
    if (id != m_pendingDeletionId) {
        m_pendingDeletionId = id;
        if (!id) {
            m_selectionBeforeDeletion.reset();
        }
    }
    emit toastChanged();
}

void HistoryScreenPresenter::reveal(const QString& recordingId)
{
    const Recording* recording = findRecording(recordingId);
    if (!recording) {
        return;
    }
    if (recording->audioURL) {
        m_revealer.reveal({*recording->audioURL});
        return;
    }
    if (const auto path = storagePath(*recording)) {
        m_revealer.reveal({QUrl::fromLocalFile(*path)});
        return;
    }
    setError(QStringLiteral("No file found on disk for this entry."));
}

void HistoryScreenPresenter::revealSelected()
{
    if (m_selection) {
        reveal(*m_selection);
    }
}

void HistoryScreenPresenter::setError(const QString& message)
{
    m_errorMessage = message;
    emit errorChanged();
}

void HistoryScreenPresenter::dismissError()
{
    m_errorMessage.reset();
    emit errorChanged();
}

void HistoryScreenPresenter::openImporter()
{
    m_showingImporter = true;
    emit importerChanged();
}

void HistoryScreenPresenter::importerAccepted(const QList<QUrl>& files)
{
    m_showingImporter = false;
    emit importerChanged();
    m_history.importMediaFiles(files);
}

void HistoryScreenPresenter::importerCancelled()
{
    m_showingImporter = false;
    emit importerChanged();
}

void HistoryScreenPresenter::importerFailed(const QString& description)
{
    m_showingImporter = false;
    emit importerChanged();
    setError(QStringLiteral("Import failed.\n\n") + description);
}

void HistoryScreenPresenter::setDropTargeted(bool targeted)
{
    if (targeted != m_dropTargeted) {
        m_dropTargeted = targeted;
        emit dropTargetedChanged();
    }
}

void HistoryScreenPresenter::drop(const QList<QUrl>& urls)
{
    setDropTargeted(false);
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    m_history.importMediaFiles(files);
}

void HistoryScreenPresenter::importBannerPrimary()
{
    const ImportState state = m_history.importState();
    if (state.kind == ImportState::Kind::completed && state.failed >= 1) {
        m_showingFailures = true;
        emit importFailuresShownChanged();
        return;
    }
    m_history.dismissImportStatus();
}

void HistoryScreenPresenter::importBannerSecondary()
{
    m_history.dismissImportStatus();
}

void HistoryScreenPresenter::transcriptionBannerPrimary()
{
    const HistoryTranscriptionState state = m_history.historyTranscriptionState();
    if (state.kind == HistoryTranscriptionState::Kind::failed) {
        m_clipboard.replaceWithPlainText(transcriptionFailureDetails(state));
        return;
    }
    m_history.dismissHistoryTranscriptionStatus();
}

void HistoryScreenPresenter::transcriptionBannerSecondary()
{
    m_history.dismissHistoryTranscriptionStatus();
}

void HistoryScreenPresenter::closeImportFailures()
{
    m_showingFailures = false;
    emit importFailuresShownChanged();
}

void HistoryScreenPresenter::copyImportFailures()
{
    m_clipboard.replaceWithPlainText(importFailureDetails(m_history.importFailures()));
}

QVariantList HistoryScreenPresenter::rowMenu(const QString& recordingId) const
{
    QVariantList menu;
    const Recording* recording = findRecording(recordingId);
    if (!recording) {
        return menu;
    }
    if (!recording->audioURL) {
        menu.append(menuEntry(QStringLiteral("audioUnavailable"), QStringLiteral("Audio not available"), false));
    } else {
        menu.append(menuEntry(QStringLiteral("playPause"),
                              isNowPlaying(*recording) ? QStringLiteral("Pause") : QStringLiteral("Play"), true));
    }
    if (isTranscribingHistory(*recording)) {
        menu.append(menuEntry(QStringLiteral("stopTranscription"), QStringLiteral("Stop Transcription"), true));
    } else {
        const bool enabled = !m_history.isRecording() && recording->audioURL.has_value();
        const bool hasTranscript = recording->transcript.has_value();
        menu.append(menuEntry(QStringLiteral("transcribe"),
                              hasTranscript ? QStringLiteral("Re-transcribe") : QStringLiteral("Transcribe"), enabled));
        menu.append(menuEntry(QStringLiteral("transcribeWith"),
                              hasTranscript ? QStringLiteral("Re-transcribe with\u2026")
                                            : QStringLiteral("Transcribe with\u2026"),
                              enabled));
    }
    menu.append(menuEntry(QStringLiteral("reveal"), QStringLiteral("Show in File Manager"), true));
    menu.append(menuEntry(QStringLiteral("divider"), QString(), false));
    menu.append(menuEntry(QStringLiteral("delete"), QStringLiteral("Delete\u2026"), true, true));
    return menu;
}

void HistoryScreenPresenter::rowMenuAction(const QString& recordingId, const QString& action)
{
    const Recording* found = findRecording(recordingId);
    if (!found) {
        return;
    }
    const Recording recording = *found;
    if (action == QLatin1String("playPause") && recording.audioURL) {
        setSelection(recording.id);
        m_player.load(recording.audioURL->toLocalFile());
        m_player.togglePlayPause();
        emit toastChanged();
    } else if (action == QLatin1String("stopTranscription")) {
        m_history.dismissHistoryTranscriptionStatus();
    } else if (action == QLatin1String("transcribe")) {
        if (!m_history.isRecording() && recording.audioURL && !isTranscribingHistory(recording)) {
            m_history.retranscribeRecording(recording, std::nullopt, std::nullopt, std::nullopt);
        }
    } else if (action == QLatin1String("reveal")) {
        reveal(recording.id);
    } else if (action == QLatin1String("delete")) {
        requestDelete(recording.id);
    }
}

TranscribeWithMenuModel* HistoryScreenPresenter::rowTranscribeWithMenu(const QString& recordingId)
{
    // The detail's menu model serves the rows too: one menu is open at a time.
    TranscribeWithMenuModel* menu = m_detail->transcribeWithMenu();
    QPointer<HistoryScreenPresenter> self(this);
    const QString id = recordingId;
    m_detail->prepareTranscribeWithMenu();
    menu->setEntries(menu->entries(), [self, id](const TranscribeWithEntry& entry) {
        if (!self) {
            return;
        }
        const Recording* recording = self->findRecording(id);
        if (recording && recording->audioURL && !self->m_history.isRecording()) {
            self->m_history.retranscribeRecording(*recording, entry.mode, entry.localEngine, entry.modelId);
        }
    });
    return menu;
}

} // namespace velka::ui
