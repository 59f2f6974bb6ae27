#pragma once

// The rows of a recordings list. The screen hands it the filtered recordings whenever they change;
// the model inserts, removes and updates rows one by one (the list keeps its scroll position and
// delegates), and the playing and re-transcribing marks change only the rows they leave and reach.
//
// Rows point into a shared copy of the screen's list rather than copying each recording: with
// ten thousand recordings a copy per row costs more than everything else the list does.

#include "core/Recording.h"

#include "ui/components/RowSyncListModel.h"

#include <QHash>
#include <QLocale>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velka::ui {

class RecordingListModel : public RowSyncListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the History screens")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        TitleIsPreviewRole,
        FilenameRole,
        DateTextRole,
        DurationTextRole,
        HasAITransformRole,
        StatusIconRole, // "playing", "transcribing", "audio", "transcriptOnly"
        HasAudioRole,
        HasTranscriptRole,
        IsNowPlayingRole,
        IsTranscribingRole,
    };
    Q_ENUM(Role)

    explicit RecordingListModel(QObject* parent = nullptr);

    // Brings the rows in line with `recordings` (the filtered list, in order), which point into
    // `source`; the model keeps a shared copy of `source` so they stay valid. Recordings that
    // keep their place are updated in place; a changed order resets the model. True when rows
    // came, went or moved.
    bool setRecordings(const QList<Recording>& source, const QList<const Recording*>& recordings);
    // The rows to mark; an empty id marks none.
    void setNowPlayingId(const QString& id);
    void setTranscribingId(const QString& id);

    QStringList ids() const;
    int rowOf(const QString& id) const;
    bool contains(const QString& id) const { return rowOf(id) >= 0; }
    // The recording of a row; null outside the rows.
    const Recording* recordingAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        explicit Row(const Recording* recording) : recording(recording) {}
        const Recording* recording = nullptr;
        // Filled on first read: only rows that are drawn pay for their texts.
        mutable bool textsReady = false;
        mutable QString title;
        mutable bool titleIsPreview = false;
        mutable QString dateText;
        mutable QString durationText;
        mutable bool hasAITransform = false;
    };
    void fill(const Row& row) const;
    void markRow(const QString& id);

    std::vector<Row> m_rows;
    QList<Recording> m_source;
    // Row by id, rebuilt on the first lookup after the rows changed.
    mutable QHash<QString, int> m_rowById;
    mutable bool m_rowByIdValid = false;
    QString m_nowPlayingId;
    QString m_transcribingId;
    QLocale m_locale;
};

} // namespace velka::ui
