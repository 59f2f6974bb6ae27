#include "dictation/InsertionProfiles.h"
#include "support/RunTask.h"
#include "support/recording/RecordingTestRig.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velka {
namespace {

using namespace std::chrono_literals;
using test::RecordingTestRig;

StackSnapshot snapshotWith(AITextTransform transform, QString instruction = {})
{
    StackSnapshot snapshot;
    snapshot.aiTransform = transform;
    snapshot.aiCustomInstruction = std::move(instruction);
    snapshot.aiTransformModel = AITextTransformModelOption::gpt54Mini;
    snapshot.languageCode = QStringLiteral("da");
    snapshot.sourceAppBundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    return snapshot;
}

TEST(DictationOutputTransform, SkipsWithoutARequestAndLeavesTheStatus)
{
    struct Case {
        const char* name;
        bool localOnlyNow;
        AITextTransform transform;
        QString instruction;
        bool key;
    };
    const Case cases[] = {
        {"localOnlySwitchedOnLater", true, AITextTransform::polish, {}, true},
        {"none", false, AITextTransform::none, {}, true},
        {"customWithoutInstruction", false, AITextTransform::custom, QStringLiteral(" \n "), true},
        {"noKey", false, AITextTransform::polish, {}, false},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        rig.host.localOnly = c.localOnlyNow;
        rig.host.openAIKey = c.key;
        rig.host.status = DictationStatus::transcribing();
        auto task = rig.output->applyAITransformForStack(QStringLiteral("text"), snapshotWith(c.transform, c.instruction),
                                                         std::nullopt, 1, CancelToken());
        const auto result = test::runTask(std::move(task));
        EXPECT_EQ(result.text, QStringLiteral("text")) << c.name;
        EXPECT_FALSE(result.transform.has_value()) << c.name;
        EXPECT_TRUE(rig.transformer.requests.isEmpty()) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::transcribing()) << c.name;
        EXPECT_FALSE(rig.host.overlayVisible) << c.name;
    }
}

TEST(DictationOutputTransform, RewritesOnceWithTheSnapshotsRequest)
{
    struct Case {
        QString output;
        std::exception_ptr error;
        QString expected;
        bool applied;
    };
    const Case cases[] = {
        {QStringLiteral("  Rewritten.\n"), nullptr, QStringLiteral("Rewritten."), true},
        {QStringLiteral(" \n "), nullptr, QStringLiteral("text"), false},
        {QString(), std::make_exception_ptr(Error(QStringLiteral("Request failed with status 500."))), QStringLiteral("text"), false},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        rig.transformer.output = c.output;
        rig.transformer.error = c.error;
        auto task = rig.output->applyAITransformForStack(QStringLiteral("text"), snapshotWith(AITextTransform::polish),
                                                         std::nullopt, 1, CancelToken());
        const auto result = test::runTask(std::move(task));
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.transform.has_value(), c.applied);
        ASSERT_EQ(rig.transformer.requests.size(), 1);
        const TextTransformRequest& request = rig.transformer.requests[0];
        EXPECT_EQ(request.transform, AITextTransform::polish);
        EXPECT_EQ(request.languageCode, QStringLiteral("da"));
        EXPECT_EQ(request.sourceAppBundleIdentifier, QStringLiteral("org.gnome.TextEditor"));
        EXPECT_EQ(request.customInstruction, QString()) << "the instruction is always sent";
        EXPECT_EQ(rig.transformer.modelIds[0], QStringLiteral("gpt-5.4-mini"));
        EXPECT_EQ(rig.host.status, DictationStatus::transforming());
        EXPECT_TRUE(rig.host.overlayVisible);
    }
}

