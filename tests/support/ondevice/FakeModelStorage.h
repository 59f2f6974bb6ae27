#pragma once

// The real disk with faults on demand: a volume that fills up after a number of written bytes,
// a fixed free-space answer, and deletions that fail.

#include "ondevice/ModelStorage.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace velka::test {

class FakeModelStorage : public ModelStorage {
public:
    // Free space reported to the free-space check; the real figure when unset.
    std::optional<qint64> freeBytes;
    // Writes beyond this many bytes (over all files) fail with "No space left on device".
    std::optional<qint64> writeBudget;
    // Each write sleeps this long first (a slow disk).
    std::optional<int> writeDelayMs;
    // Deletions of paths starting with this prefix fail.
    std::optional<QString> failRemovalUnder;

    std::optional<qint64> availableBytes(const QString& path) const override;
    std::unique_ptr<ModelFileWriter> createFile(const QString& path) override;
    std::optional<QString> removeTree(const QString& path) override;

    qint64 bytesWritten() const { return m_written; }
    QStringList createdFiles() const;

private:
    friend class BudgetWriter;
    std::atomic<qint64> m_written{0};
    mutable std::mutex m_mutex;
    QStringList m_created;
};

} // namespace velka::test
