#pragma once

// What the History, Inbox and import operations need of the application model: its published
// state (read and written on the main thread), a few settings and the recording controller's
// flags. The application model implements it; tests use a fake that only stores values. The
// published values (PendingHistoryDeletion, ImportState, HistoryTranscriptionState) are the
// application model's own, from core/AppStateValues.h.

#include "core/AppStateValues.h"
#include "core/InboxItem.h"
#include "core/Recording.h"
#include "core/TranscriptionConfigResolver.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"
#include "text/settings/TextProcessingSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velka {

// The settings these operations read, as the application model holds them at the moment of the call.
struct HistorySettings {
    bool localOnlyMode = false;
    TranscriptionMode transcriptionMode = TranscriptionMode::local;
    LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;
    TranscriptionLanguageOption transcriptionLanguage = TranscriptionLanguageOption::auto_;
    QString customLanguageCode;
    // "Auto", "English (en)", "Custom (xx)"...
    QString transcriptionLanguageLabel;
    TextProcessingSettings textProcessing;
    QString openAITranscriptionPrompt;
    bool keepRecordings = true;
    bool keepTranscripts = true;
    QString azureSpeechRegion;
    QString azureSpeechEndpoint;
};

class HistoryHost {
public:
    virtual ~HistoryHost();

    // The History list, newest first; shared with the recording controller.
    virtual QList<Recording> recordings() const = 0;
    virtual void setRecordings(const QList<Recording>& recordings) = 0;
    // Changes the list where it lives, so that no second copy of a long list is made for the
    // change of one entry; `change` returns whether it changed anything, and only then is the
    // list published again.
    virtual void changeRecordings(const std::function<bool(QList<Recording>&)>& change) = 0;
    virtual std::optional<Recording> lastRecording() const = 0;
    virtual void setLastRecording(const std::optional<Recording>& recording) = 0;
    virtual void setIsLoadingRecordings(bool loading) = 0;
    virtual void setRecordingsLoadError(const std::optional<QString>& error) = 0;
    virtual void setPendingHistoryDeletion(const std::optional<PendingHistoryDeletion>& deletion) = 0;

    virtual QList<InboxItem> inboxItems() const = 0;
    virtual void setInboxItems(const QList<InboxItem>& items) = 0;

    virtual void setImportState(const ImportState& state) = 0;
    virtual void setImportFailures(const QStringList& failures) = 0;
    virtual void setHistoryTranscriptionState(const HistoryTranscriptionState& state) = 0;

    virtual bool isRecording() const = 0;
    virtual qint64 dictationGeneration() const = 0;
    virtual HistorySettings historySettings() const = 0;
    // A fresh snapshot of the engine and model selections (TranscriptionConfigResolver::makeContext).
    virtual TranscriptionConfigResolver::Context transcriptionResolverContext() const = 0;
    virtual bool hasAPIKey(TranscriptionMode mode) const = 0;
    // Ends every piece of stack work that would still write to the Inbox item
    // (RecordingStackCoordinator::cancelInboxItem).
    virtual void cancelInboxStackWork(const QString& itemID) = 0;
};

} // namespace velka
