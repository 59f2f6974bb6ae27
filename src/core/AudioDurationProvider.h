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
};

} // namespace velka
