#include "dictation/RecordingArtifacts.h"

#include "dictation/RecordingHistoryPort.h"
#include "dictation/RecordingHost.h"
#include "telemetry/AppTelemetry.h"

#include <QFile>

namespace velka {

RecordingHistoryPort::~RecordingHistoryPort() = default;
RecordingHost::~RecordingHost() = default;

void removeFileQuietly(const QString& path)
{
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

void discardRecordingArtifacts(RecordingHost& host, RecordingHistoryPort* history, const QString& recordingID,
                               const std::optional<QUrl>& audioURL)
{
    host.removeRecording(recordingID);
    if (audioURL) {
        if (history) {
            try {
                history->removeRecordingFile(*audioURL);
            } catch (...) {
            }
        } else {
            removeFileQuietly(audioURL->toLocalFile());
        }
    }
    if (history) {
        try {
            history->deleteTranscriptRecord(recordingID);
        } catch (...) {
        }
    }
}

void annotateDictationJob(const QUuid& jobID, const QString& key, const QString& value)
{
    AppTelemetry::recordEvent(QStringLiteral("velka.dictation.result"), TelemetryContext::forJob(jobID, std::nullopt),
                              TelemetrySeverity::info, {{key, value}});
}

} // namespace velka
