#include "support/history/FaultInjectingFileStore.h"

#include <cstdio>
#include <cstdlib>

namespace velka::test {

void FaultInjectingFileStore::step(Operation operation, const QString& path)
{
    m_calls.append(Call{operation, path});
    const ActiveRule* firing = nullptr;
    for (ActiveRule& active : m_rules) {
        if (active.rule.operation && *active.rule.operation != operation) {
            continue;
        }
        if (!active.rule.pathContains.isEmpty() && !path.contains(active.rule.pathContains)) {
            continue;
        }
        if (++active.matches == active.rule.nth && !firing) {
            firing = &active;
        }
    }
    if (!firing) {
        return;
    }
    if (firing->rule.action == Action::exitProcess) {
        std::fflush(nullptr);
        std::_Exit(firing->rule.exitCode);
    }
    ++m_failures;
    throw DictationFileStoreError(QStringLiteral("Injected failure of %1").arg(operationName(operation)));
}

void FaultInjectingFileStore::saveTranscript(const TranscriptRecord& record, const QString& recordingPath)
{
    step(Operation::saveTranscript, recordingPath);
    m_inner.saveTranscript(record, recordingPath);
}

void FaultInjectingFileStore::removeTranscript(const QString& recordingID)
{
    step(Operation::removeTranscript, recordingID);
    m_inner.removeTranscript(recordingID);
}

void FaultInjectingFileStore::writeInboxItem(const InboxItem& item)
{
    step(Operation::writeInboxItem, item.id);
    m_inner.writeInboxItem(item);
}

void FaultInjectingFileStore::removeInboxItem(const QString& id)
{
    step(Operation::removeInboxItem, id);
    m_inner.removeInboxItem(id);
}

QString FaultInjectingFileStore::makeStashDirectory(const QString& name)
{
    step(Operation::makeStashDirectory, name);
    return m_inner.makeStashDirectory(name);
}

void FaultInjectingFileStore::writeJsonFile(const QString& path, const QJsonObject& object)
{
    step(Operation::writeJsonFile, path);
    m_inner.writeJsonFile(path, object);
}

void FaultInjectingFileStore::moveFile(const QString& from, const QString& to)
{
    step(Operation::moveFile, from + QStringLiteral(" -> ") + to);
    m_inner.moveFile(from, to);
}

void FaultInjectingFileStore::removeFile(const QString& path)
{
    step(Operation::removeFile, path);
    m_inner.removeFile(path);
}

void FaultInjectingFileStore::removeFolder(const QString& path)
{
    step(Operation::removeFolder, path);
    m_inner.removeFolder(path);
}

} // namespace velka::test
