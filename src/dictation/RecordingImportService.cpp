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

namespace {

// What became of one file: whether it reached the History, and its failure entry if any.
struct FileOutcome {
    bool imported = false;
    std::optional<QString> failure;
    bool cancelled = false;
};

// One file, start to end. Kept apart from the loop over the files so that no coroutine keeps
// locals alive across loop iterations.
QCoro::Task<FileOutcome> importOne(QUrl source, QString folder, const Configuration& configuration,
                                   const Dependencies& dependencies, const Callbacks& callbacks, CancelToken cancel)
{
    FileOutcome outcome;
    const QString sourceName = QFileInfo(source.toLocalFile()).fileName();
    try {
        auto importing = dependencies.importFile(source, folder, cancel);
        const QString importedPath = co_await importing;
        // A file that already lies in the Recordings folder is handed back as it is: it is the
        // user's own file, so retention never removes it.
        const bool createdByImport = standardizedPath(importedPath) != source.toLocalFile();
        auto making = dependencies.recordingForURL(QUrl::fromLocalFile(importedPath));
        const std::optional<Recording> recording = co_await making;
        if (!recording) {
            throw RecordingImportError(3, QStringLiteral("Unsupported audio or video file type."));
        }
        callbacks.upsertRecording(*recording);
        outcome.imported = true;

        if (recording->transcript && !recording->transcript->text.trimmed().isEmpty()) {
            if (!configuration.keepRecordings && createdByImport) {
                callbacks.applyRetention(*recording, importedPath, false, configuration.keepTranscripts);
            }
            co_return outcome;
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
            throw TranscriptionEngineError::engineUnavailable(QStringLiteral("The transcription engine is not available."));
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
            outcome.cancelled = true;
            co_return outcome;
        }
        outcome.failure = sourceName + QStringLiteral(": ") + errorMessage(error);
    }
    co_return outcome;
}

} // namespace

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
        callbacks.updateState(
            ImportState::importing(i + 1, total, QFileInfo(sources.at(i).toLocalFile()).fileName()));
        auto one = importOne(sources.at(i), folder, configuration, dependencies, callbacks, cancel);
        const FileOutcome outcome = co_await one;
        if (outcome.cancelled) {
            co_return;
        }
        if (outcome.imported) {
            ++imported;
        }
        if (outcome.failure) {
            qCCritical(lcImport).noquote() << "[Import]" << *outcome.failure;
            failures.append(*outcome.failure);
        }
    }

    callbacks.updateFailures(failures);
    callbacks.updateState(ImportState::completed(imported, static_cast<int>(failures.size())));
    if (failures.isEmpty()) {
        auto pause = dependencies.sleep(kDismissDelay, cancel);
        co_await pause;
        // Cancelled by a new import or a dismissal, which set the status themselves.
        if (!cancel.isCancelled()) {
            callbacks.dismissStatus();
        }
    }
}

} // namespace RecordingImportService

} // namespace velka
