#include "dictation/HistoryServices.h"

#include "audio/AudioImportService.h"
#include "core/AppPaths.h"
#include "core/RecordingLibrary.h"
#include "core/runtime/Memory.h"
#include "core/runtime/RawEnum.h"
#include "dictation/PendingDeletionStash.h"
#include "telemetry/AppTelemetry.h"
#include "text/TranscriptPostProcessor.h"

#include <QDir>
#include <QThreadPool>
#include <QFileInfo>

#include <algorithm>

VELKA_DEFINE_LOG(lcHistoryModel, "AppModel")

namespace velka {

HistoryHost::~HistoryHost() = default;

HistoryDeletionError::HistoryDeletionError(QString message)
    : Error(std::move(message), QStringLiteral("HistoryDeletionError"))
{
}

namespace {

QCoro::Task<void> sleepIgnoringCancel(Clock* clock, std::chrono::milliseconds delay, CancelToken cancel)
{
    try {
        co_await clock->sleep(delay, cancel);
    } catch (const CancelledError&) {
    }
}

// Looked up without touching the list's data, which stays shared until an entry changes.
qsizetype indexOfRecording(const QList<Recording>& list, const QString& recordingID)
{
    for (qsizetype index = 0; index < list.size(); ++index) {
        if (list.at(index).id == recordingID) {
            return index;
        }
    }
    return -1;
}

} // namespace

HistoryServices::Dependencies HistoryServices::Dependencies::live(DictationFileStore& store, Clock& clock)
{
    Dependencies dependencies;
    dependencies.loadRecordings = [](CancelToken cancel) { return RecordingLibrary::loadRecordings(cancel); };
    auto postProcessing = std::static_pointer_cast<const TranscriptPostProcessing>(TranscriptPostProcessor::shared());
    auto save = [&store](const TranscriptRecord& record, const QString& path) { store.saveTranscript(record, path); };
    auto now = [&clock] { return clock.now(); };

    auto& imports = dependencies.importDependencies;
    imports.recordingsDirectory = [] { return AppPaths::recordingsDirectory(); };
    imports.importFile = [](QUrl source, QString folder, CancelToken cancel) {
        return AudioImportService::importFile(source, folder, cancel);
    };
    imports.recordingForURL = [](QUrl url) { return RecordingLibrary::makeRecording(url); };
    imports.saveTranscript = save;
    imports.postProcessing = postProcessing;
    imports.sleep = [&clock](std::chrono::milliseconds delay, CancelToken cancel) {
        return sleepIgnoringCancel(&clock, delay, cancel);
    };
    imports.now = now;

    auto& transcription = dependencies.transcriptionDependencies;
    transcription.postProcessing = postProcessing;
    transcription.saveTranscript = save;
    transcription.now = now;
    return dependencies;
}

HistoryServices::HistoryServices(HistoryHost& host, DictationFileStore& store, Clock& clock, Dependencies dependencies)
    : m_host(host), m_store(store), m_clock(clock), m_dependencies(std::move(dependencies))
{
}

HistoryServices::~HistoryServices()
{
    *m_alive = false;
    m_undoTimer.cancel();
}

void HistoryServices::sortHistory(QList<Recording>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
}

void HistoryServices::upsert(QList<Recording>& list, const Recording& recording)
{
    list.removeIf([&](const Recording& entry) { return entry.id == recording.id; });
    list.append(recording);
    sortHistory(list);
}

// ---------------------------------------------------------------------------------------------
// Recordings list

void HistoryServices::setLoading(bool loading)
{
    m_isLoading = loading;
    m_host.setIsLoadingRecordings(loading);
}

void HistoryServices::reloadRecordings()
{
    m_host.setRecordingsLoadError(std::nullopt);
    setLoading(true);
    // Only deletions made while this load reads the folders can be missing from what it reads.
    m_deletedDuringLoad.clear();
    std::shared_ptr<bool> alive = m_alive;
    m_loadSlot.start([this, alive](CancelToken cancel) { return loadJob(alive, cancel); });
}

QCoro::Task<void> HistoryServices::loadJob(std::shared_ptr<bool> alive, CancelToken cancel)
{
    std::optional<QList<Recording>> list;
    std::optional<QString> failure;
    try {
        auto loading = m_dependencies.loadRecordings(cancel);
        list = co_await loading;
    } catch (...) {
        if (!*alive || isCancellation(std::current_exception())) {
            co_return;
        }
        failure = errorMessage(std::current_exception());
    }
    // Back on the main thread: a newer load, or the model's end, decides now, not before the hop.
    if (!*alive || cancel.isCancelled()) {
        co_return;
    }
    if (list) {
        list->removeIf([this](const Recording& entry) {
            return m_deletedDuringLoad.contains(entry.id) || (m_pending && m_pending->recording.id == entry.id);
        });
        // Entries that appeared while the folders were read (a dictation, an import, an undo)
        // stay listed as long as their files are there.
        QSet<QString> loaded;
        loaded.reserve(list->size());
        for (const Recording& entry : std::as_const(*list)) {
            loaded.insert(entry.id);
        }
        std::optional<QString> transcripts;
        try {
            transcripts = AppPaths::transcriptsDirectory();
        } catch (...) {
        }
        bool added = false;
        // A named copy iterated as const: iterating the returned temporary would detach it,
        // copying every entry of a long list on the main thread.
        QList<Recording> current = m_host.recordings();
        for (const Recording& entry : std::as_const(current)) {
            if (loaded.contains(entry.id) || m_deletedDuringLoad.contains(entry.id)) {
                continue;
            }
            const bool audio = entry.audioURL && QFileInfo::exists(entry.audioURL->toLocalFile());
            const bool record = transcripts && isSafeFileNameComponent(entry.id)
                && QFileInfo::exists(QDir(*transcripts).filePath(entry.id + QStringLiteral(".json")));
            if (audio || record) {
                list->append(entry);
                loaded.insert(entry.id);
                added = true;
            }
        }
        if (added) {
            sortHistory(*list);
        }
        m_host.setRecordings(*list);
        // The replaced list is usually freed with this last reference: thousands of entries,
        // so that happens on a worker too, and with it what reading the library left free.
        auto release = [replaced = std::move(current), ids = std::move(loaded)]() mutable {
            replaced = {};
            ids = {};
            returnFreeMemoryToSystem();
        };
        QThreadPool::globalInstance()->start(std::move(release));
    } else {
        m_host.setRecordingsLoadError(failure);
    }
    setLoading(false);
}

// ---------------------------------------------------------------------------------------------
// Deletion with undo

void HistoryServices::restoreStashedItem(DictationFileStore& store, const QString& from, const QString& to)
{
    const QString name = QFileInfo(to).fileName();
    const QFileInfo stashed(from);
    if (!stashed.exists() && !stashed.isSymLink()) {
        throw HistoryDeletionError(QStringLiteral("The deleted file “%1” is missing.").arg(name));
    }
    const QFileInfo original(to);
    const QString taken = QStringLiteral("A file already exists at the original location for “%1”.").arg(name);
    if (original.exists() || original.isSymLink()) {
        throw HistoryDeletionError(taken);
    }
    try {
        store.moveFile(from, to);
    } catch (const DictationFileStoreError&) {
        // The place was free when checked; a file that appeared since is never replaced.
        const QFileInfo now(to);
        if (now.exists() || now.isSymLink()) {
            throw HistoryDeletionError(taken);
        }
        throw;
    }
}

void HistoryServices::cleanupStash(const QString& stashDirectory)
{
    try {
        m_store.removeFolder(stashDirectory);
    } catch (...) {
        qCCritical(lcHistoryModel).noquote()
            << "[History] Failed to clean up pending delete:" << errorMessage(std::current_exception());
    }
}

void HistoryServices::withdrawStash(const QString& stashDirectory)
{
    try {
        m_store.removeFolder(stashDirectory);
        return;
    } catch (...) {
        qCCritical(lcHistoryModel).noquote()
            << "[History] Failed to clean up pending delete:" << errorMessage(std::current_exception());
    }
    const QString intent = PendingDeletionStash::intentPath(stashDirectory);
    if (!QFileInfo::exists(intent)) {
        return;
    }
    try {
        m_store.removeFile(intent);
        return;
    } catch (...) {
        qCCritical(lcHistoryModel) << "[History] Failed to withdraw pending delete record";
    }
    // Every file is in its place: marked "restoring", the record lets the next start clear the
    // folder instead of finishing a deletion the user was told had failed.
    using namespace PendingDeletionStash;
    if (auto record = readIntent(stashDirectory); record && record->state == State::deleting) {
        record->state = State::restoring;
        try {
            writeIntent(m_store, stashDirectory, *record);
        } catch (...) {
            qCCritical(lcHistoryModel).noquote()
                << "[History] Failed to mark pending delete as withdrawn:" << errorMessage(std::current_exception());
        }
    }
}

namespace {

// The record of a deletion whose files are to be put back.
PendingDeletionStash::Intent restoringIntent(const PendingHistoryDeletion& deletion)
{
    using namespace PendingDeletionStash;
    Intent intent;
    intent.recordingID = deletion.recording.id;
    if (deletion.audioStashPath && deletion.audioOriginalPath) {
        intent.files.append(File{*deletion.audioOriginalPath, QFileInfo(*deletion.audioStashPath).fileName()});
    }
    if (deletion.transcriptStashPath && deletion.transcriptOriginalPath) {
        intent.files.append(
            File{*deletion.transcriptOriginalPath, QFileInfo(*deletion.transcriptStashPath).fileName()});
    }
    intent.state = State::restoring;
    return intent;
}

} // namespace

void HistoryServices::scheduleHistoryDeletion(Recording recording)
{
    using namespace PendingDeletionStash;
    finalizePendingHistoryDeletion();

    // The stash folder is named by the deletion's id, as upper-case UUID text.
    const QUuid id = QUuid::createUuid();
    QString stash;
    try {
        stash = m_store.makeStashDirectory(uppercaseUuidString(id));
    } catch (...) {
        qCCritical(lcHistoryModel).noquote()
            << "[History] Failed to create pending delete:" << errorMessage(std::current_exception());
        throw;
    }

    std::optional<QString> audioOriginal;
    if (recording.audioURL) {
        audioOriginal = recording.audioURL->toLocalFile();
    }
    std::optional<QString> transcriptOriginal;
    try {
        transcriptOriginal = QDir(AppPaths::transcriptsDirectory()).filePath(recording.id + QStringLiteral(".json"));
    } catch (...) {
    }
    if (!isSafeFileNameComponent(recording.id)) {
        transcriptOriginal.reset();
    }
    auto present = [](const std::optional<QString>& path) {
        return path && (QFileInfo(*path).exists() || QFileInfo(*path).isSymLink());
    };
    const bool stashAudio = present(audioOriginal);
    const bool stashTranscript = present(transcriptOriginal);

    Intent intent;
    intent.recordingID = recording.id;
    if (stashAudio) {
        intent.files.append(File{*audioOriginal, stashedNameFor(*audioOriginal)});
    }
    if (stashTranscript) {
        intent.files.append(File{*transcriptOriginal, stashedNameFor(*transcriptOriginal)});
    }
    // Written before the first move, so a crash between the moves is finished at the next start.
    try {
        writeIntent(m_store, stash, intent);
    } catch (...) {
        qCCritical(lcHistoryModel).noquote()
            << "[History] Failed to record pending delete:" << errorMessage(std::current_exception());
        cleanupStash(stash);
        throw;
    }

    std::optional<QString> audioStash;
    std::optional<QString> transcriptStash;
    auto stashItem = [&](const QString& original) {
        const QString destination = QDir(stash).filePath(stashedNameFor(original));
        if (QFileInfo(destination).exists()) {
            m_store.removeFile(destination);
        }
        m_store.moveFile(original, destination);
        return destination;
    };
    try {
        if (stashAudio) {
            audioStash = stashItem(*audioOriginal);
        }
        if (stashTranscript) {
            transcriptStash = stashItem(*transcriptOriginal);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCCritical(lcHistoryModel).noquote() << "[History] Failed to stash deleted files:" << errorMessage(error);
        bool stashHoldsFile = false;
        if (audioStash || transcriptStash) {
            intent.state = State::restoring;
            try {
                writeIntent(m_store, stash, intent);
            } catch (...) {
                // Without a "restoring" mark the intent must go, or a later start would finish
                // the deletion of files that are back in their place.
                try {
                    m_store.removeFile(intentPath(stash));
                } catch (...) {
                    qCCritical(lcHistoryModel) << "[History] Failed to withdraw pending delete record";
                }
            }
            auto moveBack = [&](const std::optional<QString>& from, const std::optional<QString>& to) {
                if (!from) {
                    return;
                }
                try {
                    m_store.moveFile(*from, *to);
                } catch (...) {
                    stashHoldsFile = true;
                    qCCritical(lcHistoryModel).noquote()
                        << "[History] Failed to move a file back:" << errorMessage(std::current_exception());
                }
            };
            moveBack(audioStash, audioOriginal);
            moveBack(transcriptStash, transcriptOriginal);
        }
        // A stash that still holds a file stays, marked "restoring", for the next start.
        if (!stashHoldsFile) {
            withdrawStash(stash);
        }
        std::rethrow_exception(error);
    }

    const std::optional<Recording> last = m_host.lastRecording();
    const bool wasLast = last && last->id == recording.id;
    m_host.changeRecordings([&](QList<Recording>& list) {
        list.removeIf([&](const Recording& entry) { return entry.id == recording.id; });
        return true;
    });
    if (wasLast) {
        m_host.setLastRecording(std::nullopt);
    }
    m_deletedDuringLoad.insert(recording.id);
    m_deletedByUser.insert(recording.id);
    m_pending = PendingHistoryDeletion{id,          recording, audioOriginal, transcriptOriginal,
                                       audioStash,  transcriptStash, stash,  wasLast};
    m_host.setPendingHistoryDeletion(m_pending);
    startUndoWindow();
}

void HistoryServices::startUndoWindow()
{
    m_undoTimer.cancel();
    const QUuid id = m_pending ? m_pending->id : QUuid();
    std::weak_ptr<bool> alive = m_alive;
    m_undoTimer = m_clock.singleShot(kUndoWindow, [this, alive, id] {
        const auto strong = alive.lock();
        if (!strong || !*strong) {
            return;
        }
        if (m_pending && m_pending->id == id) {
            finalizePendingHistoryDeletion();
        }
    });
}

void HistoryServices::finalizePendingHistoryDeletion()
{
    m_undoTimer.cancel();
    m_undoTimer = TimerHandle();
    if (!m_pending) {
        return;
    }
    const PendingHistoryDeletion deletion = *m_pending;
    const QString stash = deletion.stashDirectory;
    m_pending.reset();
    m_host.setPendingHistoryDeletion(std::nullopt);
    if (std::exchange(m_undoFailed, false)) {
        // The user asked for these files back: they stay in the stash, marked for the next start
        // to restore (an undo that could not write that mark tries once more here).
        using namespace PendingDeletionStash;
        if (const auto intent = readIntent(stash); !intent || intent->state == State::deleting) {
            try {
                writeIntent(m_store, stash, restoringIntent(deletion));
            } catch (...) {
                qCCritical(lcHistoryModel).noquote()
                    << "[History] Failed to mark files asked back:" << errorMessage(std::current_exception());
            }
        }
        qCCritical(lcHistoryModel) << "[History] Files asked back are kept for the next start to restore";
        return;
    }
    cleanupStash(stash);
}

void HistoryServices::undoPendingHistoryDeletion()
{
    using namespace PendingDeletionStash;
    if (!m_pending) {
        return;
    }
    m_undoTimer.cancel();
    const PendingHistoryDeletion deletion = *m_pending;
    Intent intent = restoringIntent(deletion);
    // A failed undo leaves the deletion pending with its files in the stash, marked to be put
    // back: the user asked for them, so no window deletes them. The user may try again; the
    // next start puts them back otherwise.
    auto keepPending = [&](const std::exception_ptr& error) {
        qCCritical(lcHistoryModel).noquote() << "[History] Undo failed:" << errorMessage(error);
        try {
            writeIntent(m_store, deletion.stashDirectory, intent);
        } catch (...) {
            qCCritical(lcHistoryModel).noquote()
                << "[History] Failed to record pending delete:" << errorMessage(std::current_exception());
        }
        std::rethrow_exception(error);
    };

    // The mark comes first: a stash still marked "deleting" is deleted at the next start. Without
    // the mark nothing is moved and the stash keeps its files; the user, told that the undo
    // failed, may try again while the window lasts, and as they asked for the files back, its
    // end keeps them in the stash instead of deleting them.
    m_undoFailed = true;
    try {
        writeIntent(m_store, deletion.stashDirectory, intent);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCCritical(lcHistoryModel).noquote() << "[History] Undo failed:" << errorMessage(error);
        // Its "deleting" record goes instead: should the application end before the mark can
        // be written, the next start must not delete the files the user asked back.
        try {
            m_store.removeFile(intentPath(deletion.stashDirectory));
        } catch (...) {
            qCCritical(lcHistoryModel).noquote()
                << "[History] Failed to withdraw pending delete record:" << errorMessage(std::current_exception());
            // Moved aside under another name, it no longer tells the next start to delete them.
            try {
                m_store.moveFile(intentPath(deletion.stashDirectory),
                                 QDir(deletion.stashDirectory).filePath(QString::fromUtf16(kWithdrawnIntentFileName)));
            } catch (...) {
                qCCritical(lcHistoryModel).noquote()
                    << "[History] Failed to set pending delete record aside:" << errorMessage(std::current_exception());
            }
        }
        startUndoWindow();
        std::rethrow_exception(error);
    }
    bool audioRestored = false;
    try {
        if (deletion.audioStashPath && deletion.audioOriginalPath) {
            restoreStashedItem(m_store, *deletion.audioStashPath, *deletion.audioOriginalPath);
            audioRestored = true;
        }
        if (deletion.transcriptStashPath && deletion.transcriptOriginalPath) {
            restoreStashedItem(m_store, *deletion.transcriptStashPath, *deletion.transcriptOriginalPath);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (audioRestored) {
            try {
                m_store.moveFile(*deletion.audioOriginalPath, *deletion.audioStashPath);
            } catch (...) {
                // The audio stays in its place; the pending deletion no longer holds it.
                qCCritical(lcHistoryModel).noquote()
                    << "[History] Failed to return audio to the stash:" << errorMessage(std::current_exception());
                m_pending->audioStashPath.reset();
                intent.files.removeFirst();
                m_host.setPendingHistoryDeletion(m_pending);
            }
        }
        keepPending(error);
    }

    m_pending.reset();
    m_undoFailed = false;
    m_host.setPendingHistoryDeletion(std::nullopt);
    m_deletedDuringLoad.remove(deletion.recording.id);
    m_deletedByUser.remove(deletion.recording.id);
    cleanupStash(deletion.stashDirectory);
    restoreRecordingAfterUndo(deletion.recording, deletion.wasLastRecording);
}

void HistoryServices::restoreRecordingAfterUndo(const Recording& recording, bool wasLastRecording)
{
    m_host.changeRecordings([&](QList<Recording>& list) {
        upsert(list, recording);
        return true;
    });
    if (wasLastRecording && !m_host.lastRecording()) {
        m_host.setLastRecording(recording);
    }
}

// ---------------------------------------------------------------------------------------------
// Transcript records and retention

std::optional<QString> HistoryServices::activeLanguageCode() const
{
    const HistorySettings settings = m_host.historySettings();
    return languageCode(settings.transcriptionLanguage, settings.customLanguageCode);
}

std::optional<QString> HistoryServices::transcriptionPrompt(TranscriptionMode mode) const
{
    if (mode == TranscriptionMode::openAI) {
        return m_host.historySettings().openAITranscriptionPrompt;
    }
    return std::nullopt;
}

void HistoryServices::applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID)
{
    const Recording::Transcript transcript = Recording::Transcript::fromRecord(record);
    m_host.changeRecordings([&](QList<Recording>& list) {
        const qsizetype index = indexOfRecording(list, recordingID);
        if (index < 0) {
            return false;
        }
        list[index].transcript = transcript;
        return true;
    });
    std::optional<Recording> last = m_host.lastRecording();
    if (last && last->id == recordingID) {
        last->transcript = transcript;
        m_host.setLastRecording(last);
    }
}

void HistoryServices::applyRecordingRetention(const QString& recordingID, const QString& audioPath,
                                              bool keepRecordings, bool keepTranscripts,
                                              const std::optional<TelemetryContext>& telemetryContext)
{
    namespace Key = TelemetryAttributeKey;
    const TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::recordingRetention, telemetryContext,
                                                       {{Key::phase, TelemetryPhase::retention},
                                                        {Key::recordingID, recordingID},
                                                        {Key::retentionKeepRecordings, keepRecordings},
                                                        {Key::retentionKeepTranscripts, keepTranscripts}});
    bool audioDeleted = false;
    bool historyRemoved = false;
    if (!keepRecordings) {
        try {
            m_store.removeFile(audioPath);
            audioDeleted = true;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            qCCritical(lcHistoryModel).noquote() << "[History] Retention could not remove audio:" << errorMessage(error);
            span.addAttributes(AppTelemetry::errorAttributes(error));
        }
        m_host.changeRecordings([&](QList<Recording>& list) {
            if (keepTranscripts) {
                const qsizetype index = indexOfRecording(list, recordingID);
                if (index < 0) {
                    return false;
                }
                list[index].audioURL.reset();
                return true;
            }
            historyRemoved = list.removeIf([&](const Recording& entry) { return entry.id == recordingID; }) > 0;
            return historyRemoved;
        });
        std::optional<Recording> last = m_host.lastRecording();
        if (last && last->id == recordingID) {
            last->audioURL.reset();
            m_host.setLastRecording(last);
        }
    }
    span.end(TelemetryStatus::ok(),
             {{Key::retentionAudioDeleted, audioDeleted}, {Key::retentionHistoryRemoved, historyRemoved}});
}

// ---------------------------------------------------------------------------------------------
// Media import

void HistoryServices::setImportState(const ImportState& state)
{
    m_importState = state;
    m_host.setImportState(state);
}

void HistoryServices::setImportFailures(const QStringList& failures)
{
    m_importFailures = failures;
    m_host.setImportFailures(failures);
}

RecordingImportService::Configuration HistoryServices::importConfiguration() const
{
    const HistorySettings settings = m_host.historySettings();
    const TranscriptionConfigResolver::Context resolver = m_host.transcriptionResolverContext();
    const TranscriptionConfig config = TranscriptionConfigResolver::activeConfig(resolver);
    RecordingImportService::Configuration configuration;
    configuration.engine = config.engine;
    configuration.modelId = config.modelId;
    configuration.mode = resolver.localOnlyMode ? TranscriptionMode::local : resolver.transcriptionMode;
    if (configuration.mode == TranscriptionMode::local) {
        configuration.localEngine = settings.localEngine;
    }
    configuration.textProcessing = settings.textProcessing;
    configuration.languageCode = languageCode(settings.transcriptionLanguage, settings.customLanguageCode);
    configuration.prompt = transcriptionPrompt(configuration.mode);
    configuration.keepRecordings = settings.keepRecordings;
    configuration.keepTranscripts = settings.keepTranscripts;
    if (!resolver.localOnlyMode && resolver.transcriptionMode != TranscriptionMode::local) {
        configuration.limits = resolver.cloudModelLimits(resolver.transcriptionMode, std::nullopt);
    } else {
        configuration.limits = resolver.localModelLimits(resolver.localEngine, std::nullopt);
    }
    return configuration;
}

RecordingImportService::Callbacks HistoryServices::importCallbacks()
{
    std::weak_ptr<bool> weak = m_alive;
    auto live = [weak] {
        const auto alive = weak.lock();
        return alive && *alive;
    };
    RecordingImportService::Callbacks callbacks;
    callbacks.updateState = [this, live](const ImportState& state) {
        if (live()) {
            setImportState(state);
        }
    };
    callbacks.updateFailures = [this, live](const QStringList& failures) {
        if (live()) {
            setImportFailures(failures);
        }
    };
    callbacks.upsertRecording = [this, live](const Recording& recording) {
        if (live()) {
            m_host.changeRecordings([&](QList<Recording>& list) {
                upsert(list, recording);
                return true;
            });
        }
    };
    callbacks.applyTranscript = [this, live](const TranscriptRecord& record) {
        if (live()) {
            applyTranscriptRecord(record, record.recordingID);
        }
    };
    callbacks.applyRetention = [this, live](const Recording& recording, const QString& audioPath, bool keepRecordings,
                                            bool keepTranscripts) {
        if (live()) {
            applyRecordingRetention(recording.id, audioPath, keepRecordings, keepTranscripts, std::nullopt);
        }
    };
    callbacks.dismissStatus = [this, live] {
        if (!live()) {
            return;
        }
        const auto* completed = std::get_if<ImportState::Completed>(&m_importState.value);
        if (completed && completed->failed == 0) {
            dismissImportStatus();
        }
    };
    return callbacks;
}

void HistoryServices::importMediaFiles(const QList<QUrl>& urls)
{
    const QList<QUrl> sources = RecordingImportService::normalizedSourceURLs(urls);
    if (sources.isEmpty()) {
        return;
    }
    // The new state first: a cancelled import resumes inside cancel() and must find it.
    setImportFailures({});
    setImportState(ImportState::importing(0, static_cast<int>(sources.size()), QString()));
    RecordingImportService::Configuration configuration = importConfiguration();
    RecordingImportService::Callbacks callbacks = importCallbacks();
    RecordingImportService::Dependencies dependencies = m_dependencies.importDependencies;
    m_importSlot.start([sources, configuration, dependencies, callbacks](CancelToken cancel) {
        return RecordingImportService::importMediaFiles(sources, configuration, dependencies, callbacks, cancel);
    });
}

void HistoryServices::dismissImportStatus()
{
    setImportState(ImportState::idle());
    setImportFailures({});
    m_importSlot.cancel();
}

// ---------------------------------------------------------------------------------------------
// Re-transcription

void HistoryServices::setTranscriptionState(const HistoryTranscriptionState& state)
{
    m_transcriptionState = state;
    m_host.setHistoryTranscriptionState(state);
}

void HistoryServices::retranscribeRecording(Recording recording, std::optional<TranscriptionMode> modeOverride,
                                            std::optional<LocalTranscriptionEngine> localEngineOverride,
                                            std::optional<QString> modelIdOverride)
{
    m_transcriptionSlot.cancel();
    const HistoryTranscriptionService::Request request{recording, modeOverride, localEngineOverride, modelIdOverride};
    HistoryTranscriptionService::Prepared prepared;
    try {
        const auto context = HistoryTranscriptionService::Context::make(
            m_host.historySettings(), m_host.transcriptionResolverContext(),
            [this](TranscriptionMode mode) { return m_host.hasAPIKey(mode); });
        prepared = HistoryTranscriptionService::prepare(request, context);
    } catch (...) {
        setTranscriptionState({HistoryTranscriptionState::Failed{recording.filename,
                                                                  errorMessage(std::current_exception())}});
        return;
    }
    setTranscriptionState({HistoryTranscriptionState::Transcribing{recording.id, recording.filename,
                                                                   prepared.config.engineDisplayName,
                                                                   prepared.config.modelDisplayName,
                                                                   prepared.languageLabel}});
    std::shared_ptr<bool> alive = m_alive;
    m_transcriptionSlot.start([this, alive, recording, prepared](CancelToken cancel) {
        return retranscriptionJob(alive, recording, prepared, cancel);
    });
}

QCoro::Task<void> HistoryServices::retranscriptionJob(std::shared_ptr<bool> alive, Recording recording,
                                                      HistoryTranscriptionService::Prepared prepared, CancelToken cancel)
{
    std::optional<TranscriptRecord> record;
    std::optional<QString> failure;
    try {
        auto running = HistoryTranscriptionService::performTranscription(
            recording, prepared, m_dependencies.transcriptionDependencies, cancel);
        record = co_await running;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isCancellation(error)) {
            failure = errorMessage(error);
        }
    }
    if (!*alive || cancel.isCancelled()) {
        co_return;
    }
    if (!record) {
        if (failure) {
            qCCritical(lcHistoryModel).noquote() << "[History] Re-transcription failed:" << *failure;
            setTranscriptionState({HistoryTranscriptionState::Failed{recording.filename, *failure}});
        }
        co_return;
    }
    applyTranscriptRecord(*record, record->recordingID);
    setTranscriptionState({HistoryTranscriptionState::Completed{recording.filename}});
    try {
        co_await m_clock.sleep(kStatusDismissDelay, cancel);
    } catch (const CancelledError&) {
    }
    // Cancelled by a new start or a dismissal, which set the state themselves.
    if (!*alive || cancel.isCancelled()) {
        co_return;
    }
    const auto* completed = std::get_if<HistoryTranscriptionState::Completed>(&m_transcriptionState.value);
    if (completed && completed->filename == recording.filename) {
        dismissHistoryTranscriptionStatus();
    }
}

void HistoryServices::dismissHistoryTranscriptionStatus()
{
    m_transcriptionSlot.cancel();
    setTranscriptionState(HistoryTranscriptionState::idle());
}

} // namespace velka
