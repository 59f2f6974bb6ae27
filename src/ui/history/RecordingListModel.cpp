#include "ui/history/RecordingListModel.h"

#include "ui/components/DisplayFormat.h"
#include "ui/history/RecordingRowPresentation.h"


namespace velka::ui {

RecordingListModel::RecordingListModel(QObject* parent)
    : RowSyncListModel(parent)
{
}

bool RecordingListModel::setRecordings(const QList<Recording>& source, const QList<const Recording*>& recordings)
{
    // Kept until the rows point into the new copy.
    const QList<Recording> previous = std::exchange(m_source, source);
    m_rowByIdValid = false;
    m_rowById.clear();
    const bool moved = syncRows(
        m_rows, recordings, [](const Row& row) -> const QString& { return row.recording->id; },
        [](const Recording* recording) -> const QString& { return recording->id; },
        [](const Recording* recording) { return Row{recording}; },
        [](Row& row, const Recording* recording) {
            if (row.recording == recording) {
                return false;
            }
            const bool changed = !(*row.recording == *recording);
            row.recording = recording;
            if (changed) {
                row.textsReady = false;
            }
            return changed;
        });
    if (moved) {
        m_rowByIdValid = false;
    }
    if (m_rows.empty()) {
        m_rows.shrink_to_fit(); // an emptied list keeps no room for its old rows
    }
    return moved;
}

void RecordingListModel::markRow(const QString& id)
{
    if (id.isEmpty()) {
        return;
    }
    const int row = rowOf(id);
    if (row >= 0) {
        emit dataChanged(index(row), index(row), {StatusIconRole, IsNowPlayingRole, IsTranscribingRole});
    }
}

void RecordingListModel::setNowPlayingId(const QString& id)
{
    if (id == m_nowPlayingId) {
        return;
    }
    const QString previous = std::exchange(m_nowPlayingId, id);
    markRow(previous);
    markRow(id);
}

void RecordingListModel::setTranscribingId(const QString& id)
{
    if (id == m_transcribingId) {
        return;
    }
    const QString previous = std::exchange(m_transcribingId, id);
    markRow(previous);
    markRow(id);
}

QStringList RecordingListModel::ids() const
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(m_rows.size()));
    for (const Row& row : m_rows) {
        list.append(row.recording->id);
    }
    return list;
}

int RecordingListModel::rowOf(const QString& id) const
{
    if (!m_rowByIdValid) {
        m_rowById.clear();
        m_rowById.reserve(static_cast<qsizetype>(m_rows.size()));
        // From the bottom, so the first row wins when ids repeat, as a scan from the top would.
        for (int i = static_cast<int>(m_rows.size()) - 1; i >= 0; --i) {
            m_rowById.insert(m_rows[i].recording->id, i);
        }
        m_rowByIdValid = true;
    }
    return m_rowById.value(id, -1);
}

const Recording* RecordingListModel::recordingAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[row].recording : nullptr;
}

int RecordingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

void RecordingListModel::fill(const Row& row) const
{
    if (row.textsReady) {
        return;
    }
    const RecordingRowPresentation presentation{*row.recording};
    const std::optional<QString> preview = presentation.transcriptPreview();
    row.titleIsPreview = preview.has_value();
    row.title = preview.value_or(row.recording->filename);
    row.dateText = rowDateText(row.recording->createdAt, m_locale);
    row.durationText = presentation.durationText();
    row.hasAITransform = presentation.hasAITransform();
    row.textsReady = true;
}

QVariant RecordingListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    const Recording& recording = *row.recording;
    const bool playing = !m_nowPlayingId.isEmpty() && recording.id == m_nowPlayingId;
    const bool transcribing = !m_transcribingId.isEmpty() && recording.id == m_transcribingId;
    switch (role) {
    case IdRole:
        return recording.id;
    case FilenameRole:
        return recording.filename;
    case HasAudioRole:
        return recording.audioURL.has_value();
    case HasTranscriptRole:
        return recording.transcript.has_value();
    case IsNowPlayingRole:
        return playing;
    case IsTranscribingRole:
        return transcribing;
    case StatusIconRole:
        switch (recordingRowIcon(recording, playing, transcribing)) {
        case RecordingRowIcon::playing:
            return QStringLiteral("playing");
        case RecordingRowIcon::transcribing:
            return QStringLiteral("transcribing");
        case RecordingRowIcon::audio:
            return QStringLiteral("audio");
        case RecordingRowIcon::transcriptOnly:
            return QStringLiteral("transcriptOnly");
        }
        return {};
    default:
        break;
    }
    fill(row);
    switch (role) {
    case TitleRole:
        return row.title;
    case TitleIsPreviewRole:
        return row.titleIsPreview;
    case DateTextRole:
        return row.dateText;
    case DurationTextRole:
        return row.durationText;
    case HasAITransformRole:
        return row.hasAITransform;
    }
    return {};
}

QHash<int, QByteArray> RecordingListModel::roleNames() const
{
    return {{IdRole, "recordingId"},         {TitleRole, "title"},
            {TitleIsPreviewRole, "titleIsPreview"}, {FilenameRole, "filename"},
            {DateTextRole, "dateText"},       {DurationTextRole, "durationText"},
            {HasAITransformRole, "hasAITransform"}, {StatusIconRole, "statusIcon"},
            {HasAudioRole, "hasAudio"},       {HasTranscriptRole, "hasTranscript"},
            {IsNowPlayingRole, "isNowPlaying"}, {IsTranscribingRole, "isTranscribing"}};
}

} // namespace velka::ui