TEST(DictationOutputInsertion, InsertsOrFallsBackToTheClipboard)
{
    struct Case {
        const char* name;
        PermissionState accessibility;
        bool controlAccepts;
        QString word;
        DictationStatus status;
        std::chrono::milliseconds hide;
    };
    const Case cases[] = {
        {"inserted", PermissionState::authorized, true, QStringLiteral("inserted"), DictationStatus::inserted(), 650ms},
        {"noAccessibility", PermissionState::denied, true, QStringLiteral("copied_to_clipboard"),
         DictationStatus::copiedToClipboard(DictationOutput::kNoAccessibilityNotice), 2200ms},
        {"insertFailed", PermissionState::authorized, false, QStringLiteral("copied_to_clipboard"),
         DictationStatus::copiedToClipboard(DictationOutput::kInsertFailedNotice), 2200ms},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        rig.host.accessibility = c.accessibility;
        rig.frontmost.app = FrontmostApplication{QStringLiteral("firefox"), QStringLiteral("Firefox")};
        // A control that refuses both writes under the accessibility-only method fails the insertion.
        rig.host.profiles.insert(QStringLiteral("firefox"), TextInsertionMethod::accessibility);
        rig.accessibility.focused->acceptsSelectionWrite = c.controlAccepts;
        rig.accessibility.focused->acceptsValueWrite = c.controlAccepts;
        auto task = rig.output->insertStackedDictationText(QStringLiteral("  hello world \n"), std::nullopt);
        EXPECT_EQ(test::runTask(std::move(task)), c.word) << c.name;
        EXPECT_EQ(rig.host.status, c.status) << c.name;
        if (c.word == QLatin1String("inserted")) {
            EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("hello world ")) << c.name;
            EXPECT_TRUE(rig.textClipboard.writes.isEmpty()) << c.name;
            EXPECT_EQ(rig.host.lastTarget, (InsertionTargetApp{QStringLiteral("firefox"), QStringLiteral("Firefox")}));
        } else {
            EXPECT_EQ(rig.textClipboard.writes, QStringList{QStringLiteral("hello world ")}) << c.name;
        }
        rig.advance(c.hide - 1ms);
        EXPECT_NE(rig.host.status, DictationStatus::idle()) << c.name;
        rig.advance(1ms);
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
    }
}

TEST(DictationOutputInsertion, BlankTextGoesToTheClipboardUnchangedWithoutAccess)
{
    RecordingTestRig rig;
    rig.host.accessibility = PermissionState::notDetermined;
    auto task = rig.output->insertStackedDictationText(QStringLiteral("  "), std::nullopt);
    test::runTask(std::move(task));
    EXPECT_EQ(rig.textClipboard.writes, QStringList{QStringLiteral("  ")});
}

TEST(DictationOutputInsertion, OwnApplicationInFrontKeepsTheTargetAndUsesBoth)
{
    RecordingTestRig rig;
    rig.host.lastTarget = InsertionTargetApp{QStringLiteral("gedit"), QStringLiteral("gedit")};
    rig.frontmost.app = FrontmostApplication{QStringLiteral("com.velka.Velka"), QStringLiteral("Velka")};
    EXPECT_FALSE(rig.output->currentSourceAppForTextTransform().has_value());
    auto task = rig.output->insertStackedDictationText(QStringLiteral("x"), std::nullopt);
    EXPECT_EQ(test::runTask(std::move(task)), QStringLiteral("inserted"));
    EXPECT_EQ(rig.host.lastTarget->bundleIdentifier, QStringLiteral("gedit"));
    rig.frontmost.app = FrontmostApplication{QStringLiteral("kate"), QString()};
    auto second = rig.output->insertStackedDictationText(QStringLiteral("y"), std::nullopt);
    test::runTask(std::move(second));
    EXPECT_EQ(rig.host.lastTarget, (InsertionTargetApp{QStringLiteral("kate"), QStringLiteral("kate")}));
}

TEST(DictationOutputHide, LeavesANewerDictationOrARecordingAlone)
{
    for (const char* interrupt : {"none", "newJob", "recording"}) {
        RecordingTestRig rig;
        rig.host.jobID = QUuid::createUuid();
        rig.host.overlayVisible = true;
        rig.host.status = DictationStatus::inserted();
        rig.output->hideOverlayAfterSafe(650ms, true);
        if (QByteArray(interrupt) == "newJob") {
            rig.host.jobID = QUuid::createUuid();
        } else if (QByteArray(interrupt) == "recording") {
            rig.host.recordingFlag = true;
        }
        rig.advance(650ms);
        const bool hidden = QByteArray(interrupt) == "none";
        EXPECT_EQ(rig.host.overlayVisible, !hidden) << interrupt;
        EXPECT_EQ(rig.host.status == DictationStatus::idle(), hidden) << interrupt;
    }
}

TEST(DictationOutputHide, SafeHideInstallsOneJobIdAndReusesIt)
{
    RecordingTestRig rig;
    rig.output->hideOverlayAfterSafe(100ms, false);
    ASSERT_TRUE(rig.host.jobID.has_value());
    const QUuid first = *rig.host.jobID;
    rig.output->hideOverlayAfterSafe(100ms, false);
    EXPECT_EQ(rig.host.jobID, first);
}

// --- the realtime twins ---

