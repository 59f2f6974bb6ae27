#pragma once

// The media import, without state of its own: brings each chosen audio or video file into the
// Recordings folder, lists it, transcribes it with the settings frozen at the start, stores and
// shows its transcript and applies the retention settings. It reaches the application model only
// through its callbacks and the disk only through its dependencies.

#include "core/Recording.h"
#include "core/TranscriptRecord.h"
#include "core/TranscriptionEngine.h"
#include "core/TranscriptionMode.h"
#include "core/TranscriptionPipelineRunner.h"
#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"
#include "dictation/HistoryHost.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

VELKA_DECLARE_LOG(lcImport)

namespace velka {

// The import's own failures, domain "Velka.Import".
class RecordingImportError : public Error {
public:
    RecordingImportError(int code, QString message);
    static QString domain() { return QStringLiteral("Velka.Import"); }
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

namespace RecordingImportService {

struct Configuration {
    std::shared_ptr<TranscriptionEngine> engine;
    QString modelId;
    TranscriptionMode mode = TranscriptionMode::local;
    std::optional<LocalTranscriptionEngine> localEngine;
    TextProcessingSettings textProcessing;
    std::optional<QString> languageCode;
    std::optional<QString> prompt;
    bool keepRecordings = true;
    bool keepTranscripts = true;
    TranscriptionModelLimits limits;
};

struct Dependencies {
    // The Recordings folder; throws when it cannot be obtained.
    std::function<QString()> recordingsDirectory;
    // The imported file's path (AudioImportService::importFile).
    std::function<QCoro::Task<QString>(QUrl source, QString recordingsDirectory, CancelToken cancel)> importFile;
    std::function<QCoro::Task<std::optional<Recording>>(QUrl file)> recordingForURL;
    std::function<void(const TranscriptRecord& record, const QString& recordingPath)> saveTranscript;
    // Post-processing, vocabulary hints and prompt building.
    std::shared_ptr<const TranscriptPostProcessing> postProcessing;
    // Returns early, without an error, when cancelled.
    std::function<QCoro::Task<void>(std::chrono::milliseconds delay, CancelToken cancel)> sleep;
    std::function<QDateTime()> now;
};

// The application model's side, called on the main thread and awaited in order.
struct Callbacks {
    std::function<void(const ImportState&)> updateState;
    std::function<void(const QStringList&)> updateFailures;
    std::function<void(const Recording&)> upsertRecording;
    std::function<void(const TranscriptRecord&)> applyTranscript;
    std::function<void(const Recording&, const QString& audioPath, bool keepRecordings, bool keepTranscripts)>
        applyRetention;
    std::function<void()> dismissStatus;
};

inline constexpr std::chrono::milliseconds kDismissDelay{1500};

// Standardized file URLs ("." and ".." resolved), first occurrence kept, non-file URLs dropped.
QList<QUrl> normalizedSourceURLs(const QList<QUrl>& urls);

// Imports every file in turn; never fails. Stops silently before the next file once `cancel`
// fires, or when a step throws the cancellation error.
QCoro::Task<void> importMediaFiles(QList<QUrl> urls, Configuration configuration, Dependencies dependencies,
                                   Callbacks callbacks, CancelToken cancel);

} // namespace RecordingImportService

} // namespace velka
