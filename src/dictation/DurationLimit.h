#pragma once

// The duration limit of a recording: the longest the selected model accepts, and how long the
// capture may run so that its file stays within that model's limits.

#include "core/TranscriptionMode.h"

#include <QString>

#include <optional>

namespace velka::DurationLimit {

// Bytes of the WAV header in front of the samples of every recording file.
inline constexpr double kWavHeaderBytes = 44;
// How long before the limit the capture is stopped, so the audio that arrives while the
// recorder shuts down still fits.
inline constexpr double kStopMargin = 0.5;

// The model's limit in seconds for 16-bit mono audio at `sampleRate`: the maximum duration, the
// size limit's seconds, or the smaller of both; none when the model is unlimited.
std::optional<double> recordingLimitDuration(const TranscriptionModelLimits& limits, double sampleRate);

// Seconds of capture after which the recording must stop so that its file passes
// `limits.violationMessage`: the size limit counts the header, and both limits keep the stop
// margin. Never below zero; none when unlimited.
std::optional<double> captureStopAfter(const TranscriptionModelLimits& limits, double sampleRate);

// "10 min", "12:34", "0:45", "2 hr", "1 hr 30 min" (fractions of a second are dropped; from one
// hour on, seconds are not shown).
QString formatDurationLimit(double seconds);

} // namespace velka::DurationLimit
