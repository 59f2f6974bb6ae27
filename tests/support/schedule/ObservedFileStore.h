#pragma once

// A DictationFileStore that reports every transcript record and Inbox item it wrote, after the
// store under it succeeded, so a test sees each version of each file as it reached the disk;
// every transcript record and Inbox item write that failed; and, for every step of any kind,
// that it is about to run and whether it failed.

#include "dictation/DictationFileStore.h"

#include <functional>
#include <utility>

namespace velka::test {

class ObservedFileStore final : public DictationFileStore {
public:
    explicit ObservedFileStore(DictationFileStore& inner) : m_inner(inner) {}

    std::function<void(const TranscriptRecord&)> onTranscriptSaved;
    std::function<void(const InboxItem&)> onInboxItemWritten;
    std::function<void(const InboxItem&)> onInboxItemWriteFailed;
    std::function<void(const TranscriptRecord&)> onTranscriptSaveFailed;
    // Before each step, and when one failed.
    std::function<void(Operation)> beforeStep;
    std::function<void(Operation)> onStepFailed;
    // A file that could not be removed (its path, or the name of the record or item file).
    std::function<void(const QString& path)> onRemoveFailed;

    void saveTranscript(const TranscriptRecord& record, const QString& recordingPath) override
    {
        try {
            step(Operation::saveTranscript, [&] { m_inner.saveTranscript(record, recordingPath); });
        } catch (...) {
            if (onTranscriptSaveFailed) {
                onTranscriptSaveFailed(record);
            }
            throw;
        }
        if (onTranscriptSaved) {
            onTranscriptSaved(record);
        }
    }
    void removeTranscript(const QString& recordingID) override
    {
        removal(Operation::removeTranscript, recordingID + QStringLiteral(".json"),
                [&] { m_inner.removeTranscript(recordingID); });
    }
    void writeInboxItem(const InboxItem& item) override
    {
        try {
            step(Operation::writeInboxItem, [&] { m_inner.writeInboxItem(item); });
        } catch (...) {
            if (onInboxItemWriteFailed) {
                onInboxItemWriteFailed(item);
            }
            throw;
        }
        if (onInboxItemWritten) {
            onInboxItemWritten(item);
        }
    }
    void removeInboxItem(const QString& id) override
    {
        removal(Operation::removeInboxItem, id + QStringLiteral(".json"), [&] { m_inner.removeInboxItem(id); });
    }
    QString makeStashDirectory(const QString& name) override
    {
        return step(Operation::makeStashDirectory, [&] { return m_inner.makeStashDirectory(name); });
    }
    void writeJsonFile(const QString& path, const QJsonObject& object) override
    {
        step(Operation::writeJsonFile, [&] { m_inner.writeJsonFile(path, object); });
    }
    void moveFile(const QString& from, const QString& to) override
    {
        step(Operation::moveFile, [&] { m_inner.moveFile(from, to); });
    }
    void removeFile(const QString& path) override
    {
        removal(Operation::removeFile, path, [&] { m_inner.removeFile(path); });
    }
    void removeFolder(const QString& path) override
    {
        step(Operation::removeFolder, [&] { m_inner.removeFolder(path); });
    }

private:
    template <typename Step>
    void removal(Operation operation, const QString& name, Step&& run)
    {
        try {
            step(operation, std::forward<Step>(run));
        } catch (...) {
            if (onRemoveFailed) {
                onRemoveFailed(name);
            }
            throw;
        }
    }

    template <typename Step>
    auto step(Operation operation, Step&& run) -> decltype(run())
    {
        if (beforeStep) {
            beforeStep(operation);
        }
        try {
            return run();
        } catch (...) {
            if (onStepFailed) {
                onStepFailed(operation);
            }
            throw;
        }
    }

    DictationFileStore& m_inner;
};

} // namespace velka::test
