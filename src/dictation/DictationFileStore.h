#pragma once

// Every file step of the History and Inbox operations goes through one small store, so a failed
// write is always seen by the operation that made it, and tests can fail or stop any single step.

#include "core/InboxItem.h"
#include "core/TranscriptRecord.h"
#include "core/runtime/Error.h"

#include <QJsonObject>
#include <QString>

namespace velka {

// A file step failed. message() says what and why, naming no file contents.
class DictationFileStoreError : public Error {
public:
    explicit DictationFileStoreError(QString message);
};

class DictationFileStore {
public:
    enum class Operation {
        saveTranscript,
        removeTranscript,
        writeInboxItem,
        removeInboxItem,
        makeStashDirectory,
        writeJsonFile,
        moveFile,
        removeFile,
        removeFolder,
    };

    virtual ~DictationFileStore();

    // The transcript record of the audio file at `recordingPath` (Transcripts/<stem>.json), written
    // atomically.
    virtual void saveTranscript(const TranscriptRecord& record, const QString& recordingPath) = 0;
    // Removes Transcripts/<recordingID>.json; an absent record is no failure.
    virtual void removeTranscript(const QString& recordingID) = 0;
    // Writes Inbox/<id>.json atomically in the item file format.
    virtual void writeInboxItem(const InboxItem& item) = 0;
    // Removes Inbox/<id>.json; an absent file is no failure.
    virtual void removeInboxItem(const QString& id) = 0;
    // Creates PendingDeletes/<name>/ (and its parents) and returns its path.
    virtual QString makeStashDirectory(const QString& name) = 0;
    // Writes a small JSON file atomically.
    virtual void writeJsonFile(const QString& path, const QJsonObject& object) = 0;
    // Moves a file; never replaces a file at `to` (that fails). Fails when `from` is missing.
    virtual void moveFile(const QString& from, const QString& to) = 0;
    // Removes one file; a missing file fails.
    virtual void removeFile(const QString& path) = 0;
    // Removes a folder with its contents; a missing folder is no failure.
    virtual void removeFolder(const QString& path) = 0;
};

// The store of the running application: the core stores and the file system.
class LiveDictationFileStore final : public DictationFileStore {
public:
    void saveTranscript(const TranscriptRecord& record, const QString& recordingPath) override;
    void removeTranscript(const QString& recordingID) override;
    void writeInboxItem(const InboxItem& item) override;
    void removeInboxItem(const QString& id) override;
    QString makeStashDirectory(const QString& name) override;
    void writeJsonFile(const QString& path, const QJsonObject& object) override;
    void moveFile(const QString& from, const QString& to) override;
    void removeFile(const QString& path) override;
    void removeFolder(const QString& path) override;

    static LiveDictationFileStore& shared();
};

// Moves `from` to `to` in one step that fails with EEXIST instead of replacing a file at `to`:
// renameat2(RENAME_NOREPLACE), or link + unlink where the file system lacks it. Returns 0 or
// the errno of the failure.
int moveFileNoReplace(const QString& from, const QString& to);

QString operationName(DictationFileStore::Operation operation);

} // namespace velka