TEST(DictationOutputRealtime, APassThatEndsAfterANewerDictationStartedIsStillDelivered)
{
    // Where the newer dictation stands when the older one's text arrives.
    struct Newer {
        bool recording;
        RecordingState state;
        DictationStatus status;
        bool works; // it still starts, records, stops, transcribes, transforms or inserts
    };
    const Newer recording{true, RecordingState::recording, DictationStatus::idle(), true};
    const Newer starting{false, RecordingState::starting, DictationStatus::idle(), true};
    const Newer stopping{false, RecordingState::stopping, DictationStatus::idle(), true};
    const Newer transcribing{false, RecordingState::idle, DictationStatus::transcribing(), true};
    const Newer transforming{false, RecordingState::idle, DictationStatus::transforming(), true};
    const Newer inserting{false, RecordingState::idle, DictationStatus::inserting(), true};
    const Newer showsItsOutcome{false, RecordingState::idle, DictationStatus::noSpeech(), false};
    const Newer done{false, RecordingState::idle, DictationStatus::idle(), false};
    struct Case {
        const char* name;
        Newer newer;
        bool controlAccepts; // or the insertion fails and the text goes to the clipboard
    };
    const Case cases[] = {
        {"insertedWhileRecording", recording, true},
        {"copiedWhileRecording", recording, false},
        {"insertedWhileStarting", starting, true},
        {"insertedWhileStopping", stopping, true},
        {"insertedAfterRecording", transcribing, true},
        {"copiedAfterRecording", transcribing, false},
        {"insertedWhileTransforming", transforming, true},
        {"copiedWhileInserting", inserting, false},
        {"insertedAfterTheNewerShowedItsOutcome", showsItsOutcome, true},
        {"copiedAfterTheNewerEnded", done, false},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        rig.host.transform = AITextTransform::polish;
        rig.transformer.output = QStringLiteral("Polished.");
        rig.transformer.delay = 1s;
        rig.frontmost.app = FrontmostApplication{QStringLiteral("firefox"), QStringLiteral("Firefox")};
        rig.host.profiles.insert(QStringLiteral("firefox"), TextInsertionMethod::accessibility);
        rig.accessibility.focused->acceptsSelectionWrite = c.controlAccepts;
        rig.accessibility.focused->acceptsValueWrite = c.controlAccepts;
        rig.host.generation = 4;
        const QUuid job = QUuid::createUuid();
        rig.host.jobID = job;
        auto transform = rig.output->applyAITransformIfNeeded(QStringLiteral("raw"), 4, job, CancelToken());
        rig.host.generation = 5; // the newer dictation
        rig.host.jobID = QUuid::createUuid();
        rig.host.recordingFlag = c.newer.recording;
        rig.host.state = c.newer.state;
        rig.host.status = c.newer.status;
        rig.host.overlayVisible = c.newer.works;
        rig.advance(1s);
        const auto result = test::runTask(std::move(transform));
        EXPECT_EQ(result.text, QStringLiteral("Polished.")) << c.name;

        auto insertion = rig.output->insertDictationText(result.text, 4, job, CancelToken());
        const QString word = test::runTask(std::move(insertion));
        if (c.controlAccepts) {
            EXPECT_EQ(word, QStringLiteral("inserted")) << c.name;
            EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("Polished. ")) << c.name;
        } else {
            EXPECT_EQ(word, QStringLiteral("copied_to_clipboard")) << c.name;
            EXPECT_EQ(rig.textClipboard.writes, QStringList{QStringLiteral("Polished. ")}) << c.name;
        }
        const DictationStatus own = c.controlAccepts
                                        ? DictationStatus::inserted()
                                        : DictationStatus::copiedToClipboard(DictationOutput::kInsertFailedNotice);
        if (c.newer.works) {
            // The newer dictation keeps its status and panel, also once the older one's hide
            // would have come; a clipboard fallback is told in its hint.
            EXPECT_EQ(rig.host.status, c.newer.status) << c.name;
            EXPECT_EQ(rig.host.hint, c.controlAccepts ? std::nullopt
                                                      : std::optional<QString>(DictationOutput::kInsertFailedNotice))
                << c.name;
            rig.advance(2200ms);
            EXPECT_EQ(rig.host.status, c.newer.status) << c.name;
            EXPECT_TRUE(rig.host.overlayVisible) << c.name;
        } else {
            EXPECT_EQ(rig.host.status, own) << c.name;
            EXPECT_TRUE(rig.host.overlayVisible) << c.name;
            rig.advance(2200ms);
            EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
            EXPECT_FALSE(rig.host.overlayVisible) << c.name;
        }
    }
}

