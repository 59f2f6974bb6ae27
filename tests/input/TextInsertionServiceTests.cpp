#include "input/TextInsertionService.h"

#include "support/ManualClock.h"
#include "support/input/FakeTextInsertionPlatform.h"
#include "telemetry/AppTelemetry.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace std::chrono_literals;

namespace {

struct SpanLog final : TelemetryRecorder {
    TelemetryAttributes attributes;
    std::optional<TelemetryStatus> status;
    void spanStarted(const TelemetrySpan&, const TelemetryAttributes& a, const QList<TelemetrySpanLink>&) override
    {
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            attributes.insert(it.key(), it.value());
        }
    }
    void spanAttributesAdded(const TelemetrySpanID&, const TelemetryAttributes& a) override
    {
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            attributes.insert(it.key(), it.value());
        }
    }
    void spanEnded(const TelemetrySpanID&, const QDateTime&, const TelemetryStatus& s,
                   const TelemetryAttributes& a) override
    {
        status = s;
        spanAttributesAdded({}, a);
    }
    void eventRecorded(const TelemetryEventRecord&) override {}
    QString text(const QString& key) const { return attributes.value(key).stringValue(); }
};

struct Fixture {
    test::ManualClock clock;
    test::FakeAccessibility accessibility;
    test::FakeClipboard clipboard;
    test::FakeKeyInjector keys;
    test::FakeFrontmostApplication frontmost;
    std::shared_ptr<SpanLog> spans = std::make_shared<SpanLog>();
    TextInsertionService service{{&accessibility, &clipboard, &keys, &frontmost}, clock};

    Fixture()
    {
        AppTelemetry::installRecorder(spans);
        clipboard.contents = {{{QStringLiteral("text/html"), "<b>secret</b>"}, {QStringLiteral("text/plain"), "secret"}}};
    }
    ~Fixture() { AppTelemetry::uninstallRecorder(); }

    struct Outcome {
        bool done = false;
        QString error;
    };
    std::shared_ptr<Outcome> start(const QString& text, TextInsertionMethod method)
    {
        auto outcome = std::make_shared<Outcome>();
        [](TextInsertionService& s, QString t, TextInsertionMethod m, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
            try {
                co_await s.insert(t, m);
            } catch (const Error& e) {
                o->error = e.message();
            }
            o->done = true;
        }(service, text, method, outcome);
        return outcome;
    }
    std::shared_ptr<Outcome> run(const QString& text, TextInsertionMethod method)
    {
        auto o = start(text, method);
        clock.advance(TextInsertionService::pasteSettleTime);
        EXPECT_TRUE(o->done);
        return o;
    }
};

const QString kSecretHtml = QStringLiteral("<b>secret</b>");

} // namespace

