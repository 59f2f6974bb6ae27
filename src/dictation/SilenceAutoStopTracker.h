#pragma once

#include <algorithm>
#include <optional>

namespace velka {

// When a toggle-mode recording has been silent long enough to stop by itself. Times are
// seconds of uptime. Tracking is on only while both uptimes are set.
struct SilenceAutoStopTracker {
    // A level below it is silence; at or above it, sound.
    double levelThreshold = 0.02;
    double silenceDuration = 3.0;
    double minimumRecordingDuration = 0.8;
    std::optional<double> startedAtUptime;
    std::optional<double> lastAboveThresholdUptime;

    bool isTracking() const { return startedAtUptime && lastAboveThresholdUptime; }

    void switchOff()
    {
        startedAtUptime.reset();
        lastAboveThresholdUptime.reset();
    }

    // Arms tracking at `now` with the user's silence setting kept within 1...10 s.
    void arm(double silenceSeconds, double now)
    {
        silenceDuration = std::min(std::max(silenceSeconds, 1.0), 10.0);
        startedAtUptime = now;
        lastAboveThresholdUptime = now;
    }

    // Takes one level value; true when the recording should stop now.
    bool shouldStop(double level, double now)
    {
        if (!isTracking()) {
            return false;
        }
        if (level >= levelThreshold) {
            lastAboveThresholdUptime = now;
            return false;
        }
        return now - *startedAtUptime >= minimumRecordingDuration
            && now - *lastAboveThresholdUptime >= silenceDuration;
    }
};

} // namespace velka
