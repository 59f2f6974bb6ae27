#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"
#include "core/AppPaths.h"
#include "dictation/HistoryTestSupport.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/AppHistoryPorts.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/AppScreenPorts.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

using ui::HistoryScreenPresenter;

// The application model over its own History services on a temporary application folder with
// two recordings, and the screen ports made over it.
class AppHistoryPortsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", root.path().toUtf8());
        QDir().mkpath(AppPaths::recordingsDirectory());
        writeWavFile(recordingPath(QStringLiteral("older.wav")));
        writeWavFile(recordingPath(QStringLiteral("newer.wav")));
        AppServices services = env.services();
        services.historyInbox = nullptr; // the model's own services load the lists
        model = std::make_unique<AppModel>(services, env.defaults);
        ASSERT_TRUE(waitUntil([this] { return !model->isLoadingRecordings() && model->recordings().size() == 2; }));
        ports = std::make_unique<ui::AppScreenPorts>(*model);
    }
    void TearDown() override
    {
        ports.reset();
        model.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }
    QString recordingPath(const QString& name) const { return QDir(AppPaths::recordingsDirectory()).filePath(name); }

    QTemporaryDir root;
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ui::AppScreenPorts> ports;
};

TEST_F(AppHistoryPortsTest, TheWindowDeletesAndUndoesThroughTheModelsServices)
{
    auto playback = std::make_shared<FakePlaybackState>();
    HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports->history(), ports->availability(),
                                  ports->transforms(), ports->clipboard(), ports->revealer(),
                                  fakePlaybackFactory(playback), env.clock);
    screen.appear();
    ASSERT_EQ(screen.filteredRecordingIDs().size(), 2);
    const QString first = screen.filteredRecordingIDs().first();
    const QString second = screen.filteredRecordingIDs().last();
    EXPECT_EQ(screen.selectedRecordingId(), first);

    screen.requestDeleteSelected();
    screen.confirmDelete();
    EXPECT_TRUE(screen.showsToast());
    ASSERT_TRUE(model->pendingHistoryDeletion());
    EXPECT_EQ(ports->history().pendingHistoryDeletion()->recording.id, first);
    EXPECT_EQ(ports->history().pendingHistoryDeletion()->id, model->pendingHistoryDeletion()->id);
    EXPECT_EQ(screen.filteredRecordingIDs().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(recordingPath(first + QStringLiteral(".wav"))));

    screen.undoDeletion();
    EXPECT_FALSE(model->pendingHistoryDeletion());
    EXPECT_FALSE(screen.showsToast());
    // Both files are made within the same second: their order is not the point here.
    EXPECT_EQ(screen.filteredRecordingIDs().size(), 2);
    EXPECT_TRUE(screen.filteredRecordingIDs().contains(first));
    EXPECT_EQ(screen.selectedRecordingId(), second) << "the window keeps what it picked after the deletion";
    EXPECT_TRUE(QFileInfo::exists(recordingPath(first + QStringLiteral(".wav"))));

    // The undo window runs out on the model's clock: the toast goes with it.
    screen.requestDelete(first);
    screen.confirmDelete();
    EXPECT_TRUE(screen.showsToast());
    env.clock.advance(AppModel::historyDeletionUndoWindow);
    EXPECT_FALSE(screen.showsToast());
    EXPECT_EQ(model->recordings().size(), 1);
}

TEST_F(AppHistoryPortsTest, ReloadPublishesTheLoadStateAndTheNewList)
{
    QSignalSpy loadState(&ports->history(), &ui::HistoryPort::loadStateChanged);
    QSignalSpy listChanged(&ports->history(), &ui::HistoryPort::recordingsChanged);
    writeWavFile(recordingPath(QStringLiteral("third.wav")));
    ports->history().reloadRecordings();
    EXPECT_TRUE(ports->history().isLoadingRecordings());
    ASSERT_TRUE(waitUntil([&] { return !ports->history().isLoadingRecordings(); }));
    EXPECT_GE(loadState.count(), 2);
    EXPECT_GE(listChanged.count(), 1);
    EXPECT_EQ(ports->history().recordings().size(), 3);
    EXPECT_EQ(&ports->history().recordings(), &model->recordings()) << "the list is read in place, not copied";
    EXPECT_FALSE(ports->history().recordingsLoadError());
}