TEST(DictationOutputRealtime, TextsAreDeliveredInTheOrderTheirDictationsJoinedTheLine)
{
    RecordingTestRig rig;
    const QUuid older = QUuid::createUuid();
    const QUuid newer = QUuid::createUuid();
    rig.output->joinDeliveryLine(older);
    rig.output->joinDeliveryLine(newer);
    rig.host.generation = 2;
    rig.host.jobID = newer;
    // The newer dictation's text is ready first: it waits for the older one.
    auto second = rig.output->insertDictationText(QStringLiteral("second"), 2, newer, CancelToken());
    rig.advance(5s);
    EXPECT_TRUE(rig.accessibility.focused->value.isEmpty());
    auto first = rig.output->insertDictationText(QStringLiteral("first"), 1, older, CancelToken());
    EXPECT_EQ(test::runTask(std::move(first)), QStringLiteral("inserted"));
    rig.output->leaveDeliveryLine(older);
    rig.advance(10ms);
    EXPECT_EQ(test::runTask(std::move(second)), QStringLiteral("inserted"));
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("first second "));
    rig.output->leaveDeliveryLine(newer);

    // A member that leaves without delivering anything lets the next one go.
    const QUuid failed = QUuid::createUuid();
    rig.output->joinDeliveryLine(failed);
    rig.output->joinDeliveryLine(older);
    rig.host.generation = 3;
    rig.host.jobID = older;
    auto third = rig.output->insertDictationText(QStringLiteral("third"), 3, older, CancelToken());
    rig.advance(1s);
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("first second "));
    rig.output->leaveDeliveryLine(failed);
    rig.advance(10ms);
    EXPECT_EQ(test::runTask(std::move(third)), QStringLiteral("inserted"));
    EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("first second third "));
}

TEST(DictationOutputRealtime, OnlyTheDictationsOwnCancelDropsItsText)
{
    struct Case {
        const char* name;
        bool cancelled; // its finish was cancelled
        QString word;
    };
    // Both find a new job in place (a cancel installs one, and so does a start that is refused
    // while the text is on its way); only the dictation's own cancel drops the text.
    for (const Case& c : {Case{"cancelled", true, QStringLiteral("cancelled")},
                         Case{"jobReplacedByARefusedStart", false, QStringLiteral("inserted")}}) {
        RecordingTestRig rig;
        rig.host.generation = 2;
        const QUuid job = QUuid::createUuid();
        rig.host.jobID = QUuid::createUuid();
        CancelToken cancel;
        if (c.cancelled) {
            cancel.cancel();
        }
        rig.host.status = DictationStatus::transcribing();
        auto insertion = rig.output->insertDictationText(QStringLiteral("text"), 2, job, cancel);
        EXPECT_EQ(test::runTask(std::move(insertion)), c.word) << c.name;
        EXPECT_TRUE(rig.textClipboard.writes.isEmpty()) << c.name;
        EXPECT_EQ(rig.accessibility.focused->value, c.cancelled ? QString() : QStringLiteral("text ")) << c.name;
    }
}

TEST(DictationOutputRealtime, InsertsForTheCurrentDictationAndSendsTheCurrentSettings)
{
    RecordingTestRig rig;
    rig.host.transform = AITextTransform::summarize;
    rig.host.customInstruction = QStringLiteral("Keep names.");
    rig.host.languageCode = QStringLiteral("en");
    rig.frontmost.app = FrontmostApplication{QString(), QStringLiteral("Some App")};
    rig.host.generation = 1;
    const QUuid job = QUuid::createUuid();
    rig.host.jobID = job;
    auto transform = rig.output->applyAITransformIfNeeded(QStringLiteral("raw"), 1, job, CancelToken());
    const auto result = test::runTask(std::move(transform));
    ASSERT_TRUE(result.transform.has_value());
    EXPECT_EQ(result.transform->transform, AITextTransform::summarize);
    EXPECT_EQ(result.transform->provider, QStringLiteral("openai"));
    const TextTransformRequest& request = rig.transformer.requests.value(0);
    EXPECT_EQ(request.customInstruction, QStringLiteral("Keep names."));
    EXPECT_FALSE(request.sourceAppBundleIdentifier.has_value());
    EXPECT_EQ(request.sourceAppName, QStringLiteral("Some App"));

    auto insertion = rig.output->insertDictationText(result.text, 1, job, CancelToken());
    EXPECT_EQ(test::runTask(std::move(insertion)), QStringLiteral("inserted"));
    EXPECT_EQ(rig.host.status, DictationStatus::inserted());
}

