#include "dictation/InboxService.h"

#include "core/AppPaths.h"
#include "core/InboxStore.h"
#include "core/TranscriptionConfigResolver.h"
#include "core/runtime/Tasks.h"
#include "dictation/HistoryServices.h"
#include "dictation/HistoryTranscriptionService.h"
#include "dictation/PendingDeletionStash.h"
#include "telemetry/AppTelemetry.h"
#include "text/TranscriptPostProcessor.h"

#include <QDir>
#include <QFileInfo>

namespace velka {

namespace {
const QString kInboxRetry = QStringLiteral("inbox_retry");
const QString kRetrySpan = QStringLiteral("velka.inbox.retry");
const QString kRecordSaveSpan = QStringLiteral("velka.inbox.retry.save");
} // namespace

InboxService::Dependencies InboxService::Dependencies::live(Clock& clock)
{
    Dependencies dependencies;
    dependencies.loadAll = [] { return InboxStore::loadAll(); };
    dependencies.audioURLs = [](const InboxItem& item) { return item.audioURLs(); };
    auto postProcessing = std::static_pointer_cast<const TranscriptPostProcessing>(TranscriptPostProcessor::shared());
    dependencies.transcribe = [postProcessing](TranscriptionPipelineContext context, std::optional<TelemetryContext> trace,
                                               CancelToken cancel) {
        return TranscriptionPipelineRunner::transcribe(std::move(context), postProcessing, std::move(trace), cancel);
    };
    dependencies.now = [&clock] { return clock.now(); };
    return dependencies;
}

InboxService::InboxService(HistoryHost& host, DictationFileStore& store, Dependencies dependencies)
    : m_host(host), m_store(store), m_dependencies(std::move(dependencies))
{
}

InboxService::~InboxService()
{
    *m_alive = false;
    for (const Slot& slot : std::as_const(m_retryTasks)) {
        slot.token.cancel();
    }
}

std::optional<qsizetype> InboxService::indexOf(const QList<InboxItem>& items, const QString& id) const
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id) {
            return i;
        }
    }
    return std::nullopt;
}

bool InboxService::writeItem(const InboxItem& item, const char* what)
{
    try {
        m_store.writeInboxItem(item);
        return true;
    } catch (...) {
        qCCritical(lcHistoryModel).noquote()
            << QStringLiteral("[Inbox] failed to %1 item:").arg(QLatin1String(what))
            << errorMessage(std::current_exception());
        return false;
    }
}

bool InboxService::loadInboxItems()
{
    try {
        m_host.setInboxItems(m_dependencies.loadAll());
        return true;
    } catch (...) {
        qCCritical(lcHistoryModel).noquote() << "[Inbox] failed to load items:" << errorMessage(std::current_exception());
        return false;
    }
}

bool InboxService::saveInboxItem(InboxItem item)
{
    if (!writeItem(item, "save")) {
        return false;
    }
    QList<InboxItem> items = m_host.inboxItems();
    if (const auto index = indexOf(items, item.id)) {
        items[*index] = item;
    } else {
        items.prepend(item);
    }
    m_host.setInboxItems(items);
    return true;
}

InboxService::WriteResult InboxService::updateInboxItem(InboxItem item)
{
    QList<InboxItem> items = m_host.inboxItems();
    const auto index = indexOf(items, item.id);
    if (!index) {
        return WriteResult::notListed;
    }
    if (!writeItem(item, "update")) {
        return WriteResult::writeFailed;
    }
    items[*index] = item;
    m_host.setInboxItems(items);
    return WriteResult::written;
}

InboxService::WriteResult InboxService::writeListedItem(const QString& itemID,
                                                        const std::function<void(InboxItem&)>& change)
{
    QList<InboxItem> items = m_host.inboxItems();
    const auto index = indexOf(items, itemID);
    if (!index) {
        return WriteResult::notListed;
    }
    change(items[*index]);
    m_host.setInboxItems(items);
    return writeItem(items.at(*index), "update") ? WriteResult::written : WriteResult::writeFailed;
}

InboxService::WriteResult InboxService::addRecordingToInboxItem(const QString& itemID, const QString& recordingID)
{
    return writeListedItem(itemID, [&](InboxItem& item) {
        if (!item.recordingIDs.contains(recordingID)) {
            item.recordingIDs.append(recordingID);
        }
    });
}

InboxService::WriteResult InboxService::updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status)
{
    return writeListedItem(itemID, [&](InboxItem& item) { item.transcriptStatus = status; });
}

