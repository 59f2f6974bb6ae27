#pragma once

#include "core/AppStateValues.h"

#include <QString>

#include <optional>

namespace velka {

// What may happen to a dictation's recording; the names appear in log lines.
enum class RecordingEvent {
    startRequested,
    startSucceeded,
    startFailed,
    stopRequested,
    stopCompleted,
    cancelRequested,
    cancelCompleted,
};

namespace RecordingStateMachine {

// The next state, or none when the event is not allowed in `state`. Seven pairs are allowed:
// a start only leaves idle, a stop is only requested while recording, a cancel while starting
// or recording, and stopping and canceling each end only with their own completion.
std::optional<RecordingState> nextState(RecordingState state, RecordingEvent event);

// startFailed, stopCompleted and cancelCompleted: a late one always brings the machine to idle.
bool isTerminal(RecordingEvent event);

QString eventName(RecordingEvent event);

} // namespace RecordingStateMachine

} // namespace velka
