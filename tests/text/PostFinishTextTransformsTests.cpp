#include "text/PostFinishTextTransforms.h"

#include "cloud/CloudProviderRegistry.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <deque>

using namespace velka;
using namespace std::chrono_literals;
using Kind = PostTransformState::Kind;

namespace {

class FakeHost final : public PostFinishTransformHost {
public:
    std::optional<QString> lastTranscriptText() const override { return lastText; }
    std::optional<Recording> lastRecording() const override { return recording; }
    bool localOnlyMode() const override { return localOnly; }
    QString aiTransformCustomInstruction() const override { return customInstruction; }
    AITextTransformModelOption aiTransformModel() const override { return model; }
    TextProcessingSettings textProcessing() const override { return settings; }
    bool hasAPIKey(TranscriptionMode mode) const override
    {
        keyQueries.append(mode);
        return hasKey;
    }
    void showSettings(PreferencesTab tab) override { shownTabs.append(tab); }

    std::optional<QString> lastText;
    std::optional<Recording> recording;
    bool localOnly = false;
    QString customInstruction;
    AITextTransformModelOption model = AITextTransformModelOption::gpt54Mini;
    TextProcessingSettings settings;
    bool hasKey = true;
    mutable QList<TranscriptionMode> keyQueries;
    QList<PreferencesTab> shownTabs;
};

// Answers each call after a scripted delay on the manual clock, with a scripted text or error.
class FakeProvider final : public TextTransformProvider {
public:
    struct Script {
        std::chrono::milliseconds delay{100};
        std::optional<QString> output; // absent: fail with `error`
        QString error = QStringLiteral("Request failed with status 500.");
    };

    explicit FakeProvider(Clock& clock) : m_clock(clock) {}

    QString providerIdentifier() const override { return QStringLiteral("fake"); }

    QCoro::Task<TextTransformResult> transform(TextTransformRequest request, std::optional<QString> modelId,
                                               CancelToken) override
    {
        requests.append(request);
        modelIds.append(modelId);
        const Script script = scripts.empty() ? Script{} : scripts.front();
        if (!scripts.empty()) {
            scripts.pop_front();
        }
        co_await m_clock.sleep(script.delay);
        if (!script.output) {
            throw Error(script.error, QStringLiteral("AITextTransformError"));
        }
        TextTransformResult result;
        result.outputText = *script.output;
        result.provider = providerIdentifier();
        co_return result;
    }

    std::deque<Script> scripts;
    QList<TextTransformRequest> requests;
    QList<std::optional<QString>> modelIds;

private:
    Clock& m_clock;
};

class FakeClipboard final : public TextClipboard {
public:
    void replaceWithPlainText(const QString& text) override { writes.append(text); }
    QStringList writes;
};

Recording recordingWith(const QString& id, const QString& finalText, std::optional<QString> cleaned,
                        std::optional<QString> language = std::nullopt)
{
    Recording r;
    r.id = id;
    Recording::Transcript t;
    t.text = finalText;
    t.cleanedText = std::move(cleaned);
    t.languageCode = std::move(language);
    r.transcript = t;
    return r;
}

class PostFinishFixture : public ::testing::Test {
protected:
    // Lets transforms still in flight finish, so no coroutine is left waiting on the test's clock.
    void TearDown() override { clock.advance(std::chrono::hours(1)); }

    velka::test::ManualClock clock;
    FakeHost host;
    FakeProvider provider{clock};
    FakeClipboard clipboard;
    PostFinishTextTransforms transforms{host, provider, clipboard, clock};
};

} // namespace