InboxService::WriteResult InboxService::updateInboxItemTranscript(const QString& itemID, const QString& text,
                                                                  InboxItem::TranscriptStatus status)
{
    QList<InboxItem> items = m_host.inboxItems();
    const auto index = indexOf(items, itemID);
    if (!index) {
        return WriteResult::notListed;
    }
    // Two changes of the list, text first, as observers of the status expect the text ready.
    items[*index].transcriptText = text;
    m_host.setInboxItems(items);
    return writeListedItem(itemID, [&](InboxItem& item) { item.transcriptStatus = status; });
}

bool InboxService::deleteInboxItemIfExists(const QString& id)
{
    const QList<InboxItem> items = m_host.inboxItems();
    const auto index = indexOf(items, id);
    if (!index) {
        return false;
    }
    return deleteInboxItem(items.at(*index));
}

bool InboxService::deleteInboxItem(InboxItem item)
{
    using namespace PendingDeletionStash;
    const QList<QUrl> audio = m_dependencies.audioURLs(item);
    Intent intent;
    intent.inboxItemID = item.id;
    QStringList transcriptPaths;
    QString stash;
    try {
        for (const QString& path : InboxStore::itemFiles(item.id)) {
            intent.files.append(File{path, {}});
        }
        const QDir transcripts(AppPaths::transcriptsDirectory());
        for (const QString& recordingID : item.recordingIDs) {
            if (isSafeFileNameComponent(recordingID)) {
                intent.files.append(File{transcripts.filePath(recordingID + QStringLiteral(".json")), {}});
            }
        }
        for (const QUrl& url : audio) {
            intent.files.append(File{url.toLocalFile(), {}});
        }
        // Written before the first removal, so a crash in between is finished at the next start
        // instead of bringing half of the item back.
        stash = m_store.makeStashDirectory(newUppercaseUuidString());
        writeIntent(m_store, stash, intent);
    } catch (...) {
        qCCritical(lcHistoryModel).noquote() << "[Inbox] failed to delete item:" << errorMessage(std::current_exception());
        if (!stash.isEmpty()) {
            try {
                m_store.removeFolder(stash);
            } catch (...) {
                qCCritical(lcHistoryModel) << "[Inbox] failed to clean up pending delete";
            }
        }
        return false;
    }
    // The work on the item ends before any of its files goes (a task ending now writes nothing
    // more into it), and only once the deletion is recorded: a deletion that could not even be
    // recorded leaves the item, its transcription and its recordings as they were.
    if (const auto slot = m_transcriptionTasks.take(item.id); slot.ticket != 0) {
        slot.token.cancel();
    }
    if (const auto slot = m_retryTasks.take(item.id); slot.ticket != 0) {
        slot.token.cancel();
    }
    m_host.cancelInboxStackWork(item.id);

    try {
        m_store.removeInboxItem(item.id);
    } catch (...) {
        qCCritical(lcHistoryModel).noquote() << "[Inbox] failed to delete item:" << errorMessage(std::current_exception());
        try {
            m_store.removeFolder(stash);
        } catch (...) {
            // The intent would finish the deletion the user was just told had failed.
            try {
                m_store.removeFile(intentPath(stash));
            } catch (...) {
                qCCritical(lcHistoryModel) << "[Inbox] failed to withdraw pending delete record";
            }
        }
        // Its work has ended above: an item still waiting for its text would wait forever, so
        // it is marked failed, to be retried or deleted again.
        const QList<InboxItem> items = m_host.inboxItems();
        if (const auto index = indexOf(items, item.id)) {
            const InboxItem::TranscriptStatus status = items.at(*index).transcriptStatus;
            if (status == InboxItem::TranscriptStatus::pending || status == InboxItem::TranscriptStatus::transcribing) {
                updateInboxItemStatus(item.id, InboxItem::TranscriptStatus::failed);
            }
        }
        return false;
    }
    bool complete = true;
    for (const QString& recordingID : item.recordingIDs) {
        try {
            m_store.removeTranscript(recordingID);
        } catch (...) {
            complete = false;
            qCCritical(lcHistoryModel).noquote()
                << "[Inbox] failed to delete a transcript record:" << errorMessage(std::current_exception());
        }
    }
    QList<InboxItem> items = m_host.inboxItems();
    items.removeIf([&](const InboxItem& entry) { return entry.id == item.id; });
    m_host.setInboxItems(items);
    for (const QUrl& url : audio) {
        try {
            m_store.removeFile(url.toLocalFile());
        } catch (...) {
            complete = false;
            qCCritical(lcHistoryModel).noquote()
                << "[Inbox] failed to delete a recording:" << errorMessage(std::current_exception());
        }
    }
    m_host.changeRecordings([&](QList<Recording>& recordings) {
        return recordings.removeIf([&](const Recording& entry) { return item.recordingIDs.contains(entry.id); }) > 0;
    });
    // What could not be removed now is removed at the next start.
    if (complete) {
        try {
            m_store.removeFolder(stash);
        } catch (...) {
            qCCritical(lcHistoryModel).noquote()
                << "[Inbox] failed to clean up pending delete:" << errorMessage(std::current_exception());
        }
    }
    return true;
}

