#include "support/ui/FakeUiPorts.h"

#include "core/runtime/Error.h"

namespace velka::test {

void FakeHistoryPort::reloadRecordings()
{
    ++reloadCount;
}

void FakeHistoryPort::scheduleHistoryDeletion(const Recording& recording)
{
    if (failSchedule) {
        throw Error(QStringLiteral("The file could not be moved."));
    }
    scheduled.append(recording.id);
    if (m_pending) {
        commitPendingDeletion();
    }
    int index = -1;
    for (int i = 0; i < m_recordings.size(); ++i) {
        if (m_recordings[i].id == recording.id) {
            index = i;
            break;
        }
    }
    if (index >= 0) {
        m_recordings.removeAt(index);
    }
    m_pendingIndex = std::max(index, 0);
    m_pending = ui::PendingHistoryDeletion{QUuid::createUuid(), recording};
    emit recordingsChanged();
    emit pendingHistoryDeletionChanged();
}

void FakeHistoryPort::undoPendingHistoryDeletion()
{
    if (failUndo) {
        throw Error(QStringLiteral("The stash is gone."));
    }
    if (!m_pending) {
        return;
    }
    const Recording recording = m_pending->recording;
    m_pending.reset();
    emit pendingHistoryDeletionChanged();
    m_recordings.insert(std::min<qsizetype>(m_pendingIndex, m_recordings.size()), recording);
    emit recordingsChanged();
}

void FakeHistoryPort::commitPendingDeletion()
{
    m_pending.reset();
    emit pendingHistoryDeletionChanged();
}

void FakeHistoryPort::dismissImportStatus()
{
    ++dismissImportCount;
    m_importState = {};
    m_importFailures.clear();
    emit importStateChanged();
}

void FakeHistoryPort::dismissHistoryTranscriptionStatus()
{
    ++dismissTranscriptionCount;
    m_transcription = {};
    emit historyTranscriptionStateChanged();
}

void FakeHistoryPort::retranscribeRecording(const Recording& recording, std::optional<TranscriptionMode> mode,
                                            std::optional<LocalTranscriptionEngine> engine,
                                            std::optional<QString> modelId)
{
    retranscriptions.append({recording.id, mode, engine, modelId});
}

void FakeHistoryPort::setRecordings(QList<Recording> recordings)
{
    m_recordings = std::move(recordings);
    emit recordingsChanged();
}

void FakeHistoryPort::setLoading(bool loading, std::optional<QString> error)
{
    m_loading = loading;
    m_loadError = std::move(error);
    emit loadStateChanged();
}

void FakeHistoryPort::setImportState(ui::ImportState state, QStringList failures)
{
    m_importState = std::move(state);
    m_importFailures = std::move(failures);
    emit importStateChanged();
}

void FakeHistoryPort::setTranscriptionState(ui::HistoryTranscriptionState state)
{
    m_transcription = std::move(state);
    emit historyTranscriptionStateChanged();
}

void FakeHistoryPort::setRecording(bool recording)
{
    m_isRecording = recording;
    emit isRecordingChanged();
}

ui::PostTransformState FakePostTransformPort::state(const ui::PostTransformTarget& target) const
{
    for (const auto& [t, s] : m_states) {
        if (t == target) {
            return s;
        }
    }
    return {};
}

void FakePostTransformPort::postTransformRecording(const Recording& recording, AITextTransform transform)
{
    recordingCalls.append({recording.id, transform});
}

void FakePostTransformPort::performPostFinishTransform(const std::optional<QString>& sourceText,
                                                       AITextTransform transform, const ui::PostTransformTarget& target,
                                                       TextTransformDestination destination,
                                                       const std::optional<QString>& languageCode,
                                                       const std::optional<QString>& sourceAppBundleIdentifier,
                                                       const std::optional<QString>& sourceAppName)
{
    calls.append({sourceText, transform, target, destination, languageCode, sourceAppBundleIdentifier, sourceAppName});
}

void FakePostTransformPort::setState(const ui::PostTransformTarget& target, ui::PostTransformState state)
{
    for (auto& entry : m_states) {
        if (entry.first == target) {
            entry.second = std::move(state);
            emit statesChanged();
            return;
        }
    }
    m_states.append({target, std::move(state)});
    emit statesChanged();
}

namespace {

class FakePlayback final : public AudioPlaybackBackend {
public:
    explicit FakePlayback(std::shared_ptr<FakePlaybackState> state)
        : m_state(std::move(state))
    {
    }
    bool open(const QString& path) override
    {
        ++m_state->opens;
        m_state->position = 0;
        m_state->playing = false;
        return !m_state->unreadable.contains(path);
    }
    void prepareToPlay() override {}
    bool play() override
    {
        m_state->playing = true;
        return true;
    }
    void pause() override { m_state->playing = false; }
    void stop() override { m_state->playing = false; }
    double duration() const override { return m_state->duration; }
    double currentTime() const override { return m_state->position; }
    void setCurrentTime(double seconds) override { m_state->position = seconds; }

private:
    std::shared_ptr<FakePlaybackState> m_state;
};

} // namespace

AudioPlaybackBackendFactory fakePlaybackFactory(std::shared_ptr<FakePlaybackState> state)
{
    return [state] { return std::make_unique<FakePlayback>(state); };
}

void FakeInboxPort::loadInboxItems()
{
    ++loadCount;
    m_items = onDisk;
    emit inboxItemsChanged();
}

void FakeInboxPort::updateInboxItem(const InboxItem& item)
{
    updates.append(item);
    for (InboxItem& existing : m_items) {
        if (existing.id == item.id) {
            existing = item;
            emit inboxItemsChanged();
            return;
        }
    }
}

void FakeInboxPort::deleteInboxItem(const InboxItem& item)
{
    deleted.append(item.id);
    m_items.removeIf([&](const InboxItem& i) { return i.id == item.id; });
    emit inboxItemsChanged();
}

void FakeInboxPort::setItems(QList<InboxItem> items)
{
    m_items = std::move(items);
    emit inboxItemsChanged();
}

Recording makeRecording(const QString& id, const QString& filename, std::optional<QString> text, bool withAudio,
                        std::optional<double> duration)
{
    Recording recording;
    recording.id = id;
    recording.filename = filename;
    recording.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    if (withAudio) {
        recording.audioURL = QUrl::fromLocalFile(QStringLiteral("/recordings/") + filename);
    }
    recording.duration = duration;
    if (text) {
        Recording::Transcript transcript;
        transcript.text = *text;
        transcript.engine = QStringLiteral("Whisper");
        recording.transcript = transcript;
    }
    return recording;
}

InboxItem makeInboxItem(const QString& id, InboxItem::TranscriptStatus status, std::optional<QString> text,
                        bool archived, std::optional<QString> appName)
{
    InboxItem item;
    item.id = id;
    item.createdAt = QDateTime(QDate(2026, 3, 2), QTime(14, 5), Qt::UTC);
    item.recordingID = id + QStringLiteral("-r1");
    item.recordingIDs = {item.recordingID};
    item.transcriptStatus = status;
    item.transcriptText = std::move(text);
    item.isArchived = archived;
    item.sourceAppName = std::move(appName);
    return item;
}

} // namespace velka::test