TEST_F(PostFinishFixture, ValidationFailures)
{
    struct Case {
        const char* name;
        std::optional<QString> source;
        bool localOnly;
        AITextTransform transform;
        QString custom;
        bool hasKey;
        QString message;
        std::optional<PreferencesTab> shownTab;
    };
    const Case cases[] = {
        {"absentText", std::nullopt, false, AITextTransform::polish, QString(), true,
         QStringLiteral("No transcript text is available to transform."), std::nullopt},
        {"blankText", QStringLiteral(" \n "), true, AITextTransform::none, QString(), false,
         QStringLiteral("No transcript text is available to transform."), std::nullopt},
        {"localOnlyEvenWithKey", QStringLiteral("x"), true, AITextTransform::polish, QString(), true,
         QStringLiteral("AI transforms are unavailable in local-only mode."), std::nullopt},
        {"none", QStringLiteral("x"), false, AITextTransform::none, QString(), true,
         QStringLiteral("Choose an AI transform first."), std::nullopt},
        {"customBlank", QStringLiteral("x"), false, AITextTransform::custom, QStringLiteral("  \n"), true,
         QStringLiteral("Add a custom transform instruction in Text settings."), PreferencesTab::text},
        {"missingKey", QStringLiteral("x"), false, AITextTransform::summarize, QString(), false,
         QStringLiteral("Add an OpenAI API key in Models settings to enable AI transforms."), PreferencesTab::models},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.localOnly = c.localOnly;
        host.customInstruction = c.custom;
        host.hasKey = c.hasKey;
        host.shownTabs.clear();
        const auto target = PostTransformTarget::inboxItem(QString::fromLatin1(c.name));
        transforms.performPostFinishTransform(c.source, c.transform, target, TextTransformDestination::inbox, std::nullopt,
                                              std::nullopt, std::nullopt);
        EXPECT_EQ(transforms.state(target), PostTransformState::failed(c.message));
        EXPECT_EQ(host.shownTabs, c.shownTab ? QList<PreferencesTab>{*c.shownTab} : QList<PreferencesTab>{});
        EXPECT_FALSE(transforms.token(target).has_value());
    }
    EXPECT_TRUE(provider.requests.isEmpty());
    // Failures are shown for 3.0 s.
    clock.advance(2999ms);
    EXPECT_EQ(transforms.postTransformStates().size(), 6);
    clock.advance(1ms);
    EXPECT_TRUE(transforms.postTransformStates().isEmpty());
}

TEST_F(PostFinishFixture, RecordingTransformCopiesTrimmedOutput)
{
    host.customInstruction = QStringLiteral("  as entered ");
    VocabularyEntry entry;
    entry.word = QStringLiteral("Velka");
    host.settings.vocabulary = {entry};
    provider.scripts.push_back({100ms, QStringLiteral("\n  Polished text.  \n")});

    const auto target = PostTransformTarget::recording(QStringLiteral("rec-1"));
    transforms.postTransformRecording(
        recordingWith(QStringLiteral("rec-1"), QStringLiteral("AI final"), QStringLiteral("  cleaned text "), QStringLiteral("de")),
        AITextTransform::polish);
    EXPECT_EQ(transforms.state(target).kind, Kind::transforming);
    ASSERT_EQ(provider.requests.size(), 1);
    const TextTransformRequest& r = provider.requests.first();
    EXPECT_EQ(r.inputText, QStringLiteral("cleaned text"));
    EXPECT_EQ(r.transform, AITextTransform::polish);
    EXPECT_EQ(r.customInstruction, QStringLiteral("  as entered "));
    EXPECT_EQ(r.languageCode, QStringLiteral("de"));
    EXPECT_EQ(r.destination, TextTransformDestination::insert);
    EXPECT_EQ(r.vocabulary, host.settings.vocabulary);
    EXPECT_FALSE(r.nearbyText.has_value());
    EXPECT_FALSE(r.selectedText.has_value());
    EXPECT_EQ(provider.modelIds.first(), QStringLiteral("gpt-5.4-mini"));
    EXPECT_EQ(host.keyQueries, QList<TranscriptionMode>{TranscriptionMode::openAI});

    clock.advance(100ms);
    EXPECT_EQ(clipboard.writes, QStringList{QStringLiteral("Polished text.")});
    EXPECT_EQ(transforms.state(target), PostTransformState::copied());
    clock.advance(1599ms);
    EXPECT_EQ(transforms.state(target), PostTransformState::copied());
    clock.advance(1ms);
    EXPECT_EQ(transforms.state(target), PostTransformState::idle());
    EXPECT_FALSE(transforms.token(target).has_value());
    EXPECT_FALSE(transforms.hasPendingReset(target));
}

