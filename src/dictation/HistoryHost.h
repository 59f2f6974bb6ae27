#pragma once

// What the History, Inbox and import operations need of the application model: its published
// state (read and written on the main thread), a few settings and the recording controller's
// flags. The application model implements it; tests use a fake that only stores values.

#include "core/InboxItem.h"
#include "core/Recording.h"
#include "core/TranscriptionConfigResolver.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"
#include "text/settings/TextProcessingSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace velka {

// A History entry whose deletion can still be undone. Paths are absolute local paths.
struct PendingHistoryDeletion {
    QString id; // upper-case UUID text; also the name of the stash folder
    Recording recording;
    std::optional<QString> audioOriginalPath;
    std::optional<QString> transcriptOriginalPath;
    std::optional<QString> audioStashPath;
    std::optional<QString> transcriptStashPath;
    QString stashDirectory;
    bool wasLastRecording = false;

    friend bool operator==(const PendingHistoryDeletion&, const PendingHistoryDeletion&) = default;
};

// The progress and result banner of a media import.
struct ImportState {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Importing {
        int current = 0;
        int total = 0;
        QString filename;
        friend bool operator==(const Importing&, const Importing&) = default;
    };
    struct Completed {
        int imported = 0;
        int failed = 0;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    std::variant<Idle, Importing, Completed> value = Idle{};

    static ImportState idle() { return {}; }
    static ImportState importing(int current, int total, QString filename)
    {
        return {Importing{current, total, std::move(filename)}};
    }
    static ImportState completed(int imported, int failed) { return {Completed{imported, failed}}; }
    friend bool operator==(const ImportState&, const ImportState&) = default;
};

// The status of a re-transcription of a History entry.
struct HistoryTranscriptionState {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Transcribing {
        QString recordingID;
        QString filename;
        QString engineName;
        QString modelDisplayName;
        QString languageLabel;
        friend bool operator==(const Transcribing&, const Transcribing&) = default;
    };
    struct Completed {
        QString filename;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        QString filename;
        QString message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Idle, Transcribing, Completed, Failed> value = Idle{};

    static HistoryTranscriptionState idle() { return {}; }
    friend bool operator==(const HistoryTranscriptionState&, const HistoryTranscriptionState&) = default;
};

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
