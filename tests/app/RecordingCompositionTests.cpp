// The recording control composed over the application model: hotkey events reach the real
// coordinator through the model, the model publishes the recording state, and a finished
// dictation's text reaches the focused control, through the AI transform of the real OpenAI
// service (at a loopback fake) when one is chosen, or an Inbox item; a cancel leaves nothing
// behind.

#include "app/AppModelHistoryHost.h"
#include "app/RecordingComposition.h"
#include "support/app/FakeAppServices.h"
#include "support/cloud/FakeHttpServer.h"
#include "support/recording/RecordingTestRig.h"
#include "text/OpenAITextTransformService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace std::chrono_literals;
using K = HotkeyServiceEvent::Kind;

class RecordingCompositionTest : public ::testing::Test {
protected:
    // `transformerOverride` replaces the rig's transform provider.
    explicit RecordingCompositionTest(TextTransformProvider* transformerOverride = nullptr)
        : transformer(transformerOverride)
    {
        env.storeKey(TranscriptionMode::openAI, QStringLiteral("sk-test"));
        rig.engine->defaultText = QStringLiteral("hello from the model");
        AppServices services = env.services();
        services.openAIEngine = rig.engine;
        services.makeRecordingCoordinator = [this](AppModel& model) {
            RecordingServices recording = rig.services;
            recording.clock = &rig.clock;
            if (transformer) {
                recording.transformer = transformer;
            }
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

    // Moves both clocks in small steps and lets real network replies in, until `condition` holds
    // (or 20 s of real time have passed).
    bool advanceUntil(const std::function<bool()>& condition)
    {
        QDeadlineTimer deadline(20s);
        while (!condition() && !deadline.hasExpired()) {
            advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return condition();
    }

    QStringList wavFiles() const
    {
        return QDir(rig.dir.path()).entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    TextTransformProvider* transformer = nullptr;
    FakeAppEnvironment env;
    RecordingTestRig rig;
    NullRealtimeDictationSeam realtime;
    RecordingComposition* composition = nullptr;
    std::unique_ptr<AppModel> model;
};

// The real OpenAI transform service over a loopback fake of the Responses route; a base class,
// so that it exists before the model composes its coordinator.
struct LoopbackTransformService {
    LoopbackTransformService() { network.setProxy(QNetworkProxy::NoProxy); }

    FakeHttpServer server;
    QNetworkAccessManager network;
    CloudSession session{&network};
    OpenAITextTransformService service{session, QString::fromLatin1(OpenAITextTransformService::kDefaultModelId),
                                       [] { return std::optional<QString>(QStringLiteral("sk-test")); },
                                       server.baseUrl()};
};

class RecordingCompositionWithTransformTest : public LoopbackTransformService, public RecordingCompositionTest {
protected:
    RecordingCompositionWithTransformTest() : RecordingCompositionTest(&service) {}

    // A Responses reply whose structured answer holds `text`.
    static QByteArray responseWith(const QString& text)
    {
        const QByteArray structured =
            QJsonDocument(QJsonObject{{QStringLiteral("transformed_text"), text},
                                      {QStringLiteral("metadata"), QJsonObject{}},
                                      {QStringLiteral("warnings"), QJsonArray{}}})
                .toJson(QJsonDocument::Compact);
        const QJsonObject part{{QStringLiteral("type"), QStringLiteral("output_text")},
                               {QStringLiteral("text"), QString::fromUtf8(structured)}};
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                                  {QStringLiteral("content"), QJsonArray{part}}};
        return QJsonDocument(QJsonObject{{QStringLiteral("output"), QJsonArray{message}}}).toJson(QJsonDocument::Compact);
    }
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

// Escape cancels the dictation in progress only: an earlier one already being typed out is
// typed out, and its recording stays. The cancelled one is not typed; its recording stays in
// the History as "Keep recordings" (on here) says.
TEST_F(RecordingCompositionTest, ACancelLeavesAnEarlierDictationBeingCommittedToFinish)
{
    model->setAiTransform(AITextTransform::polish);
    rig.transformer.delay = 4s;
    rig.transformer.output = QStringLiteral("Polished first.");
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    advance(3200ms); // committed: its transform runs for 4 s
    ASSERT_NE(composition, nullptr);
    ASSERT_EQ(composition->stacks().pendingCommitCount(), 1);

    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    advance(100ms);
    ASSERT_TRUE(composition->stacks().hasActiveStacks());
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancel));
    advance(10s);

    ASSERT_TRUE(model->keepRecordings());
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("Polished first. "));
    EXPECT_EQ(wavFiles().size(), 2);
    EXPECT_EQ(model->recordings().size(), 2);
    EXPECT_EQ(model->dictationStatus(), DictationStatus::idle());
    EXPECT_FALSE(env.overlay->visible);
}

// The ring of a held Escape key shows only when a cancel would stop something.
TEST_F(RecordingCompositionTest, TheCancelRingStartsOnlyWhenThereIsSomethingToCancel)
{
    struct Case {
        const char* name;
        DictationStatus status;
        bool ring;
    };
    const Case cases[] = {
        {"idle", DictationStatus::idle(), false},
        {"refusedStart", DictationStatus::error(QStringLiteral("Enable Microphone access to record audio.")), false},
        {"inserted", DictationStatus::inserted(), false},
        {"canceled", DictationStatus::canceled(), false},
        {"noSpeech", DictationStatus::noSpeech(), false},
        {"transcribing", DictationStatus::transcribing(), true},
    };
    for (const Case& c : cases) {
        model->setDictationStatus(c.status);
        model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancelHoldStarted));
        advance(250ms);
        EXPECT_EQ(model->cancelHoldProgress().has_value(), c.ring) << c.name;
        model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancelHoldEnded));
        EXPECT_FALSE(model->cancelHoldProgress().has_value()) << c.name;
    }
    model->setDictationStatus(DictationStatus::idle());
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(500ms);
    ASSERT_EQ(model->recordingState(), RecordingState::recording);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancelHoldStarted));
    advance(250ms);
    EXPECT_NEAR(model->cancelHoldProgress().value_or(0), 0.5, 0.05);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::cancel));
    EXPECT_FALSE(model->cancelHoldProgress().has_value());
}