TEST_F(PostFinishFixture, SourceTextChoice)
{
    struct Case {
        const char* name;
        Recording recording;
        std::optional<QString> expectedInput; // absent: empty-input failure
    };
    const Case cases[] = {
        {"cleanedPreferred", recordingWith(QStringLiteral("a"), QStringLiteral("final"), QStringLiteral("cleaned")),
         QStringLiteral("cleaned")},
        {"blankCleanedFallsBack", recordingWith(QStringLiteral("b"), QStringLiteral(" final "), QStringLiteral("   ")),
         QStringLiteral("final")},
        {"neither", recordingWith(QStringLiteral("c"), QStringLiteral(" "), std::nullopt), std::nullopt},
        {"noTranscript", Recording{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.requests.clear();
        transforms.postTransformRecording(c.recording, AITextTransform::translate);
        const auto state = transforms.state(PostTransformTarget::recording(c.recording.id));
        if (c.expectedInput) {
            ASSERT_EQ(provider.requests.size(), 1);
            EXPECT_EQ(provider.requests.first().inputText, *c.expectedInput);
            EXPECT_EQ(state.kind, Kind::transforming);
        } else {
            EXPECT_TRUE(provider.requests.isEmpty());
            EXPECT_EQ(state, PostTransformState::failed(QStringLiteral("No transcript text is available to transform.")));
        }
    }

    // The latest transcript: the last text first, else the last recording's transcript text.
    host.recording = recordingWith(QStringLiteral("r"), QStringLiteral("recording text"), std::nullopt, QStringLiteral("en"));
    host.lastText = QStringLiteral("  last text ");
    provider.requests.clear();
    transforms.postTransformLatestTranscript(AITextTransform::summarize);
    ASSERT_EQ(provider.requests.size(), 1);
    EXPECT_EQ(provider.requests.first().inputText, QStringLiteral("last text"));
    EXPECT_EQ(provider.requests.first().languageCode, QStringLiteral("en"));
    host.lastText = QStringLiteral(" ");
    transforms.postTransformLatestTranscript(AITextTransform::summarize);
    ASSERT_EQ(provider.requests.size(), 2);
    EXPECT_EQ(provider.requests.last().inputText, QStringLiteral("recording text"));
}

TEST_F(PostFinishFixture, OnlyTheNewestTransformOfATargetReachesTheClipboard)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds firstDelay;
        std::chrono::milliseconds secondDelay;
    };
    for (const Case c : {Case{"firstFinishesLast", 500ms, 100ms}, Case{"firstFinishesFirst", 150ms, 400ms}}) {
        SCOPED_TRACE(c.name);
        clipboard.writes.clear();
        provider.scripts = {{c.firstDelay, QStringLiteral("first")}, {c.secondDelay, QStringLiteral("second")}};
        const auto target = PostTransformTarget::recording(QString::fromLatin1(c.name));
        const Recording recording = recordingWith(target.identifier, QStringLiteral("text"), std::nullopt);
        transforms.postTransformRecording(recording, AITextTransform::polish);
        clock.advance(50ms);
        transforms.postTransformRecording(recording, AITextTransform::polish);
        clock.advance(600ms);
        EXPECT_EQ(clipboard.writes, QStringList{QStringLiteral("second")});
        EXPECT_EQ(transforms.state(target).kind, Kind::copied);
        clock.advance(2s);
    }
}

