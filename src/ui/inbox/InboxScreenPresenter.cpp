#include "ui/inbox/InboxScreenPresenter.h"

#include "core/AppPaths.h"
#include "text/TextClipboard.h"
#include "ui/components/FileRevealer.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace velka::ui {

QString inboxFilterTitle(InboxFilter filter)
{
    switch (filter) {
    case InboxFilter::active:
        return QStringLiteral("Active");
    case InboxFilter::archived:
        return QStringLiteral("Archived");
    case InboxFilter::all:
        return QStringLiteral("All");
    }
    return {};
}

namespace {
bool passes(const InboxItem& item, InboxFilter filter)
{
    return filter == InboxFilter::all || item.isArchived == (filter == InboxFilter::archived);
}
} // namespace

QList<InboxItem> filterInboxItems(const QList<InboxItem>& items, InboxFilter filter)
{
    QList<InboxItem> kept;
    for (const InboxItem& item : items) {
        if (passes(item, filter)) {
            kept.append(item);
        }
    }
    return kept;
}

namespace {
QVariantMap entry(const QString& action, const QString& label, bool enabled, bool destructive = false,
                  const QString& tint = {})
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("label"), label},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("destructive"), destructive},
            {QStringLiteral("tint"), tint}};
}
} // namespace

InboxScreenPresenter::InboxScreenPresenter(InboxPort& inbox, PostTransformPort& transforms, TextClipboard& clipboard,
                                           FileRevealer& revealer, AudioPlaybackBackendFactory playback, Clock& clock,
                                           QObject* parent)
    : QObject(parent)
    , m_inbox(inbox)
    , m_clipboard(clipboard)
    , m_revealer(revealer)
    , m_player(std::move(playback), clock)
    , m_model(new InboxListModel(this))
    , m_detail(new InboxDetailPresenter(transforms, m_player, this))
{
    auto withSelected = [this](void (InboxScreenPresenter::*action)(const InboxItem&)) {
        return [this, action] {
            if (const InboxItem* item = selectedItem()) {
                const InboxItem copy = *item;
                (this->*action)(copy);
            }
        };
    };
    m_detail->onPlayPause = withSelected(&InboxScreenPresenter::togglePlayPause);
    m_detail->onCopy = withSelected(&InboxScreenPresenter::copyTranscript);
    m_detail->onArchiveToggle = withSelected(&InboxScreenPresenter::toggleArchive);
    m_detail->onRetry = withSelected(&InboxScreenPresenter::retry);
    m_detail->onReveal = withSelected(&InboxScreenPresenter::reveal);
    m_detail->onDelete = [this] {
        if (const InboxItem* item = selectedItem()) {
            m_deletionCandidate = *item;
            emit deletionCandidateChanged();
        }
    };
    connect(&m_inbox, &InboxPort::inboxItemsChanged, this, &InboxScreenPresenter::itemsChanged);
    connect(&m_player, &RecordingPlayer::isPlayingChanged, this, &InboxScreenPresenter::updatePlayingMark);
    connect(&m_player, &RecordingPlayer::urlChanged, this, &InboxScreenPresenter::updatePlayingMark);
}

