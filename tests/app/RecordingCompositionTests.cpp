// The recording control composed over the application model: hotkey events reach the real
// coordinator through the model, the model publishes the recording state, and a finished
// dictation's text reaches the focused control; a cancel leaves nothing behind.

#include "app/RecordingComposition.h"
#include "support/app/FakeAppServices.h"
#include "support/recording/RecordingTestRig.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace std::chrono_literals;
using K = HotkeyServiceEvent::Kind;

class RecordingCompositionTest : public ::testing::Test {
protected:
    RecordingCompositionTest()
    {
        env.storeKey(TranscriptionMode::openAI, QStringLiteral("sk-test"));
        rig.engine->defaultText = QStringLiteral("hello from the model");
        AppServices services = env.services();
        services.openAIEngine = rig.engine;
        RecordingServices recording = rig.services;
        recording.clock = &rig.clock;
        services.makeRecordingCoordinator = [this, recording](AppModel& model) {
            auto made = std::make_shared<RecordingComposition>(model, recording, rig.history, realtime);
            composition = made.get();
            return made;
        };
        model = std::make_unique<AppModel>(services, env.defaults);
        model->setTranscriptionMode(TranscriptionMode::openAI);
        advance(300ms);
    }

    // The model's clock and the recording services' clock are two manual clocks: move both.
    void advance(std::chrono::milliseconds delta)
    {
        const auto end = rig.clock.monotonic() + delta;
        while (rig.clock.monotonic() < end) {
            env.clock.advance(10ms);
            rig.clock.advance(10ms);
        }
        env.clock.runDue();
        rig.clock.runDue();
    }

    QStringList wavFiles() const
    {
        return QDir(rig.dir.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    FakeAppEnvironment env;
    RecordingTestRig rig;
    NullRealtimeDictationSeam realtime;
    RecordingComposition* composition = nullptr;
    std::unique_ptr<AppModel> model;
};

TEST_F(RecordingCompositionTest, HotkeyDownAndUpPutTheTranscriptIntoTheFocusedControl)
{
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(100ms);
    ASSERT_NE(composition, nullptr) << "the model composes its coordinator on first use";
    EXPECT_EQ(model->recordingState(), RecordingState::recording);
    EXPECT_TRUE(model->isRecording());
    EXPECT_EQ(rig.recorders.file.core.startCount, 1);

    advance(1500ms);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    advance(200ms);
    EXPECT_NE(model->recordingState(), RecordingState::recording);
    advance(5s); // past the commit pause

    EXPECT_EQ(rig.engine->calls.size(), 1);
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("hello from the model "));
    EXPECT_EQ(model->recordingState(), RecordingState::idle);
    EXPECT_FALSE(model->isRecording());
    ASSERT_EQ(rig.history.savedRecords.size(), 1u);
    EXPECT_EQ(rig.history.savedRecords.begin()->second.text, QStringLiteral("hello from the model"));
    ASSERT_TRUE(model->lastRecording().has_value());
    EXPECT_EQ(model->lastRecording()->id, rig.history.savedRecords.begin()->first);
    EXPECT_EQ(wavFiles().size(), 1);
}

TEST_F(RecordingCompositionTest, CancelWhileRecordingLeavesNoTextNoFileAndNoRecord)
{
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    ASSERT_EQ(model->recordingState(), RecordingState::recording);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancel));
    advance(5s);

    EXPECT_EQ(model->recordingState(), RecordingState::idle);
    EXPECT_FALSE(model->isRecording());
    EXPECT_TRUE(rig.engine->calls.isEmpty());
    EXPECT_TRUE(rig.accessibility.focused->value.isEmpty());
    EXPECT_TRUE(rig.history.savedRecords.empty());
    EXPECT_FALSE(model->lastRecording().has_value());
    EXPECT_TRUE(wavFiles().isEmpty());

    // The next dictation still works.
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    EXPECT_EQ(model->recordingState(), RecordingState::recording);
}

} // namespace
} // namespace velka::test