// Deleting an Inbox item through the model's History ends the stack still gathering for it.
TEST_F(RecordingCompositionTest, DeletingAnInboxItemEndsItsStackedWork)
{
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    ASSERT_EQ(model->recordingState(), RecordingState::recording);
    model->setRecordingDestination(RecordingDestination::inbox);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    advance(100ms);
    ASSERT_NE(composition, nullptr);
    const auto& stack = composition->stacks().currentStack(RecordingDestination::inbox);
    ASSERT_TRUE(stack.has_value() && stack->inboxItemID.has_value());
    const QString itemID = *stack->inboxItemID;
    const QStringList updatesBefore = rig.history.statusUpdates;

    EXPECT_EQ(model->dictationStatus(), DictationStatus::transcribing());

    model->history().host().cancelInboxStackWork(itemID);
    EXPECT_FALSE(composition->stacks().currentStack(RecordingDestination::inbox).has_value());
    EXPECT_EQ(model->dictationStatus(), DictationStatus::idle()) << "the panel no longer shows a transcription";
    EXPECT_FALSE(env.overlay->visible);
    advance(5s);
    EXPECT_FALSE(composition->stacks().hasActiveStacks());
    EXPECT_EQ(rig.history.statusUpdates, updatesBefore) << "nothing more is written into the deleted item";
}

TEST_F(RecordingCompositionWithTransformTest, TheChosenTransformRewritesTheTextBeforeItIsInserted)
{
    server.serve("POST", QStringLiteral("/v1/responses"),
                 FakeHttpReply::json(200, responseWith(QStringLiteral("Hello from the model, polished."))));
    model->setAiTransform(AITextTransform::polish);

    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1500ms);
    ASSERT_EQ(model->recordingState(), RecordingState::recording);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    ASSERT_TRUE(advanceUntil([&] { return !rig.accessibility.focused->value.isEmpty(); }))
        << "nothing was inserted; requests to the fake: " << server.requestCount();

    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("Hello from the model, polished. "));
    const QList<RecordedRequest> requests = server.requestsFor("POST", QStringLiteral("/v1/responses"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer sk-test"));
    const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_FALSE(body.value(QStringLiteral("model")).toString().isEmpty());
    EXPECT_TRUE(QString::fromUtf8(requests[0].body).contains(QStringLiteral("hello from the model")))
        << "the transcript is what the transform gets";
    EXPECT_EQ(rig.engine->calls.size(), 1);
    EXPECT_EQ(model->recordingState(), RecordingState::idle);
}

// A failing transform costs the user nothing: the transcript itself is inserted.
TEST_F(RecordingCompositionWithTransformTest, AFailingTransformInsertsTheTranscript)
{
    server.serve("POST", QStringLiteral("/v1/responses"),
                 FakeHttpReply::json(400, R"({"error":{"message":"Invalid model."}})"));
    model->setAiTransform(AITextTransform::polish);

    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1500ms);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    ASSERT_TRUE(advanceUntil([&] { return !rig.accessibility.focused->value.isEmpty(); }));
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("hello from the model "));
    EXPECT_GE(server.requestsFor("POST", QStringLiteral("/v1/responses")).size(), 1);
}

// Dictated to the Inbox: an item holds the transcript as spoken (the Inbox is never transformed,
// whatever transform is chosen), and nothing is typed.
TEST_F(RecordingCompositionWithTransformTest, AnInboxDictationFilesTheTranscriptUntransformedAndTypesNothing)
{
    server.serve("POST", QStringLiteral("/v1/responses"),
                 FakeHttpReply::json(200, responseWith(QStringLiteral("Hello from the model, polished."))));
    model->setAiTransform(AITextTransform::polish);

    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyDown));
    advance(1000ms);
    ASSERT_EQ(model->recordingState(), RecordingState::recording);
    model->setRecordingDestination(RecordingDestination::inbox);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(K::hotkeyUp));
    const auto completed = [&] {
        return rig.history.items.size() == 1
            && rig.history.items.begin()->second.transcriptStatus == InboxItem::TranscriptStatus::completed;
    };
    ASSERT_TRUE(advanceUntil(completed)) << "items: " << rig.history.items.size();
    advance(5s);

    const InboxItem& item = rig.history.items.begin()->second;
    EXPECT_EQ(item.transcriptText.value_or(QString()), QStringLiteral("hello from the model"));
    ASSERT_EQ(item.recordingIDs.size(), 1);
    EXPECT_EQ(rig.history.savedRecords.count(item.recordingIDs.front()), 1u) << "the item's recording has its record";
    EXPECT_TRUE(rig.accessibility.focused->value.isEmpty()) << "an Inbox dictation types nothing";
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(model->recordingState(), RecordingState::idle);
    EXPECT_FALSE(composition->stacks().hasActiveStacks());
}

} // namespace
} // namespace velka::test