const InboxItem* InboxScreenPresenter::findItem(const QString& id) const
{
    for (const InboxItem& item : m_inbox.inboxItems()) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

const InboxItem* InboxScreenPresenter::selectedItem() const
{
    return m_selection ? findItem(*m_selection) : nullptr;
}

QList<QUrl> InboxScreenPresenter::audioOf(const InboxItem& item)
{
    auto it = m_audio.find(item.id);
    if (it == m_audio.end() || !(it->first == item)) {
        it = m_audio.insert(item.id, {item, m_inbox.audioURLs(item)});
    }
    return it->second;
}

QString InboxScreenPresenter::title() const
{
    return hasSelectedItem() ? QStringLiteral("Inbox Item") : QStringLiteral("Inbox");
}

QString InboxScreenPresenter::headerSymbol() const
{
    return hasSelectedItem() ? QStringLiteral("folder") : QStringLiteral("arrow.clockwise");
}

QString InboxScreenPresenter::headerHelp() const
{
    return hasSelectedItem() ? QStringLiteral("Show in File Manager") : QStringLiteral("Refresh");
}

QStringList InboxScreenPresenter::filterTitles() const
{
    return {inboxFilterTitle(InboxFilter::active), inboxFilterTitle(InboxFilter::archived),
            inboxFilterTitle(InboxFilter::all)};
}

void InboxScreenPresenter::setFilterIndex(int index)
{
    if (index < 0 || index > 2 || index == filterIndex()) {
        return;
    }
    m_filter = static_cast<InboxFilter>(index);
    emit filterChanged();
    refreshList(true);
}

void InboxScreenPresenter::setSearchText(const QString& text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
    refreshList(true);
}

void InboxScreenPresenter::itemsChanged()
{
    // Forget the audio of items that are gone.
    QSet<QString> ids;
    for (const InboxItem& item : m_inbox.inboxItems()) {
        ids.insert(item.id);
    }
    for (auto it = m_audio.begin(); it != m_audio.end();) {
        it = ids.contains(it.key()) ? std::next(it) : m_audio.erase(it);
    }
    if (!m_shown) {
        // appear() lists afresh; only a selection the list would no longer show goes now.
        const InboxItem* item = selectedItem();
        if (m_selection && !(item && passes(*item, m_filter))) {
            setSelection(std::nullopt);
            m_player.unload();
        }
        return;
    }
    refreshList(true);
}

void InboxScreenPresenter::refreshList(bool runRepair)
{
    if (!m_shown) {
        return;
    }
    const QList<InboxItem> filtered
        = InboxSearchFilter{m_searchText}.apply(filterInboxItems(m_inbox.inboxItems(), m_filter));
    // The model keeps its own copies; pointers only need to live through the call.
    QList<const InboxItem*> pointers;
    pointers.reserve(filtered.size());
    for (const InboxItem& item : filtered) {
        pointers.append(&item);
    }
    const QStringList before = m_model->ids();
    m_model->setItems(pointers);
    emit listStateChanged();
    if (runRepair && m_model->ids() != before) {
        repairSelection();
    }
    updateDetail();
    emit selectionChanged();
}

void InboxScreenPresenter::repairSelection()
{
    if (m_selection && !m_model->ids().contains(*m_selection)) {
        setSelection(std::nullopt);
        m_player.unload();
    }
}

void InboxScreenPresenter::setSelection(std::optional<QString> id)
{
    if (id == m_selection) {
        return;
    }
    m_selection = std::move(id);
    if (m_selection) {
        m_audio.remove(*m_selection); // read the files afresh for the item the user opens
    }
    followSelectionWithPlayer();
    updateDetail();
    emit selectionChanged();
}

void InboxScreenPresenter::followSelectionWithPlayer()
{
    const InboxItem* item = selectedItem();
    if (!item) {
        m_player.unload();
        return;
    }
    const QList<QUrl> audio = audioOf(*item);
    if (audio.isEmpty()) {
        m_player.unload();
        return;
    }
    m_loadedItemId = item->id;
    m_player.load(audio.first().toLocalFile());
}

void InboxScreenPresenter::updateDetail()
{
    const InboxItem* item = selectedItem();
    if (!item) {
        m_detail->setItem(std::nullopt, {});
        return;
    }
    const InboxItem copy = *item;
    m_detail->setItem(copy, audioOf(copy));
}

bool InboxScreenPresenter::isPlaying(const InboxItem& item)
{
    const QList<QUrl> audio = audioOf(item);
    return !audio.isEmpty() && m_player.url() == audio.first().toLocalFile() && m_player.isPlaying();
}

void InboxScreenPresenter::updatePlayingMark()
{
    QString playing;
    if (m_player.isPlaying() && !m_loadedItemId.isEmpty()) {
        if (const InboxItem* item = findItem(m_loadedItemId)) {
            const InboxItem copy = *item;
            if (isPlaying(copy)) {
                playing = copy.id;
            }
        }
    }
    m_model->setPlayingId(playing);
}

QString InboxScreenPresenter::emptyTitle() const
{
    if (m_inbox.inboxItems().isEmpty()) {
        return QStringLiteral("No Inbox Items");
    }
    if (!m_searchText.trimmed().isEmpty()) {
        return QStringLiteral("No Matches");
    }
    return QStringLiteral("No ") + inboxFilterTitle(m_filter) + QStringLiteral(" Items");
}

QString InboxScreenPresenter::emptyDescription() const
{
    if (m_inbox.inboxItems().isEmpty()) {
        return QStringLiteral("Hold Alt while recording to capture to your inbox for later processing.");
    }
    if (!m_searchText.trimmed().isEmpty()) {
        return QStringLiteral("Try a different search.");
    }
    return m_filter == InboxFilter::archived ? QStringLiteral("No archived items yet.")
                                             : QStringLiteral("All items have been archived.");
}

QString InboxScreenPresenter::emptySymbol() const
{
    return !m_inbox.inboxItems().isEmpty() && !m_searchText.trimmed().isEmpty() ? QStringLiteral("magnifyingglass")
                                                                                : QStringLiteral("tray");
}

void InboxScreenPresenter::resetViewState()
{
    m_searchText.clear();
    m_filter = InboxFilter::active;
    m_deletionCandidate.reset();
    m_errorMessage.reset();
    m_player.unload();
    emit searchTextChanged();
    emit filterChanged();
    emit deletionCandidateChanged();
    emit errorChanged();
}

void InboxScreenPresenter::disappear()
{
    resetViewState();
    // The main window keeps this screen for the app's lifetime: while it is not shown it holds
    // no copies of the items.
    m_shown = false;
    m_audio = {};
    m_model->setItems({});
    emit listStateChanged();
}

void InboxScreenPresenter::appear()
{
    resetViewState();
    m_shown = true;
    if (m_inbox.inboxItems().isEmpty()) {
        m_inbox.loadInboxItems();
    }
    refreshList(false);
    repairSelection();
    // An item that stays selected gets its audio now, so Play works at once.
    followSelectionWithPlayer();
}

void InboxScreenPresenter::select(const QString& itemId)
{
    setSelection(itemId.isEmpty() ? std::nullopt : std::optional<QString>(itemId));
}

void InboxScreenPresenter::back()
{
    if (m_selection && hasSelectedItem()) {
        setSelection(std::nullopt);
        return;
    }
    if (m_selection) {
        // A stale id shows the list already: clear it and stay.
        setSelection(std::nullopt);
        return;
    }
    emit closeRequested();
}

void InboxScreenPresenter::headerAction()
{
    if (const InboxItem* item = selectedItem()) {
        const InboxItem copy = *item;
        reveal(copy);
        return;
    }
    m_inbox.loadInboxItems();
}

QVariantList InboxScreenPresenter::rowMenu(const QString& itemId)
{
    QVariantList menu;
    const InboxItem* found = findItem(itemId);
    if (!found) {
        return menu;
    }
    const InboxItem item = *found;
    const bool completed = item.transcriptStatus == InboxItem::TranscriptStatus::completed;
    if (!audioOf(item).isEmpty()) {
        menu.append(entry(QStringLiteral("playPause"), isPlaying(item) ? QStringLiteral("Pause") : QStringLiteral("Play"), true));
    }
    if (completed && item.transcriptText && !item.transcriptText->isEmpty()) {
        menu.append(entry(QStringLiteral("copy"), QStringLiteral("Copy Text"), true));
    }
    if (item.transcriptStatus == InboxItem::TranscriptStatus::failed) {
        menu.append(entry(QStringLiteral("retry"), QStringLiteral("Retry Transcription"), true));
    }
    menu.append(entry(QStringLiteral("divider"), {}, false));
    if (item.isArchived) {
        menu.append(entry(QStringLiteral("unarchive"), QStringLiteral("Move Back to Inbox"), true));
    } else {
        menu.append(entry(QStringLiteral("archive"), QStringLiteral("Archive"), completed));
    }
    menu.append(entry(QStringLiteral("reveal"), QStringLiteral("Show in File Manager"), true));
    menu.append(entry(QStringLiteral("divider"), {}, false));
    menu.append(entry(QStringLiteral("delete"), QStringLiteral("Delete\u2026"), true, true));
    return menu;
}

QVariantList InboxScreenPresenter::swipeActions(const QString& itemId) const
{
    QVariantList actions;
    const InboxItem* item = findItem(itemId);
    if (!item) {
        return actions;
    }
    const bool completed = item->transcriptStatus == InboxItem::TranscriptStatus::completed;
    actions.append(entry(QStringLiteral("delete"), QStringLiteral("Delete"), true, true));
    actions.append(entry(QStringLiteral("toggleArchive"),
                         item->isArchived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"), completed, false,
                         item->isArchived ? QStringLiteral("gray") : QStringLiteral("purple")));
    return actions;
}

void InboxScreenPresenter::rowAction(const QString& itemId, const QString& action)
{
    const InboxItem* found = findItem(itemId);
    if (!found) {
        return;
    }
    const InboxItem item = *found;
    const bool completed = item.transcriptStatus == InboxItem::TranscriptStatus::completed;
    if (action == QLatin1String("open")) {
        select(item.id);
    } else if (action == QLatin1String("playPause")) {
        select(item.id);
        togglePlayPause(item);
    } else if (action == QLatin1String("copy")) {
        copyTranscript(item);
    } else if (action == QLatin1String("retry")) {
        retry(item);
    } else if (action == QLatin1String("unarchive")) {
        InboxItem copy = item;
        copy.isArchived = false;
        m_inbox.updateInboxItem(copy);
    } else if (action == QLatin1String("archive")) {
        if (completed) {
            InboxItem copy = item;
            copy.isArchived = true;
            m_inbox.updateInboxItem(copy);
        }
    } else if (action == QLatin1String("toggleArchive")) {
        if (completed) {
            toggleArchive(item);
        }
    } else if (action == QLatin1String("reveal")) {
        reveal(item);
    } else if (action == QLatin1String("delete")) {
        m_deletionCandidate = item;
        emit deletionCandidateChanged();
    }
}

void InboxScreenPresenter::togglePlayPause(const InboxItem& item)
{
    const QList<QUrl> audio = audioOf(item);
    if (audio.isEmpty()) {
        return;
    }
    const QString path = audio.first().toLocalFile();
    if (m_player.url() != path) {
        m_loadedItemId = item.id;
        m_player.load(path);
    }
    m_player.togglePlayPause();
}

void InboxScreenPresenter::toggleArchive(const InboxItem& item)
{
    InboxItem copy = item;
    copy.isArchived = !copy.isArchived;
    m_inbox.updateInboxItem(copy);
}

void InboxScreenPresenter::copyTranscript(const InboxItem& item)
{
    if (item.transcriptText) {
        m_clipboard.replaceWithPlainText(*item.transcriptText);
    }
}

void InboxScreenPresenter::retry(const InboxItem& item)
{
    m_audio.remove(item.id); // the files may have come or gone since the list was drawn
    if (audioOf(item).isEmpty()) {
        setError(QStringLiteral("Audio file not found for this item."));
        return;
    }
    m_inbox.retryInboxItem(item);
}

void InboxScreenPresenter::reveal(const InboxItem& item)
{
    m_audio.remove(item.id);
    const QList<QUrl> audio = audioOf(item);
    if (!audio.isEmpty()) {
        m_revealer.reveal(audio);
        return;
    }
    QList<QUrl> records;
    for (const QString& recordingId : item.recordingIDs) {
        // Identifiers come from a file: only a plain name may address a record.
        if (!isSafeFileNameComponent(recordingId)) {
            continue;
        }
        QString folder;
        try {
            folder = AppPaths::transcriptsDirectory();
        } catch (const std::exception&) {
            continue;
        }
        const QString path = QDir(folder).filePath(recordingId + QStringLiteral(".json"));
        if (QFileInfo::exists(path)) {
            records.append(QUrl::fromLocalFile(path));
        }
    }
    if (!records.isEmpty()) {
        m_revealer.reveal(records);
        return;
    }
    setError(QStringLiteral("No file found on disk for this inbox item."));
}

void InboxScreenPresenter::confirmDelete()
{
    if (!m_deletionCandidate) {
        return;
    }
    const InboxItem item = *std::exchange(m_deletionCandidate, std::nullopt);
    emit deletionCandidateChanged();
    m_inbox.deleteInboxItem(item);
}

void InboxScreenPresenter::cancelDelete()
{
    m_deletionCandidate.reset();
    emit deletionCandidateChanged();
}

void InboxScreenPresenter::setError(const QString& message)
{
    m_errorMessage = message;
    emit errorChanged();
}

void InboxScreenPresenter::dismissError()
{
    m_errorMessage.reset();
    emit errorChanged();
}

} // namespace velka::ui