quint64 InboxService::setInboxTranscriptionTask(const QString& itemID, CancelToken token)
{
    const quint64 ticket = ++m_nextTicket;
    m_transcriptionTasks.insert(itemID, Slot{ticket, token});
    return ticket;
}

void InboxService::clearInboxTranscriptionTask(const QString& itemID, quint64 ticket)
{
    const auto found = m_transcriptionTasks.constFind(itemID);
    if (found != m_transcriptionTasks.cend() && found->ticket == ticket) {
        m_transcriptionTasks.erase(found);
    }
}

QString InboxService::joinedText(const QStringList& texts)
{
    QStringList parts;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty()) {
            parts.append(trimmed);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------------
// Retry

void InboxService::retryInboxItem(InboxItem item)
{
    const QList<QUrl> audio = m_dependencies.audioURLs(item);
    if (audio.isEmpty()) {
        qCCritical(lcHistoryModel) << "[Inbox] Cannot retry - audio file not found";
        return;
    }
    // Checked before the status changes, so a refused retry never leaves the item "transcribing".
    if (m_host.isRecording()) {
        qCDebug(lcHistoryModel) << "[Inbox] skipping retry - recording in progress";
        return;
    }
    InboxItem transcribing = item;
    transcribing.transcriptStatus = InboxItem::TranscriptStatus::transcribing;
    if (updateInboxItem(transcribing) == WriteResult::notListed) {
        return;
    }

    if (const auto slot = m_retryTasks.take(item.id); slot.ticket != 0) {
        slot.token.cancel();
    }
    const TranscriptionConfigResolver::Context resolver = m_host.transcriptionResolverContext();
    const TranscriptionConfig config = TranscriptionConfigResolver::activeConfig(resolver);
    const TranscriptionMode mode = resolver.localOnlyMode ? TranscriptionMode::local : resolver.transcriptionMode;
    const HistorySettings settings = m_host.historySettings();

    QList<TranscriptionPipelineContext> contexts;
    for (const QUrl& url : audio) {
        TranscriptionPipelineContext context;
        context.audioPath = url.toLocalFile();
        context.recordingCreatedAt = item.createdAt;
        context.audioDuration = 0.0;
        context.engine = config.engine;
        context.modelId = config.modelId;
        context.transcriptionMode = rawValue(mode);
        if (mode == TranscriptionMode::local) {
            context.localEngine = rawValue(resolver.localEngine);
        }
        context.languageCode = languageCode(settings.transcriptionLanguage, settings.customLanguageCode);
        if (mode == TranscriptionMode::openAI) {
            context.prompt = settings.openAITranscriptionPrompt;
        }
        context.vocabulary = settings.textProcessing.vocabulary;
        context.processingSettings = settings.textProcessing;
        contexts.append(context);
    }
    TelemetryContext trace;
    trace.traceID = TelemetryTraceID::make();
    trace.generation = m_host.dictationGeneration();

    const quint64 ticket = ++m_nextTicket;
    CancelToken cancel;
    m_retryTasks.insert(item.id, Slot{ticket, cancel});
    detach(retryJob(m_alive, item.id, contexts, trace, ticket, cancel));
}

QCoro::Task<void> InboxService::retryJob(std::shared_ptr<bool> alive, QString itemID,
                                         QList<TranscriptionPipelineContext> contexts, TelemetryContext trace,
                                         quint64 ticket, CancelToken cancel)
{
    namespace Key = TelemetryAttributeKey;
    const TelemetrySpan span =
        AppTelemetry::startSpan(kRetrySpan, trace, {{Key::destination, kInboxRetry}, {Key::inboxItemID, itemID}});
    QList<TranscriptionPipelineOutput> outputs;
    try {
        for (const TranscriptionPipelineContext& context : contexts) {
            auto running = m_dependencies.transcribe(context, span.childContext(), cancel);
            TranscriptionPipelineOutput output = co_await running;
            if (!*alive) {
                co_return;
            }
            cancel.throwIfCancelled();
            outputs.append(std::move(output));
        }
        QStringList heard;
        for (const TranscriptionPipelineOutput& output : outputs) {
            heard.append(output.cleanedText);
        }
        if (joinedText(heard).isEmpty()) {
            // Nothing was heard: the records and the item keep what they had. An item with text
            // stays completed; one without stays failed, with its recordings, to retry or delete.
            span.end(TelemetryStatus::ok(), {{Key::skipReason, QStringLiteral("no_speech")}});
            const QList<InboxItem> items = m_host.inboxItems();
            const auto index = indexOf(items, itemID);
            const bool hadText = index && !items.at(*index).transcriptText.value_or(QString()).trimmed().isEmpty();
            updateInboxItemStatus(itemID, hadText ? InboxItem::TranscriptStatus::completed
                                                  : InboxItem::TranscriptStatus::failed);
            qCCritical(lcHistoryModel) << "[Inbox] retry found no speech";
            endRetry(itemID, ticket);
            co_return;
        }
        QList<TranscriptRecord> records;
        for (qsizetype i = 0; i < contexts.size(); ++i) {
            const TranscriptionPipelineContext& context = contexts.at(i);
            const TranscriptionPipelineOutput& output = outputs.at(i);
            const QFileInfo audio(context.audioPath);
            TranscriptRecord record;
            record.recordingID = audio.completeBaseName();
            record.createdAt = context.recordingCreatedAt;
            record.updatedAt = m_dependencies.now();
            record.sourceFilename = audio.fileName();
            record.audioDuration = TranscriptRecordFields::positiveFiniteDuration(context.audioDuration);
            record.engine = output.engineName;
            record.transcriptionMode = context.transcriptionMode;
            record.localEngine = context.localEngine;
            record.modelId = context.modelId;
            record.languageCode = output.detectedLanguageCode;
            record.text = TranscriptRecordFields::trimmedText(output.cleanedText);
            record.rawText = TranscriptRecordFields::rawTextIfDifferent(output.rawText, record.text);
            record.transcriptionDuration = output.transcriptionDuration;
            records.append(record);
        }
        cancel.throwIfCancelled();
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records.at(i).text.isEmpty()) {
                continue; // a recording that gave nothing keeps the record it had
            }
            const TelemetryAttributes attributes{{Key::recordingID, records.at(i).recordingID},
                                                 {Key::destination, kInboxRetry}};
            const TelemetrySpan save = AppTelemetry::startSpan(kRecordSaveSpan, span.childContext(), attributes);
            try {
                m_store.saveTranscript(records.at(i), contexts.at(i).audioPath);
            } catch (...) {
                save.endWithError(std::current_exception(), attributes);
                throw;
            }
            save.end(TelemetryStatus::ok(), {{Key::persisted, true}});
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        span.endWithError(error);
        if (*alive) {
            if (!cancel.isCancelled() && !isCancellation(error)) {
                markRetryFailed(itemID, error);
            }
            endRetry(itemID, ticket);
        }
        co_return;
    }
    span.end(TelemetryStatus::ok());

    QStringList texts;
    for (const TranscriptionPipelineOutput& output : outputs) {
        texts.append(output.cleanedText);
    }
    // One recording keeps the text exactly as cleaned; several are joined as a stack commit joins them.
    const QString text = outputs.size() == 1 ? outputs.first().cleanedText : joinedText(texts);
    if (indexOf(m_host.inboxItems(), itemID)) {
        const WriteResult written = updateInboxItemTranscript(itemID, text, InboxItem::TranscriptStatus::completed);
        Q_UNUSED(written); // a failed write is logged by the update itself
    }
    endRetry(itemID, ticket);
}

void InboxService::markRetryFailed(const QString& itemID, const std::exception_ptr& error)
{
    updateInboxItemStatus(itemID, InboxItem::TranscriptStatus::failed);
    qCCritical(lcHistoryModel).noquote() << "[Inbox] retry transcription failed:" << errorMessage(error);
}

void InboxService::endRetry(const QString& itemID, quint64 ticket)
{
    // Only this task's own entry: a newer retry of the item keeps its slot.
    const auto found = m_retryTasks.constFind(itemID);
    if (found != m_retryTasks.cend() && found->ticket == ticket) {
        m_retryTasks.erase(found);
    }
}

} // namespace velka
