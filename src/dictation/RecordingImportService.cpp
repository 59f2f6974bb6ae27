#include "dictation/RecordingImportService.h"

#include "dictation/HistoryTranscriptionService.h"

#include <QDir>
#include <QFileInfo>

VELKA_DEFINE_LOG(lcImport, "Import")

namespace velka {

RecordingImportError::RecordingImportError(int code, QString message)
    : Error(std::move(message), QStringLiteral("RecordingImportError")), m_code(code)
{
}

namespace RecordingImportService {

namespace {

QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QList<QUrl> normalizedSourceURLs(const QList<QUrl>& urls)
{
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QUrl standardized = QUrl::fromLocalFile(standardizedPath(url.toLocalFile()));
        if (!kept.contains(standardized)) {
            kept.append(standardized);
        }
    }
    return kept;
}

QCoro::Task<void> importMediaFiles(QList<QUrl> urls, Configuration configuration, Dependencies dependencies,
                                   Callbacks callbacks, CancelToken cancel)
{
    const QList<QUrl> sources = normalizedSourceURLs(urls);
    if (sources.isEmpty()) {
        co_return;
    }
    const int total = static_cast<int>(sources.size());
    QString folder;
    try {
        folder = dependencies.recordingsDirectory();
    } catch (...) {
        callbacks.updateFailures({errorMessage(std::current_exception())});
        callbacks.updateState(ImportState::completed(0, 1));
        co_return;
    }

    int imported = 0;
    QStringList failures;
    for (int i = 0; i < total; ++i) {
        if (cancel.isCancelled()) {
            co_return;
        }
        const QUrl source = sources.at(i);
        const QString sourceName = QFileInfo(source.toLocalFile()).fileName();
        callbacks.updateState(ImportState::importing(i + 1, total, sourceName));
        try {
            auto importing = dependencies.importFile(source, folder, cancel);
            const QString importedPath = co_await importing;
            const QUrl importedURL = QUrl::fromLocalFile(importedPath);
            // A file that already lies in the Recordings folder is handed back as it is: it is
            // the user's own file, so retention never removes it.
            const bool createdByImport = standardizedPath(importedPath) != source.toLocalFile();
            auto making = dependencies.recordingForURL(importedURL);
            const std::optional<Recording> recording = co_await making;
            if (!recording) {
                throw RecordingImportError(3, QStringLiteral("Unsupported audio or video file type."));
            }
            callbacks.upsertRecording(*recording);
            ++imported;

            if (recording->transcript && !recording->transcript->text.trimmed().isEmpty()) {
                if (!configuration.keepRecordings && createdByImport) {
                    callbacks.applyRetention(*recording, importedPath, false, configuration.keepTranscripts);
                }
                continue;
            }
            if (const auto message = configuration.limits.violationMessage(importedPath, recording->duration)) {
                throw RecordingImportError(4, *message);
            }
            const auto& text = *dependencies.postProcessing;
            const QStringList hints = text.vocabularyHints(configuration.textProcessing.vocabulary,
                                                           TranscriptionPipelineRunner::kMaxVocabularyHints);
            TranscriptionOptions options;
            options.languageCode = configuration.languageCode;
            options.prompt = text.combinedPrompt(configuration.prompt, hints);
            options.vocabularyHints = hints;
            options.modelId = configuration.modelId;
            if (!configuration.engine) {
                throw TranscriptionEngineError::engineUnavailable(
                    QStringLiteral("The transcription engine is not available."));
            }
            auto transcription = configuration.engine->transcribe(importedPath, options, cancel, std::nullopt);
            const TranscriptionOutput output = co_await transcription;
            const QString cleaned = text.process(output.text, configuration.textProcessing, output.languageCode);

            const QFileInfo audio(importedPath);
            TranscriptRecord record;
            record.recordingID = audio.completeBaseName();
            record.createdAt = recording->createdAt;
            record.updatedAt = dependencies.now();
            record.sourceFilename = audio.fileName();
            record.audioDuration = TranscriptRecordFields::positiveFiniteDuration(recording->duration);
            record.engine = output.engineName;
            record.transcriptionMode = rawValue(configuration.mode);
            if (configuration.localEngine) {
                record.localEngine = rawValue(*configuration.localEngine);
            }
            record.modelId = configuration.modelId;
            record.languageCode = output.languageCode;
            record.text = TranscriptRecordFields::trimmedText(cleaned);
            record.rawText = TranscriptRecordFields::rawTextIfDifferent(output.text, record.text);
            record.transcriptionDuration = output.transcriptionDuration;

            if (configuration.keepTranscripts) {
                dependencies.saveTranscript(record, importedPath);
            }
            callbacks.applyTranscript(record);
            if (!configuration.keepRecordings && createdByImport) {
                callbacks.applyRetention(*recording, importedPath, false, configuration.keepTranscripts);
            }
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (isCancellation(error)) {
                co_return;
            }
            const QString entry = sourceName + QStringLiteral(": ") + errorMessage(error);
            qCCritical(lcImport).noquote() << "[Import]" << entry;
            failures.append(entry);
        }
    }

    callbacks.updateFailures(failures);
    callbacks.updateState(ImportState::completed(imported, static_cast<int>(failures.size())));
    if (failures.isEmpty()) {
        auto pause = dependencies.sleep(kDismissDelay, cancel);
        co_await pause;
        callbacks.dismissStatus();
    }
}

} // namespace RecordingImportService

} // namespace velka