TEST(TextInsertionService, PreparedTextAndSplice)
{
    EXPECT_EQ(TextInsertionService::preparedInsertionText(QStringLiteral("  hello world\n")), QStringLiteral("hello world "));
    EXPECT_FALSE(TextInsertionService::preparedInsertionText(QStringLiteral(" \t\n\r ")).has_value());
    EXPECT_FALSE(TextInsertionService::preparedInsertionText(QString()).has_value());

    struct Case {
        QString value;
        TextSelection range;
        QString insertion;
        std::optional<QString> result;
        qint64 caret;
    };
    const QString emoji = QStringLiteral("a😀b"); // 3 code points, 4 UTF-16 units
    const Case cases[] = {
        {"hello", {5, 0}, "!", QStringLiteral("hello!"), 6},
        {"hello", {0, 5}, "bye", QStringLiteral("bye"), 3},
        {"hello", {1, 3}, "", QStringLiteral("ho"), 1},
        {emoji, {2, 1}, "X", QStringLiteral("a😀X"), 3},
        {emoji, {1, 1}, "😎😎", QStringLiteral("a😎😎b"), 3},
        {emoji, {3, 0}, "c", QStringLiteral("a😀bc"), 4},
        {emoji, {3, 1}, "c", std::nullopt, 0},
        {"hello", {4, 2}, "x", std::nullopt, 0},
        {"hello", {-1, 0}, "x", std::nullopt, 0},
        {"hello", {0, -1}, "x", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto got = TextInsertionService::splice(c.value, c.range, c.insertion);
        ASSERT_EQ(got.has_value(), c.result.has_value()) << c.value.toStdString() << c.range.location;
        if (got) {
            EXPECT_EQ(got->first.toStdString(), c.result->toStdString());
            EXPECT_EQ(got->second, (TextSelection{c.caret, 0}));
        }
    }
}

TEST(TextInsertionService, AccessibilityPathsAndFallbackOrder)
{
    using M = TextInsertionMethod;
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        M method;
        QString expectedValue;    // of the focused control afterwards
        QString expectedCalls;
        QString expectedResult;   // span "velka.result", or the error message
        bool pasted;
    };
    const Case cases[] = {
        {"selection write in an entry replaces the selection", [](Fixture& f) {
             f.accessibility.focused->value = "say X now";
             f.accessibility.focused->selection = {4, 1};
         }, M::both, "say hi  now", "replaceSelection", "inserted_accessibility", false},
        {"other roles go straight to the splice", [](Fixture& f) {
             f.accessibility.focused->role = "paragraph";
             f.accessibility.focused->value = "ab";
             f.accessibility.focused->selection = {1, 0};
         }, M::accessibility, "ahi b", "setValue setSelectedRange(4,0)", "inserted_accessibility", false},
        {"unreadable role goes to the splice", [](Fixture& f) {
             f.accessibility.focused->role.reset();
             f.accessibility.focused->value = "😀";
             f.accessibility.focused->selection = {1, 0};
         }, M::both, "😀hi ", "setValue setSelectedRange(4,0)", "inserted_accessibility", false},
        {"selection write that changes nothing falls back to the splice", [](Fixture& f) {
             f.accessibility.focused->selectionWriteIsNoOp = true;
             f.accessibility.focused->selectedTextReadable = false;
             f.accessibility.focused->value = "x";
             f.accessibility.focused->selection = {1, 0};
         }, M::both, "xhi ", "replaceSelection setValue setSelectedRange(4,0)", "inserted_accessibility", false},
        {"refused everywhere: both pastes", [](Fixture& f) {
             f.accessibility.focused->acceptsSelectionWrite = false;
             f.accessibility.focused->acceptsValueWrite = false;
         }, M::both, "", "replaceSelection setValue", "inserted_paste", true},
        {"selection past the end fails the splice: paste", [](Fixture& f) {
             f.accessibility.focused->role = "paragraph";
             f.accessibility.focused->value = "ab";
             f.accessibility.focused->selection = {2, 3};
         }, M::both, "ab", "", "inserted_paste", true},
        {"refused under accessibility only: error", [](Fixture& f) {
             f.accessibility.focused->acceptsSelectionWrite = false;
             f.accessibility.focused->acceptsValueWrite = false;
         }, M::accessibility, "", "replaceSelection setValue", "Accessibility insert failed. Try Paste for this app.",
         false},
        {"no focused element under accessibility: error", [](Fixture& f) { f.accessibility.hasFocus = false; },
         M::accessibility, "", "", "Accessibility insert failed. Try Paste for this app.", false},
        {"bus not enabled: both pastes", [](Fixture& f) { f.accessibility.trusted = false; }, M::both, "", "",
         "inserted_paste", true},
        {"paste method never touches the control", [](Fixture&) {}, M::paste, "", "", "inserted_paste", true},
    };
    for (const auto& c : cases) {
        Fixture f;
        c.setup(f);
        const auto outcome = f.run(QStringLiteral("  hi\n"), c.method);
        EXPECT_EQ(f.accessibility.focused->value.toStdString(), c.expectedValue.toStdString()) << c.name;
        EXPECT_EQ(f.accessibility.focused->calls.join(u' ').toStdString(), c.expectedCalls.toStdString()) << c.name;
        const QString result = outcome->error.isEmpty() ? f.spans->text(TelemetryAttributeKey::result) : outcome->error;
        EXPECT_EQ(result.toStdString(), c.expectedResult.toStdString()) << c.name;
        EXPECT_EQ(!f.keys.posted.empty(), c.pasted) << c.name;
        EXPECT_EQ(f.spans->text(TelemetryAttributeKey::insertionMethodRequested), rawValue(c.method)) << c.name;
        EXPECT_EQ(f.spans->attributes.value(TelemetryAttributeKey::textInputChars).intValue(), 2) << c.name;
        if (!c.pasted) {
            EXPECT_EQ(f.clipboard.restores, 0) << c.name;
            EXPECT_EQ(f.clipboard.plainText(), QStringLiteral("secret")) << "clipboard untouched: " << c.name;
        }
    }
}

