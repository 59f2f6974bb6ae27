#include "audio/MediaDurationProvider.h"

#include "audio/FfmpegMedia.h"
#include "audio/WavFile.h"
#include "core/RecordingLibrary.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace velka {

std::optional<double> MediaDurationProvider::durationNow(const QString& path)
{
    const double wav = WavReader::durationOf(path);
    if (wav >= 0) {
        return wav;
    }
    return probeMediaDuration(path);
}

QCoro::Task<std::optional<double>> MediaDurationProvider::duration(QString path)
{
    QFuture<std::optional<double>> future = QtConcurrent::run([path] { return durationNow(path); });
    co_return co_await future;
}

std::optional<double> MediaDurationProvider::blockingDuration(const QString& path)
{
    return durationNow(path);
}

void installMediaDurationProvider()
{
    RecordingLibrary::setDurationProvider(std::make_shared<MediaDurationProvider>());
}

} // namespace velka