TEST_F(AppHistoryPortsTest, PublishedStatesReadAsTheScreensValuesWithTheirSignals)
{
    using ui::HistoryTranscriptionState;
    using ui::ImportState;
    ui::HistoryPort& port = ports->history();
    QSignalSpy importChanged(&port, &ui::HistoryPort::importStateChanged);
    QSignalSpy transcriptionChanged(&port, &ui::HistoryPort::historyTranscriptionStateChanged);
    QSignalSpy recordingChanged(&port, &ui::HistoryPort::isRecordingChanged);

    const std::pair<velka::ImportState, ImportState> imports[] = {
        {velka::ImportState::importing(2, 5, QStringLiteral("talk.m4a")),
         ImportState::importing(2, 5, QStringLiteral("talk.m4a"))},
        {velka::ImportState::completed(4, 1), ImportState::completed(4, 1)},
        {velka::ImportState::idle(), ImportState{}},
    };
    for (const auto& [modelValue, screenValue] : imports) {
        model->setImportState(modelValue);
        EXPECT_EQ(port.importState(), screenValue);
    }
    model->setImportFailures({QStringLiteral("a.mp3: unreadable")});
    EXPECT_EQ(port.importFailures(), QStringList{QStringLiteral("a.mp3: unreadable")});
    EXPECT_EQ(importChanged.count(), 4);

    using M = velka::HistoryTranscriptionState;
    const std::pair<M, HistoryTranscriptionState> transcriptions[] = {
        {M{M::Transcribing{"r1", "a.wav", "Whisper", "Base", "Auto"}},
         HistoryTranscriptionState::transcribing("r1", "a.wav", "Whisper", "Base", "Auto")},
        {M{M::Completed{"a.wav"}}, HistoryTranscriptionState::completed("a.wav")},
        {M{M::Failed{"a.wav", "No speech"}}, HistoryTranscriptionState::failed("a.wav", "No speech")},
        {M::idle(), HistoryTranscriptionState{}},
    };
    for (const auto& [modelValue, screenValue] : transcriptions) {
        model->setHistoryTranscriptionState(modelValue);
        EXPECT_EQ(port.historyTranscriptionState(), screenValue);
    }
    EXPECT_EQ(transcriptionChanged.count(), 4);

    model->setIsRecording(true);
    EXPECT_TRUE(port.isRecording());
    EXPECT_EQ(recordingChanged.count(), 1);
}

TEST_F(AppHistoryPortsTest, AvailabilityReadsTheCatalogueStatusesKeysAndLocalOnlyMode)
{
    ui::ModelAvailabilityPort& availability = ports->availability();
    LocalModelDescriptor installed;
    installed.id = localModelId(LocalTranscriptionEngine::whisperKit, QStringLiteral("base"));
    LocalModelDescriptor downloading;
    downloading.id = localModelId(LocalTranscriptionEngine::parakeet, QStringLiteral("v2"));
    model->setLocalModelStatuses({{installed, FakeLocalModels::status(LocalModelState::Kind::installed)},
                                  {downloading, FakeLocalModels::status(LocalModelState::Kind::downloading)}});
    EXPECT_TRUE(availability.isLocalModelInstalled(LocalTranscriptionEngine::whisperKit, QStringLiteral("base")));
    EXPECT_FALSE(availability.isLocalModelInstalled(LocalTranscriptionEngine::parakeet, QStringLiteral("v2")));
    EXPECT_FALSE(availability.isLocalModelInstalled(LocalTranscriptionEngine::whisperKit, QStringLiteral("small")));

    EXPECT_EQ(availability.configurationHint(TranscriptionMode::groq), QStringLiteral("Add API key"));
    APIKeyStates keys;
    keys.insert(TranscriptionMode::groq, APIKeyState{true, {}});
    model->setApiKeyStates(keys);
    EXPECT_EQ(availability.configurationHint(TranscriptionMode::groq), std::nullopt);
    EXPECT_EQ(availability.configurationHint(TranscriptionMode::velka), model->configurationHint(TranscriptionMode::velka))
        << "the provider's own hint, Velka Cloud's service address included";

    model->setGroqModel(GroqTranscriptionModelOption::custom);
    model->setGroqCustomModelId(QStringLiteral("my-model"));
    EXPECT_EQ(availability.cloudModelSelections().groqCustomModelId, QStringLiteral("my-model"));

    model->setLocalOnlyMode(true);
    EXPECT_TRUE(availability.localOnlyMode());
}

