#pragma once

// Measures audio files the built-in WAV header reader cannot (compressed formats, AIFF, CAF).
// The audio area installs an implementation backed by its media decoder.

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace velka {

class AudioDurationProvider {
public:
    virtual ~AudioDurationProvider() = default;
    // The length of the media file at `path` in seconds, or no value when it cannot be
    // determined. Must not throw.
    virtual QCoro::Task<std::optional<double>> duration(QString path) = 0;
    // The same, blocking the calling thread. A History load calls it on worker threads, several
    // files at once, so it must be safe to call concurrently. By default it runs duration() to
    // completion in a local event loop; an implementation that can measure synchronously
    // should override it.
    virtual std::optional<double> blockingDuration(const QString& path) { return QCoro::waitFor(duration(path)); }
};

} // namespace velka