TEST_F(PostFinishFixture, OutcomesOtherThanText)
{
    struct Case {
        const char* name;
        FakeProvider::Script script;
        QString message;
    };
    const Case cases[] = {
        {"whitespaceResult", {100ms, QStringLiteral(" \n\t ")}, QStringLiteral("AI transform returned an empty result.")},
        {"serviceError", {100ms, std::nullopt, QStringLiteral("Incorrect API key provided.")},
         QStringLiteral("Incorrect API key provided.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider.scripts = {c.script};
        transforms.postTransformLatestTranscript(AITextTransform::professionalEmail); // no source yet
        host.lastText = QStringLiteral("hello");
        transforms.postTransformLatestTranscript(AITextTransform::professionalEmail);
        EXPECT_EQ(transforms.state(PostTransformTarget::latestTranscript()).kind, Kind::transforming);
        clock.advance(100ms);
        EXPECT_EQ(transforms.state(PostTransformTarget::latestTranscript()), PostTransformState::failed(c.message));
        EXPECT_TRUE(clipboard.writes.isEmpty());
        clock.advance(3s);
        EXPECT_EQ(transforms.state(PostTransformTarget::latestTranscript()), PostTransformState::idle());
        host.lastText.reset();
    }
}

TEST_F(PostFinishFixture, NewTransformCancelsPendingResetAndTargetsAreIndependent)
{
    const auto rec = PostTransformTarget::recording(QStringLiteral("r1"));
    const auto rec2 = PostTransformTarget::recording(QStringLiteral("r2"));
    const auto inbox = PostTransformTarget::inboxItem(QStringLiteral("i1"));
    provider.scripts = {{100ms, QStringLiteral("one")}, {1000ms, QStringLiteral("two")}, {100ms, QStringLiteral("inbox")}};

    transforms.postTransformRecording(recordingWith(QStringLiteral("r1"), QStringLiteral("a"), std::nullopt),
                                      AITextTransform::polish);
    clock.advance(100ms); // copied, reset due at 1.7 s
    EXPECT_TRUE(transforms.hasPendingReset(rec));
    clock.advance(1000ms);
    transforms.postTransformRecording(recordingWith(QStringLiteral("r1"), QStringLiteral("a"), std::nullopt),
                                      AITextTransform::polish);
    EXPECT_FALSE(transforms.hasPendingReset(rec));
    transforms.performPostFinishTransform(QStringLiteral("item"), AITextTransform::translate, inbox,
                                          TextTransformDestination::inbox, std::nullopt, QStringLiteral("org.gnome.gedit"),
                                          QStringLiteral("Text Editor"));
    EXPECT_EQ(provider.requests.last().sourceAppBundleIdentifier, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(provider.requests.last().sourceAppName, QStringLiteral("Text Editor"));
    EXPECT_EQ(provider.requests.last().destination, TextTransformDestination::inbox);
    transforms.performPostFinishTransform(std::nullopt, AITextTransform::polish, rec2, TextTransformDestination::insert,
                                          std::nullopt, std::nullopt, std::nullopt);

    clock.advance(600ms); // past the cancelled reset of r1
    EXPECT_EQ(transforms.state(rec).kind, Kind::transforming);
    EXPECT_EQ(transforms.state(inbox).kind, Kind::copied);
    EXPECT_EQ(transforms.state(rec2).kind, Kind::failed);
    EXPECT_EQ(transforms.state(PostTransformTarget::latestTranscript()).kind, Kind::idle);
    clock.advance(400ms);
    EXPECT_EQ(transforms.state(rec).kind, Kind::copied);
    EXPECT_EQ(clipboard.writes, (QStringList{QStringLiteral("one"), QStringLiteral("inbox"), QStringLiteral("two")}));
}

TEST_F(PostFinishFixture, ValidationFailureDuringATransformDropsItsOutcomeAfterReset)
{
    const auto target = PostTransformTarget::recording(QStringLiteral("r"));
    provider.scripts = {{5000ms, QStringLiteral("late")}};
    transforms.postTransformRecording(recordingWith(QStringLiteral("r"), QStringLiteral("a"), std::nullopt),
                                      AITextTransform::polish);
    const auto token = transforms.token(target);
    transforms.postTransformRecording(recordingWith(QStringLiteral("r"), QStringLiteral("a"), std::nullopt),
                                      AITextTransform::none);
    EXPECT_EQ(transforms.token(target), token); // a validation failure keeps the token
    EXPECT_EQ(transforms.state(target).kind, Kind::failed);
    clock.advance(3s);
    EXPECT_EQ(transforms.state(target).kind, Kind::idle);
    clock.advance(2s);
    EXPECT_TRUE(clipboard.writes.isEmpty());
    EXPECT_EQ(transforms.state(target).kind, Kind::idle);
}

TEST(PostFinishTextTransformsLifetime, OutcomeAfterDestructionIsIgnored)
{
    velka::test::ManualClock clock;
    FakeHost host;
    FakeProvider provider{clock};
    FakeClipboard clipboard;
    host.lastText = QStringLiteral("x");
    provider.scripts = {{100ms, QStringLiteral("out")}};
    {
        PostFinishTextTransforms transforms(host, provider, clipboard, clock);
        transforms.postTransformLatestTranscript(AITextTransform::polish);
    }
    clock.advance(5s);
    EXPECT_TRUE(clipboard.writes.isEmpty());
}

TEST(PostFinishTextTransformsKeys, HasAPIKeyByMode)
{
    QList<TranscriptionMode> asked;
    const auto saved = [&asked](bool answer) {
        return [&asked, answer](TranscriptionMode mode) {
            asked.append(mode);
            return answer;
        };
    };
    EXPECT_TRUE(PostFinishTextTransforms::hasAPIKey(TranscriptionMode::local, saved(false)));
    EXPECT_TRUE(asked.isEmpty());
    for (TranscriptionMode mode : allCases<TranscriptionMode>()) {
        if (mode == TranscriptionMode::local) {
            continue;
        }
        SCOPED_TRACE(rawValue(mode).toStdString());
        const bool needsKey = CloudProviderRegistry::requiresAPIKey(mode);
        EXPECT_EQ(PostFinishTextTransforms::hasAPIKey(mode, saved(false)), !needsKey);
        EXPECT_TRUE(PostFinishTextTransforms::hasAPIKey(mode, saved(true)));
    }
    EXPECT_FALSE(PostFinishTextTransforms::hasAPIKey(TranscriptionMode::openAI, saved(false)));
}
