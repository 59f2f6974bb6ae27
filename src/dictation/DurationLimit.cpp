#include "dictation/DurationLimit.h"

#include <algorithm>
#include <cmath>

namespace velka::DurationLimit {

std::optional<double> recordingLimitDuration(const TranscriptionModelLimits& limits, double sampleRate)
{
    if (!limits.maxFileSizeBytes) {
        return limits.maxDuration;
    }
    const double bytesPerSecond = sampleRate * 2;
    if (bytesPerSecond <= 0) {
        return limits.maxDuration;
    }
    const double byteLimit = static_cast<double>(*limits.maxFileSizeBytes) / bytesPerSecond;
    if (limits.maxDuration) {
        return std::min(byteLimit, *limits.maxDuration);
    }
    return byteLimit;
}

std::optional<double> captureStopAfter(const TranscriptionModelLimits& limits, double sampleRate)
{
    std::optional<double> stopAfter = limits.maxDuration;
    const double bytesPerSecond = sampleRate * 2;
    if (limits.maxFileSizeBytes && bytesPerSecond > 0) {
        const double sizeSeconds = (static_cast<double>(*limits.maxFileSizeBytes) - kWavHeaderBytes) / bytesPerSecond;
        stopAfter = stopAfter ? std::min(*stopAfter, sizeSeconds) : sizeSeconds;
    }
    if (!stopAfter) {
        return std::nullopt;
    }
    return std::max(0.0, *stopAfter - kStopMargin);
}

QString formatDurationLimit(double seconds)
{
    const qint64 t = std::isfinite(seconds) ? static_cast<qint64>(seconds) : 0;
    const qint64 m = t / 60;
    if (t >= 3600) {
        if (m % 60 != 0) {
            return QStringLiteral("%1 hr %2 min").arg(m / 60).arg(m % 60);
        }
        return QStringLiteral("%1 hr").arg(m / 60);
    }
    if (t % 60 == 0) {
        return QStringLiteral("%1 min").arg(m);
    }
    return QStringLiteral("%1:%2").arg(m).arg(t % 60, 2, 10, QLatin1Char('0'));
}

} // namespace velka::DurationLimit
