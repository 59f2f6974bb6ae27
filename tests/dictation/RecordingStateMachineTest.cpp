#include "dictation/RecordingStateMachine.h"

#include "support/recording/RecordingTestRig.h"

#include <gtest/gtest.h>

#include <map>

namespace velka {
namespace {

using S = RecordingState;
using E = RecordingEvent;

constexpr S kStates[] = {S::idle, S::starting, S::recording, S::stopping, S::canceling};
constexpr E kEvents[] = {E::startRequested, E::startSucceeded, E::startFailed, E::stopRequested,
                         E::stopCompleted,  E::cancelRequested, E::cancelCompleted};

TEST(RecordingStateMachine, AllowsExactlyTheSevenPairsOfTheTable)
{
    const std::map<std::pair<S, E>, S> allowed = {
        {{S::idle, E::startRequested}, S::starting},      {{S::starting, E::startSucceeded}, S::recording},
        {{S::starting, E::startFailed}, S::idle},         {{S::starting, E::cancelRequested}, S::canceling},
        {{S::recording, E::stopRequested}, S::stopping},  {{S::recording, E::cancelRequested}, S::canceling},
        {{S::stopping, E::stopCompleted}, S::idle},       {{S::canceling, E::cancelCompleted}, S::idle},
    };
    int pairs = 0;
    for (S state : kStates) {
        for (E event : kEvents) {
            ++pairs;
            const auto it = allowed.find({state, event});
            const auto next = RecordingStateMachine::nextState(state, event);
            if (it == allowed.end()) {
                EXPECT_FALSE(next.has_value()) << rawValue(state).toStdString() << " via "
                                               << RecordingStateMachine::eventName(event).toStdString();
            } else {
                ASSERT_TRUE(next.has_value()) << rawValue(state).toStdString();
                EXPECT_EQ(*next, it->second);
            }
        }
    }
    EXPECT_EQ(pairs, 35);
}

TEST(RecordingStateMachine, RawValuesParseExactly)
{
    EXPECT_EQ(enumFromRaw<RecordingState>(u"recording"), RecordingState::recording);
    EXPECT_FALSE(enumFromRaw<RecordingState>(u"Recording").has_value());
}

struct TransitionCase {
    S from;
    E event;
    bool accepted;
    S after;
    bool forced;
};

class RecordingTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

// Drives the coordinator's machine into `from` by its own transitions, then applies `event`.
void driveTo(RecordingCoordinator& coordinator, S target)
{
    const QString ctx = QStringLiteral("test");
    switch (target) {
    case S::idle:
        return;
    case S::starting:
        coordinator.transition(E::startRequested, ctx);
        return;
    case S::recording:
        coordinator.transition(E::startRequested, ctx);
        coordinator.transition(E::startSucceeded, ctx);
        return;
    case S::stopping:
        driveTo(coordinator, S::recording);
        coordinator.transition(E::stopRequested, ctx);
        return;
    case S::canceling:
        driveTo(coordinator, S::recording);
        coordinator.transition(E::cancelRequested, ctx);
        return;
    }
}

TEST_P(RecordingTransitionTest, MirrorsIntoTheHostAndReleasesThePressOnIdle)
{
    const TransitionCase c = GetParam();
    test::RecordingTestRig rig;
    driveTo(*rig.coordinator, c.from);
    rig.host.calls.clear();
    rig.host.stateHistory.clear();

    EXPECT_EQ(rig.coordinator->transition(c.event, QStringLiteral("test")), c.accepted);
    EXPECT_EQ(rig.coordinator->recordingState(), c.after);
    EXPECT_EQ(rig.host.state, c.after);
    EXPECT_EQ(rig.host.recordingFlag, c.after == S::recording);
    const bool wentIdle = c.accepted && c.after == S::idle && c.from != S::idle;
    EXPECT_EQ(rig.host.calls.contains(QStringLiteral("releasePress")), wentIdle);
    EXPECT_EQ(rig.host.calls.contains(QStringLiteral("tryRestart")), wentIdle);
    if (wentIdle) {
        // The published state is written before the restart check reads it.
        EXPECT_LT(rig.host.calls.indexOf(QStringLiteral("state:idle")), rig.host.calls.indexOf(QStringLiteral("tryRestart")));
    }
    if (!c.accepted || c.from == c.after) {
        EXPECT_TRUE(rig.host.stateHistory.isEmpty()) << "an unchanged state is not written again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingTransitionTest,
    ::testing::Values(
        TransitionCase{S::idle, E::startRequested, true, S::starting, false},
        TransitionCase{S::starting, E::startSucceeded, true, S::recording, false},
        TransitionCase{S::idle, E::stopRequested, false, S::idle, false},
        TransitionCase{S::starting, E::stopRequested, false, S::starting, false},
        TransitionCase{S::stopping, E::cancelRequested, false, S::stopping, false},
        TransitionCase{S::recording, E::startRequested, false, S::recording, false},
        // Terminal events always end at idle: accepted in their own state, forced elsewhere,
        // a silent yes when already idle.
        TransitionCase{S::idle, E::stopCompleted, true, S::idle, false},
        TransitionCase{S::recording, E::cancelCompleted, true, S::idle, true},
        TransitionCase{S::canceling, E::startFailed, true, S::idle, true},
        TransitionCase{S::stopping, E::stopCompleted, true, S::idle, false},
        TransitionCase{S::starting, E::stopCompleted, true, S::idle, true}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) {
        return (rawValue(info.param.from) + QStringLiteral("_") + RecordingStateMachine::eventName(info.param.event))
            .toStdString();
    });

TEST(RecordingCoordinatorCreation, StartsFromTheHostsStateAndReleasesThePressAtIdle)
{
    test::RecordingTestRig rig; // the rig's host starts idle
    EXPECT_EQ(rig.coordinator->recordingState(), S::idle);
    EXPECT_EQ(rig.host.calls, (QStringList{QStringLiteral("releasePress"), QStringLiteral("tryRestart")}));
    EXPECT_TRUE(rig.host.stateHistory.isEmpty());
}

} // namespace
} // namespace velka
