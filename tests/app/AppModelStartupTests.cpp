#include "app/AppModel.h"
#include "input/HotkeyService.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

namespace Key = AppSettingsKey;

// A first launch with nothing stored writes every preference in its stored form, the panel's
// position included; only the insertion profiles are left to their own operations.
TEST(AppModelStartup, FirstLaunchStoresEveryPreference)
{
    FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();

    const QList<std::pair<QString, QVariant>> expected = {
        {Key::hotkeyMode, QStringLiteral("holdToTalk")},
        {Key::hotkeyBinding, QStringLiteral("fnKey")},
        {Key::autoStopOnSilence, false},
        {Key::autoStopSilenceSeconds, 3.0},
        {Key::microphoneSelectionMode, QStringLiteral("systemDefault")},
        {Key::microphoneSelectionDeviceUID, QString()},
        {Key::languageHotkeyScheme, QStringLiteral("off")},
        {Key::languageHotkeySlot1, QStringLiteral("en")},
        {Key::languageHotkeySlot2, QStringLiteral("es")},
        {Key::languageHotkeySlot3, QStringLiteral("auto")},
        {Key::localOnlyMode, false},
        {Key::modelSwitcherEnabled, true},
        {Key::modelSwitcherHotkeyBinding, QStringLiteral("default")},
        {Key::modelSwitcherTapBehavior, QStringLiteral("automatic")},
        {Key::modelSwitcherFixedLocalEngine, QStringLiteral("whisperKit")},
        {Key::modelSwitcherFixedCloudMode, QStringLiteral("velka")},
        {Key::lastLocalEngine, QStringLiteral("whisperKit")},
        {Key::lastCloudMode, QStringLiteral("velka")},
        {Key::inboxHotkeyEnabled, true},
        {Key::recordingOverlayAnchor, QStringLiteral("bottomCenter")},
        {Key::transcriptionMode, QStringLiteral("local")},
        {Key::localEngine, QStringLiteral("whisperKit")},
        {Key::whisperModel, QStringLiteral("base")},
        {Key::parakeetModel, QStringLiteral("v3")},
        {Key::velkaBackendModel, QStringLiteral("quality")},
        {Key::openAIModel, QStringLiteral("gpt-4o-mini-transcribe")},
        {Key::openAIRealtimeDictation, false},
        {Key::openAITranscriptionPrompt, AppSettingsSnapshot::kDefaultTranscriptionPrompt},
        {Key::groqModel, QStringLiteral("whisper-large-v3-turbo")},
        {Key::groqCustomModelId, QString()},
        {Key::mistralModel, QStringLiteral("voxtral-mini-latest")},
        {Key::mistralCustomModelId, QString()},
        {Key::mistralRealtimeDictation, false},
        {Key::elevenLabsModel, QStringLiteral("scribe_v2")},
        {Key::elevenLabsCustomModelId, QString()},
        {Key::elevenLabsRealtimeDictation, false},
        {Key::deepgramModel, QStringLiteral("nova-3")},
        {Key::deepgramCustomModelId, QString()},
        {Key::assemblyAIModel, QStringLiteral("best")},
        {Key::assemblyAICustomModelId, QString()},
        {Key::azureSpeechModel, QStringLiteral("fast")},
        {Key::azureSpeechRegion, QString()},
        {Key::azureSpeechEndpoint, QString()},
        {Key::azureSpeechRealtimeDictation, false},
        {Key::transcriptionLanguage, QStringLiteral("auto")},
        {Key::customLanguageCode, QString()},
        {Key::aiTransform, QStringLiteral("none")},
        {Key::aiTransformModel, QStringLiteral("gpt-4o-mini")},
        {Key::aiTransformCustomInstruction, QString()},
        {Key::keepRecordings, true},
        {Key::keepTranscripts, true},
    };
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(env.defaults.contains(key));
        EXPECT_EQ(env.defaults.value(key), value);
    }
    // The structured values are stored as JSON documents.
    EXPECT_EQ(HotkeyShortcut::decode(*env.defaults.dataValue(Key::customHotkey)), AppSettingsSnapshot::defaultCustomHotkey());
    EXPECT_EQ(HotkeyShortcut::decode(*env.defaults.dataValue(Key::modelSwitcherCustomHotkey)),
              AppSettingsSnapshot::defaultModelSwitcherHotkey());
    EXPECT_TRUE(env.defaults.contains(Key::textProcessing));
    EXPECT_FALSE(env.defaults.contains(Key::appInsertionProfiles));
    EXPECT_EQ(model->recordingOverlayAnchor(), RecordingOverlayAnchor::bottomCenter);
}

TEST(AppModelStartup, LocalOnlyModeOverridesAStoredCloudMode)
{
    FakeAppEnvironment env;
    env.defaults.setBool(Key::localOnlyMode, true);
    env.defaults.setString(Key::transcriptionMode, QStringLiteral("openai"));
    auto model = env.makeModel();
    EXPECT_EQ(model->transcriptionMode(), TranscriptionMode::local);
    env.clock.runDue();
    EXPECT_EQ(model->transcriptionMode(), TranscriptionMode::local);
    EXPECT_EQ(env.defaults.stringValue(Key::transcriptionMode), QStringLiteral("local"));
    EXPECT_EQ(env.defaults.boolValue(Key::localOnlyMode), true);
}