TEST(TextInsertionService, PasteRestoresTheClipboardOnlyAfterTheFullWait)
{
    Fixture f;
    QString seenByTarget;
    f.keys.onPost = [&] { seenByTarget = f.clipboard.plainText(); };
    auto outcome = f.start(QStringLiteral("dictated"), TextInsertionMethod::paste);
    EXPECT_EQ(seenByTarget, QStringLiteral("dictated "));
    f.clock.advance(799ms);
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(f.clipboard.plainText(), QStringLiteral("dictated ")) << "not restored before the target could paste";
    f.clock.advance(1ms);
    ASSERT_TRUE(outcome->done);
    ASSERT_EQ(f.clipboard.contents.formats.size(), 2u) << "every format comes back";
    EXPECT_EQ(f.clipboard.contents.formats[0].second, kSecretHtml.toUtf8());
    EXPECT_EQ(f.clipboard.plainText(), QStringLiteral("secret"));
    EXPECT_EQ(f.keys.posted, std::vector<PasteShortcut>{PasteShortcut::controlV});
}

TEST(TextInsertionService, OverlappingPastesGiveTheUserClipboardBack)
{
    // A second dictation is pasted 400 ms into the first one's wait. What the targets read and
    // what the clipboard holds afterwards, at each moment.
    struct Case {
        const char* name;
        bool secondKeysSent;
        QString at400;  // right after the second call started
        QString at800;  // the first wait is over
        QString at1200; // the second wait is over
        QString readByTargets;
        QString secondError;
    };
    const Case cases[] = {
        {"the first restore does not pull the clipboard from under the second paste", true, "second ", "second ",
         "secret", "first |second ", ""},
        {"a second paste whose keys fail leaves the first one's restore in place", false, "first ", "secret",
         "secret", "first ", "Could not send the paste keystroke to the focused app."},
    };
    for (const auto& c : cases) {
        Fixture f;
        QStringList readByTargets;
        f.keys.onPost = [&] { readByTargets << f.clipboard.plainText(); };
        auto first = f.start(QStringLiteral("first"), TextInsertionMethod::paste);
        f.clock.advance(400ms);
        f.keys.postSucceeds = c.secondKeysSent;
        auto second = f.start(QStringLiteral("second"), TextInsertionMethod::paste);
        EXPECT_EQ(f.clipboard.plainText().toStdString(), c.at400.toStdString()) << c.name;
        f.clock.advance(400ms);
        EXPECT_TRUE(first->done) << c.name;
        EXPECT_EQ(f.clipboard.plainText().toStdString(), c.at800.toStdString()) << c.name;
        f.clock.advance(400ms);
        EXPECT_TRUE(second->done) << c.name;
        EXPECT_EQ(second->error.toStdString(), c.secondError.toStdString()) << c.name;
        EXPECT_EQ(f.clipboard.plainText().toStdString(), c.at1200.toStdString()) << c.name;
        ASSERT_EQ(f.clipboard.contents.formats.size(), 2u) << "every format of the user's clipboard: " << c.name;
        EXPECT_EQ(f.clipboard.contents.formats[0].second, kSecretHtml.toUtf8()) << c.name;
        EXPECT_EQ(readByTargets.join(u'|').toStdString(), c.readByTargets.toStdString()) << c.name;
    }
}

