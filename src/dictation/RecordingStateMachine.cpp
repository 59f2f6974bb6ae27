#include "dictation/RecordingStateMachine.h"

namespace velka::RecordingStateMachine {

std::optional<RecordingState> nextState(RecordingState state, RecordingEvent event)
{
    using S = RecordingState;
    using E = RecordingEvent;
    switch (state) {
    case S::idle:
        if (event == E::startRequested) {
            return S::starting;
        }
        break;
    case S::starting:
        if (event == E::startSucceeded) {
            return S::recording;
        }
        if (event == E::startFailed) {
            return S::idle;
        }
        if (event == E::cancelRequested) {
            return S::canceling;
        }
        break;
    case S::recording:
        if (event == E::stopRequested) {
            return S::stopping;
        }
        if (event == E::cancelRequested) {
            return S::canceling;
        }
        break;
    case S::stopping:
        if (event == E::stopCompleted) {
            return S::idle;
        }
        break;
    case S::canceling:
        if (event == E::cancelCompleted) {
            return S::idle;
        }
        break;
    }
    return std::nullopt;
}

bool isTerminal(RecordingEvent event)
{
    return event == RecordingEvent::startFailed || event == RecordingEvent::stopCompleted
        || event == RecordingEvent::cancelCompleted;
}

QString eventName(RecordingEvent event)
{
    switch (event) {
    case RecordingEvent::startRequested:
        return QStringLiteral("startRequested");
    case RecordingEvent::startSucceeded:
        return QStringLiteral("startSucceeded");
    case RecordingEvent::startFailed:
        return QStringLiteral("startFailed");
    case RecordingEvent::stopRequested:
        return QStringLiteral("stopRequested");
    case RecordingEvent::stopCompleted:
        return QStringLiteral("stopCompleted");
    case RecordingEvent::cancelRequested:
        return QStringLiteral("cancelRequested");
    case RecordingEvent::cancelCompleted:
        return QStringLiteral("cancelCompleted");
    }
    return {};
}

} // namespace velka::RecordingStateMachine