TEST(AppModelStartup, StartUpRunsTheLoadsAndRefreshesInOrder)
{
    FakeAppEnvironment env;
    auto model = env.makeModel();
    EXPECT_EQ(env.coordinator->calls.value(0), QStringLiteral("bindLevel"));
    EXPECT_EQ(env.historyInbox->recordingLoads, 1);
    EXPECT_EQ(env.historyInbox->inboxLoads, 1);
    EXPECT_EQ(model->microphonePermission(), PermissionState::authorized);
    EXPECT_EQ(model->accessibilityPermission(), PermissionState::authorized);
    ASSERT_EQ(model->availableMicrophones().size(), 1);
    EXPECT_EQ(model->defaultMicrophoneName(), QStringLiteral("Built-in Audio"));
    env.clock.runDue();
    EXPECT_TRUE(env.localModels->requests.contains(QStringLiteral("refreshAll")));
}

struct SetupCase {
    const char* name;
    bool launchedAtLogin;
    bool testHost;
    bool usableEngine;
    int expectedShows;
};

class SetupPresentation : public ::testing::TestWithParam<SetupCase> {};

// The Setup window opens once, 0.2 s after start, when dictation cannot be used yet; never
// after a login launch or in a test host.
TEST_P(SetupPresentation, OpensOnceAfterTheDelayWhenNothingIsUsable)
{
    const SetupCase& c = GetParam();
    FakeAppEnvironment env;
    env.launchedAtLogin = c.launchedAtLogin;
    env.velkaBackendConfigured = false;
    if (c.usableEngine) {
        env.localModels->installedWhisper.insert(QStringLiteral("base"));
    }
    auto model = env.makeModel(AppModelOptions{c.testHost});
    env.clock.advance(199ms);
    EXPECT_EQ(env.setupWindow->shows, 0);
    env.clock.advance(1ms);
    EXPECT_EQ(env.setupWindow->shows, c.expectedShows);
    model->setLocalOnlyMode(true);
    env.clock.advance(10s);
    EXPECT_EQ(env.setupWindow->shows, c.expectedShows);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupPresentation,
                         ::testing::Values(SetupCase{"nothingUsable", false, false, false, 1},
                                           SetupCase{"loginLaunch", true, false, false, 0},
                                           SetupCase{"testHost", false, true, false, 0},
                                           SetupCase{"modelInstalled", false, false, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppModelStartup, ModelReleasedBeforeTheDelayShowsNothing)
{
    FakeAppEnvironment env;
    env.velkaBackendConfigured = false;
    auto model = env.makeModel();
    model.reset();
    env.clock.advance(1s);
    EXPECT_EQ(env.setupWindow->shows, 0);
}

TEST(AppModelStartup, ListenerRunsWhenAccessIsGranted)
{
    FakeAppEnvironment env;
    auto model = env.makeModel();
    EXPECT_TRUE(model->hotkeyListenerRunning());
    EXPECT_TRUE(env.hotkeyService->isRunning());
    EXPECT_FALSE(model->isHotkeyRestartRetryActive());
}

// Without access nothing listens; the retry task looks again at 0.25 s, 1.0 s and 2.5 s, and
// then no more.
TEST(AppModelStartup, WithoutAccessRetriesThreeTimesThenStops)
{
    FakeAppEnvironment env;
    env.permissions->grantAccessibility(false);
    auto model = env.makeModel();
    EXPECT_FALSE(model->hotkeyListenerRunning());
    EXPECT_FALSE(env.hotkeyService->isRunning());
    EXPECT_TRUE(model->isHotkeyRestartRetryActive());

    const int readsAtStart = env.permissions->reads;
    const std::pair<std::chrono::milliseconds, int> checkpoints[] = {{249ms, 0}, {1ms, 1}, {749ms, 1}, {1ms, 2},
                                                                     {1499ms, 2}, {1ms, 3}, {30s, 3}};
    for (const auto& [step, attempts] : checkpoints) {
        env.clock.advance(step);
        EXPECT_EQ(env.permissions->reads - readsAtStart, attempts) << "at " << env.clock.monotonic().count() << " ms";
    }
    EXPECT_FALSE(model->isHotkeyRestartRetryActive());
    EXPECT_FALSE(model->hotkeyListenerRunning());
}

TEST(AppModelStartup, AccessGrantedBeforeTheSecondAttemptStartsTheListenerThere)
{
    FakeAppEnvironment env;
    env.permissions->grantAccessibility(false);
    auto model = env.makeModel();
    env.clock.advance(250ms);
    EXPECT_FALSE(model->hotkeyListenerRunning());
    env.permissions->grantAccessibility(true);
    env.clock.advance(750ms);
    EXPECT_TRUE(model->hotkeyListenerRunning());
    EXPECT_FALSE(model->isHotkeyRestartRetryActive());
    const int reads = env.permissions->reads;
    env.clock.advance(5s);
    EXPECT_EQ(env.permissions->reads, reads);
}

TEST(AppModelStartup, TestHostSkipsListenerObserverAndKeys)
{
    FakeAppEnvironment env;
    env.storeKey(TranscriptionMode::openAI, QStringLiteral("sk-test"));
    auto model = env.makeModel(AppModelOptions{true});
    EXPECT_FALSE(env.hotkeyService->isRunning());
    EXPECT_TRUE(model->apiKeyStates().isEmpty());
    EXPECT_EQ(env.devices->listenerCount(), 0u);
    EXPECT_EQ(env.historyInbox->recordingLoads, 1);
}

} // namespace
} // namespace velka::test