TEST(DictationOutputRealtime, FailedInsertionOfASupersededDictationStillCopiesTheText)
{
    // The paste keys fail, and while they were sent a new dictation started.
    class SupersedingKeys final : public KeyInjector {
    public:
        explicit SupersedingKeys(test::FakeRecordingHost& host) : m_host(host) {}
        bool canPostKeys() override { return true; }
        bool postPaste(PasteShortcut) override
        {
            m_host.generation += 1;
            m_host.recordingFlag = true;
            return false;
        }

    private:
        test::FakeRecordingHost& m_host;
    };
    RecordingTestRig rig;
    SupersedingKeys keys(rig.host);
    TextInsertionService insertion({&rig.accessibility, &rig.systemClipboard, &keys, &rig.frontmost}, rig.clock);
    RecordingServices services = rig.services;
    services.insertion = &insertion;
    DictationOutput output(rig.host, services);

    rig.host.generation = 1;
    const QUuid job = QUuid::createUuid();
    rig.host.jobID = job;
    rig.frontmost.app = FrontmostApplication{QStringLiteral("obsidian"), QStringLiteral("Obsidian")};
    auto task = output.insertDictationText(QStringLiteral("text"), 1, job, CancelToken());
    EXPECT_EQ(test::runTask(std::move(task)), QStringLiteral("copied_to_clipboard"));
    EXPECT_EQ(rig.textClipboard.writes, QStringList{QStringLiteral("text ")});
    EXPECT_EQ(rig.host.status, DictationStatus::inserting()) << "the new recording's status stays";
    EXPECT_EQ(rig.host.hint, DictationOutput::kInsertFailedNotice);
}

// --- per-application profiles ---

TEST(InsertionProfilesTest, LookupSetAndClear)
{
    RecordingTestRig rig;
    EXPECT_EQ(InsertionProfiles::insertionMethod({}, QStringLiteral("obsidian")), TextInsertionMethod::paste);
    EXPECT_EQ(InsertionProfiles::insertionMethod({}, QStringLiteral("firefox")), TextInsertionMethod::both);
    EXPECT_EQ(InsertionProfiles::insertionMethod({}, std::nullopt), TextInsertionMethod::both);

    struct Step {
        const char* action;
        QString app;
        std::optional<TextInsertionMethod> method; // none: clear
        QByteArray stored;                          // empty: nothing written
    };
    const Step steps[] = {
        {"obsidian to paste", QStringLiteral("obsidian"), TextInsertionMethod::paste, "{}"},
        {"obsidian to both", QStringLiteral("obsidian"), TextInsertionMethod::both, R"({"obsidian":"both"})"},
        {"firefox to paste", QStringLiteral("firefox"), TextInsertionMethod::paste, R"({"firefox":"paste","obsidian":"both"})"},
        {"firefox to both", QStringLiteral("firefox"), TextInsertionMethod::both, R"({"obsidian":"both"})"},
        {"clear firefox", QStringLiteral("firefox"), std::nullopt, ""},
        {"clear obsidian", QStringLiteral("obsidian"), std::nullopt, "{}"},
    };
    for (const Step& step : steps) {
        const int writesBefore = rig.host.savedProfiles.size();
        if (step.method) {
            InsertionProfiles::setInsertionProfile(rig.host, step.app, *step.method);
        } else {
            InsertionProfiles::clearInsertionProfile(rig.host, step.app);
        }
        if (step.stored.isEmpty()) {
            EXPECT_EQ(rig.host.savedProfiles.size(), writesBefore) << step.action;
        } else {
            ASSERT_EQ(rig.host.savedProfiles.size(), writesBefore + 1) << step.action;
            EXPECT_EQ(encodeInsertionProfiles(rig.host.savedProfiles.last()), step.stored) << step.action;
        }
    }
    EXPECT_EQ(InsertionProfiles::insertionMethod(rig.host.profiles, QStringLiteral("obsidian")), TextInsertionMethod::paste);

    rig.host.failProfileSaves = true;
    InsertionProfiles::setInsertionProfile(rig.host, QStringLiteral("kate"), TextInsertionMethod::paste);
    EXPECT_EQ(rig.host.profiles.value(QStringLiteral("kate")), TextInsertionMethod::paste) << "kept in memory";
}

} // namespace
} // namespace velka
