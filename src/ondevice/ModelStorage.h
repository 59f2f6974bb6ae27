#pragma once

// The disk as the model downloads see it: free space, file writes and deletions. Tests replace
// it to run out of space after a number of bytes or to refuse a deletion.

#include "core/runtime/Error.h"

#include <QString>

#include <memory>
#include <optional>

namespace velka {

// A file or folder operation of the model storage failed; the message is the system's text.
class ModelStorageError : public Error {
public:
    explicit ModelStorageError(QString message);
};

// One file being written. Methods may be called from any one thread at a time.
class ModelFileWriter {
public:
    virtual ~ModelFileWriter();
    // Throws ModelStorageError when the bytes cannot all be written.
    virtual void write(const char* data, qint64 size) = 0;
    // Flushes the file to the disk (fsync) and closes it; throws ModelStorageError.
    virtual void finish() = 0;
};

class ModelStorage {
public:
    virtual ~ModelStorage();

    // Free bytes for the volume that holds `path` (or its nearest existing ancestor); no value
    // when the file system does not say.
    virtual std::optional<qint64> availableBytes(const QString& path) const = 0;
    // Creates (or truncates) a file; throws ModelStorageError.
    virtual std::unique_ptr<ModelFileWriter> createFile(const QString& path) = 0;
    // Deletes a file or a folder tree; an absent path is not a failure. Returns the reason of a
    // failure.
    virtual std::optional<QString> removeTree(const QString& path) = 0;

    // The real disk; one shared instance, thread-safe.
    static std::shared_ptr<ModelStorage> system();
};

// The first of `path` and its ancestors that exists; no value when none does.
std::optional<QString> existingPath(const QString& path);

} // namespace velka
