// Small operations the dictation, History, realtime and Settings parts call on the model.

#include "app/AppModel.h"

#include "telemetry/AppTelemetry.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velka {

void AppModel::removeRecordings(QList<Recording>& recordings, const QString& id)
{
    recordings.removeIf([&id](const Recording& recording) { return recording.id == id; });
}

// The file system checks the destination in the same step as the move, so a file that appears
// there after any earlier look is never replaced.
int moveFileWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
#if defined(SYS_renameat2)
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != ENOSYS && errno != EINVAL) {
        return errno;
    }
#endif
    // File systems without the flag: a hard link fails when the name is taken; then the stash
    // name is dropped.
    if (::link(from.constData(), to.constData()) != 0) {
        return errno;
    }
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

void AppModel::restoreStashedItem(const QString& stashPath, const QString& destination)
{
    const QString name = QFileInfo(destination).fileName();
    if (!QFileInfo::exists(stashPath)) {
        throw HistoryDeletionError(QStringLiteral("The deleted file \u201C") + name + QStringLiteral("\u201D is missing."));
    }
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        throw HistoryDeletionError(QStringLiteral("A file already exists at the original location for \u201C") + name
                                   + QStringLiteral("\u201D."));
    }
    const int error = moveFileWithoutReplacing(QFile::encodeName(stashPath), QFile::encodeName(destination));
    if (error == EEXIST) {
        throw HistoryDeletionError(QStringLiteral("A file already exists at the original location for \u201C") + name
                                   + QStringLiteral("\u201D."));
    }
    if (error == ENOENT && !QFileInfo::exists(stashPath)) {
        throw HistoryDeletionError(QStringLiteral("The deleted file \u201C") + name + QStringLiteral("\u201D is missing."));
    }
    if (error != 0) {
        throw Error(QStringLiteral("Couldn't restore \u201C") + name + QStringLiteral("\u201D: ")
                    + QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString AppModel::insertionAppDisplayName(const QString& bundleIdentifier) const
{
    if (m_services.applicationName) {
        if (const std::optional<QString> name = m_services.applicationName(bundleIdentifier); name && !name->isEmpty()) {
            return *name;
        }
    }
    return bundleIdentifier;
}

std::pair<QString, AITextTransform> AppModel::skipAITransform(const QString& text, TelemetrySpan* span, const QString& reason)
{
    if (span) {
        TelemetryAttributes attributes;
        attributes.insert(QStringLiteral("velka.skip_reason"), TelemetryAttributeValue(reason));
        span->addAttributes(attributes);
    }
    return {text, AITextTransform::none};
}

TextTransformRequest AppModel::makeTextTransformRequest(const QString& inputText, const StackSnapshotView& snapshot)
{
    TextTransformRequest request;
    request.inputText = inputText;
    request.transform = snapshot.aiTransform;
    request.customInstruction = snapshot.aiCustomInstruction;
    request.languageCode = snapshot.languageCode;
    request.sourceAppBundleIdentifier = snapshot.sourceAppBundleIdentifier;
    request.sourceAppName = snapshot.sourceAppName;
    request.destination = snapshot.destination == RecordingDestination::inbox ? TextTransformDestination::inbox
                                                                              : TextTransformDestination::insert;
    request.vocabulary = snapshot.vocabulary;
    return request;
}

QString AppModel::telemetryProviderName(const QString& label)
{
    const QString lower = label.toLower();
    if (lower == QStringLiteral("elevenlabs") || lower == QStringLiteral("eleven labs")) {
        return QStringLiteral("elevenlabs");
    }
    if (lower == QStringLiteral("azurespeech") || lower == QStringLiteral("azure speech")
        || lower == QStringLiteral("azure_speech")) {
        return QStringLiteral("azure_speech");
    }
    return lower;
}

} // namespace velka
