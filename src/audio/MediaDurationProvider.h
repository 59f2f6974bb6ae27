#pragma once

#include "core/AudioDurationProvider.h"

namespace velka {

// Lengths of recordings: our own WAV reader (which copes with unfinished headers), FFmpeg for
// compressed and other containers. Runs the probe on a worker thread.
class MediaDurationProvider final : public AudioDurationProvider {
public:
    QCoro::Task<std::optional<double>> duration(QString path) override;
    std::optional<double> blockingDuration(const QString& path) override;
    // The same, synchronously.
    static std::optional<double> durationNow(const QString& path);
};

// Makes the recording library measure non-WAV recordings with MediaDurationProvider.
void installMediaDurationProvider();

} // namespace velka
