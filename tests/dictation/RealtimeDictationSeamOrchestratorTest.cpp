// The recording control driving the realtime dictation orchestration through its seam.

#include "dictation/RealtimeDictationOrchestrator.h"
#include "dictation/RealtimeDictationSeamOrchestrator.h"
#include "core/KeychainStore.h"
#include "support/realtime/FakeRealtimeDictationHost.h"
#include "support/recording/RecordingTestRig.h"

#include <gtest/gtest.h>

namespace velka {
namespace {

// A live session that only counts its starts and cancels.
struct QuietSession final : RealtimeSessionHandle {
    QuietSession()
    {
        auto made = RealtimeTranscriptionStream::make({});
        stream = std::make_shared<RealtimeTranscriptionStream>(std::move(made.first));
        events = made.second;
    }
    QCoro::Task<RealtimeTranscriptionStream> start() override
    {
        ++starts;
        co_return std::move(*stream);
    }
    QCoro::Task<void> appendAudio(QByteArray) override { co_return; }
    QCoro::Task<void> commit() override { co_return; }
    void cancel() override
    {
        ++cancels;
        events.finish();
    }
    bool audioWasDropped() const override { return false; }

    std::shared_ptr<RealtimeTranscriptionStream> stream;
    RealtimeEventContinuation<RealtimeTranscriptionEvent> events;
    int starts = 0;
    int cancels = 0;
};

TEST(RealtimeDictationSeamOrchestratorTest, RecordingControlStartsAndCancelsTheProvidersSession)
{
    test::RecordingTestRig rig;
    InMemoryKeychainStore keychain;
    test::FakeRealtimeDictationHost realtimeHost;
    realtimeHost.mode = TranscriptionMode::mistral;
    RealtimeSessionEnvironment environment;
    environment.keychain = &keychain;
    environment.clock = &rig.clock;
    RealtimeDictationOrchestrator orchestrator(realtimeHost, environment);
    auto session = std::make_shared<QuietSession>();
    QList<StreamingRecorderKind> made;
    orchestrator.setSessionMaker([&](StreamingRecorderKind kind, const RealtimeStartParameters&) {
        made << kind;
        return session;
    });
    OrchestratorRealtimeDictationSeam seam(orchestrator);
    rig.services.realtime = &seam;
    RecordingStackCoordinator stacks(rig.host, rig.services, *rig.output);
    RecordingCoordinator coordinator(rig.host, rig.services, *rig.output, stacks);

    EXPECT_FALSE(seam.shouldUseRealtimeForDictation(StreamingRecorderKind::openAI));
    EXPECT_TRUE(seam.shouldUseRealtimeForDictation(StreamingRecorderKind::mistral));

    coordinator.startRecording();
    realtimeHost.currentJob = rig.host.jobID;
    ASSERT_EQ(coordinator.recordingState(), RecordingState::recording);
    EXPECT_EQ(made, QList<StreamingRecorderKind>{StreamingRecorderKind::mistral});
    EXPECT_EQ(rig.recorders.mistral.core.startCount, 1);
    const auto context = seam.realtimeContext(StreamingRecorderKind::mistral);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->jobID, *rig.host.jobID);
    EXPECT_EQ(context->generation, rig.host.generation);

    coordinator.cancelCurrentDictation();
    EXPECT_EQ(coordinator.recordingState(), RecordingState::idle);
    EXPECT_FALSE(seam.realtimeContext(StreamingRecorderKind::mistral).has_value());
    EXPECT_FALSE(rig.recorders.mistral.core.recording);
}

} // namespace
} // namespace velka