TEST_F(AppHistoryPortsTest, TransformsPublishTheirStatesPerTargetAndClearThemselves)
{
    ui::PostTransformPort& transforms = ports->transforms();
    QSignalSpy statesChanged(&transforms, &ui::PostTransformPort::statesChanged);
    const ui::PostTransformTarget item = ui::PostTransformTarget::inboxItem(QStringLiteral("item-1"));
    const ui::PostTransformTarget recording = ui::PostTransformTarget::recording(QStringLiteral("newer"));

    // No OpenAI key: the Models tab opens and only the item's state fails.
    model->setLocalOnlyMode(false);
    transforms.performPostFinishTransform(QStringLiteral("some text"), AITextTransform::polish, item,
                                          TextTransformDestination::insert, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(transforms.state(item).kind, ui::PostTransformState::Kind::failed);
    EXPECT_EQ(transforms.state(item).message,
              PostFinishTextTransformError::description(PostFinishTextTransformError::Code::missingAPIKey));
    EXPECT_EQ(transforms.state(recording).kind, ui::PostTransformState::Kind::idle);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::models);
    EXPECT_EQ(env.settingsWindow->shows, 1);
    EXPECT_EQ(statesChanged.count(), 1);

    // A recording without a transcript has nothing to transform.
    Recording bare = model->recordings().first();
    bare.transcript.reset();
    transforms.postTransformRecording(bare, AITextTransform::summarize);
    EXPECT_EQ(transforms.state(ui::PostTransformTarget::recording(bare.id)).message,
              PostFinishTextTransformError::description(PostFinishTextTransformError::Code::emptyInput));

    env.clock.advance(PostFinishTextTransforms::kFailedResetDelay);
    EXPECT_EQ(transforms.state(item).kind, ui::PostTransformState::Kind::idle);
    EXPECT_TRUE(model->postTransformStates().isEmpty());
}

TEST_F(AppHistoryPortsTest, ATransformThatRunsShowsTransformingThenTheFailureOfAModelWithoutAService)
{
    APIKeyStates keys;
    keys.insert(TranscriptionMode::openAI, APIKeyState{true, {}});
    model->setApiKeyStates(keys);
    ui::PostTransformPort& transforms = ports->transforms();
    const ui::PostTransformTarget item = ui::PostTransformTarget::inboxItem(QStringLiteral("item-1"));
    QList<ui::PostTransformState::Kind> seen;
    QObject::connect(&transforms, &ui::PostTransformPort::statesChanged, [&] { seen << transforms.state(item).kind; });
    transforms.performPostFinishTransform(QStringLiteral("some text"), AITextTransform::polish, item,
                                          TextTransformDestination::insert, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return transforms.state(item).kind == ui::PostTransformState::Kind::failed; }));
    EXPECT_EQ(seen.first(), ui::PostTransformState::Kind::transforming);
    EXPECT_FALSE(transforms.state(item).message.isEmpty());
}

} // namespace
} // namespace velka::test