TEST(TextInsertionService, PasteGuardsAndErrors)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> setup;
        std::function<void(Fixture&)> duringWait;
        QString clipboardAfter;
        QString error;
        std::vector<PasteShortcut> posted;
    };
    const Case cases[] = {
        {"a copy during the wait wins over the restore", {},
         [](Fixture& f) { f.clipboard.externalCopy("user copy"); }, "user copy", "", {PasteShortcut::controlV}},
        {"terminals get Ctrl+Shift+V",
         [](Fixture& f) { f.frontmost.app = FrontmostApplication{"org.gnome.Terminal", "Terminal", true}; }, {},
         "secret", "", {PasteShortcut::controlShiftV}},
        {"no synthetic keys: permission error, clipboard untouched", [](Fixture& f) { f.keys.canPost = false; }, {},
         "secret", "Enable Accessibility to allow Velka to insert text into other apps.", {}},
        {"keys could not be sent: clipboard restored at once and reported",
         [](Fixture& f) { f.keys.postSucceeds = false; }, {}, "secret",
         "Could not send the paste keystroke to the focused app.", {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        if (c.setup) {
            c.setup(f);
        }
        auto outcome = f.start(QStringLiteral("dictated"), TextInsertionMethod::paste);
        f.clock.advance(400ms);
        if (c.duringWait) {
            c.duringWait(f);
        }
        f.clock.advance(400ms);
        EXPECT_TRUE(outcome->done) << c.name;
        EXPECT_EQ(f.clipboard.plainText().toStdString(), c.clipboardAfter.toStdString()) << c.name;
        EXPECT_EQ(outcome->error.toStdString(), c.error.toStdString()) << c.name;
        EXPECT_EQ(f.keys.posted, c.posted) << c.name;
        if (!c.error.isEmpty()) {
            ASSERT_TRUE(f.spans->status.has_value());
            EXPECT_EQ(f.spans->text(QStringLiteral("error.type")).isEmpty(), false) << c.name;
        }
    }

    Fixture f;
    f.keys.canPost = false;
    f.run(QStringLiteral("x"), TextInsertionMethod::paste);
    EXPECT_EQ(f.spans->text(TelemetryAttributeKey::skipReason), QStringLiteral("accessibility_not_authorized"));
}

TEST(TextInsertionService, EmptyTextInsertsNothing)
{
    Fixture f;
    auto outcome = f.start(QStringLiteral(" \n\t "), TextInsertionMethod::both);
    EXPECT_TRUE(outcome->done) << "no wait at all";
    EXPECT_TRUE(outcome->error.isEmpty());
    EXPECT_TRUE(f.keys.posted.empty());
    EXPECT_EQ(f.clipboard.plainText(), QStringLiteral("secret"));
    EXPECT_TRUE(f.accessibility.focused->calls.isEmpty());
    EXPECT_EQ(f.spans->text(TelemetryAttributeKey::result), QStringLiteral("skipped_empty"));
    EXPECT_EQ(f.spans->text(TelemetryAttributeKey::skipReason), QStringLiteral("empty_text"));
}

TEST(TextInsertionService, TerminalDetection)
{
    EXPECT_TRUE(isTerminalApplication("org.gnome.Terminal"));
    EXPECT_TRUE(isTerminalApplication("kitty"));
    EXPECT_TRUE(isTerminalApplication("my-own-term", {"System", "TerminalEmulator"}));
    EXPECT_FALSE(isTerminalApplication("org.gnome.TextEditor", {"Utility", "TextEditor"}));
    EXPECT_FALSE(isTerminalApplication("firefox"));
}
