#include "audio/RecordingFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace velka {

QString recordingTimestamp(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
}

std::unique_ptr<WavWriter> createRecordingFile(const QString& directory, const QDateTime& startedAt, const WavFormat& format)
{
    const QString stamp = recordingTimestamp(startedAt);
    QDir dir(directory);
    for (int n = 1; n <= 10000; ++n) {
        const QString name = n == 1 ? stamp + QStringLiteral("Z.wav") : QStringLiteral("%1Z-%2.wav").arg(stamp).arg(n);
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path)) {
            continue;
        }
        try {
            return WavWriter::create(path, format, WavWriter::Mode::exclusive);
        } catch (const WavError&) {
            if (QFileInfo::exists(path)) {
                continue; // taken between the check and the creation
            }
            throw;
        }
    }
    throw WavError(QStringLiteral("No free recording file name."));
}

} // namespace velka
