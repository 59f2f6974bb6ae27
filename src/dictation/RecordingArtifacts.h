#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace velka {

class RecordingHistoryPort;
class RecordingHost;

// Removes a recording from the History list, deletes its audio file when one is given and its
// transcript record, both through the History's file store when there is one; file errors are
// ignored. An Inbox item made for it is not touched.
void discardRecordingArtifacts(RecordingHost& host, RecordingHistoryPort* history, const QString& recordingID,
                               const std::optional<QUrl>& audioURL);

// Deletes a file of ours; a missing file or a failure is ignored.
void removeFileQuietly(const QString& path);

// Hands one attribute about how dictation job `jobID` ended (e.g. "velka.result" =
// "cancelled") to the telemetry recorder.
void annotateDictationJob(const QUuid& jobID, const QString& key, const QString& value);

} // namespace velka
