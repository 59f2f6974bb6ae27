#include "text/TextUtilities.h"
#include "text/TranscriptPostProcessor.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <thread>
#include <vector>

using namespace velka;

namespace {

VocabularyEntry entry(const QString& word, std::optional<QString> correction, bool enabled = true)
{
    VocabularyEntry e;
    e.id = QUuid::createUuid();
    e.isEnabled = enabled;
    e.word = word;
    e.correction = std::move(correction);
    return e;
}

TextProcessingSettings settings(bool commands, bool fillers, bool spacing, QList<VocabularyEntry> vocabulary = {})
{
    TextProcessingSettings s;
    s.convertDictationCommandsEnglish = commands;
    s.removeFillerWordsEnglish = fillers;
    s.fixSpacing = spacing;
    s.vocabulary = std::move(vocabulary);
    return s;
}

struct Case {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Reproducible texts made of random pieces, for comparing a step with a plain reference.
class RandomTexts {
public:
    RandomTexts(QStringList pieces, quint32 seed) : m_pieces(std::move(pieces)), m_seed(seed) {}

    // A text of fewer than `maxPieces` pieces.
    QString next(quint32 maxPieces)
    {
        QString text;
        const quint32 length = below(maxPieces);
        for (quint32 k = 0; k < length; ++k) {
            text += m_pieces.at(qsizetype(below(quint32(m_pieces.size()))));
        }
        return text;
    }

private:
    quint32 below(quint32 bound)
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return (m_seed >> 8) % bound;
    }

    QStringList m_pieces;
    quint32 m_seed;
};

} // namespace

TEST(TranscriptPostProcessor, DefaultsAreSpacingAndCommandsWithoutFillers)
{
    const TextProcessingSettings s;
    EXPECT_TRUE(s.fixSpacing);
    EXPECT_TRUE(s.convertDictationCommandsEnglish);
    EXPECT_FALSE(s.removeFillerWordsEnglish);
    EXPECT_EQ(TranscriptPostProcessor().process(QStringLiteral("Hello comma world  period"), s, std::nullopt),
              QStringLiteral("Hello, world."));
}

class DictationCommands : public ::testing::TestWithParam<Case> {};

TEST_P(DictationCommands, ConvertWithSpacingFix)
{
    const Case& c = GetParam();
    EXPECT_EQ(TranscriptPostProcessor().process(c.input, settings(true, false, true), QStringLiteral("en")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictationCommands,
    ::testing::Values(
        Case{"sentence", QStringLiteral("Hello comma how are you question mark"), QStringLiteral("Hello, how are you?")},
        Case{"paragraph", QStringLiteral("Dear Sam comma new paragraph thanks period"),
             QStringLiteral("Dear Sam,\n\nthanks.")},
        Case{"newLineVariants", QStringLiteral("a new line b newline c NEW   LINE d"),
             QStringLiteral("a\nb\nc\nd")},
        Case{"swallowsEnginePunctuation", QStringLiteral("end period."), QStringLiteral("end.")},
        Case{"swallowsSpacedPunctuation", QStringLiteral("wait comma , then"), QStringLiteral("wait, then")},
        Case{"caseInsensitive", QStringLiteral("a Comma b COMMA c comma d"), QStringLiteral("a, b, c, d")},
        Case{"wordGuards", QStringLiteral("commas periodic recomma comma_x comma1"),
             QStringLiteral("commas periodic recomma comma_x comma1")},
        Case{"plainWordReplacement", QStringLiteral("a period of time"), QStringLiteral("a. of time")},
        Case{"fullStopAndMarks", QStringLiteral("yes full stop wow exclamation point really exclamation mark"),
             QStringLiteral("yes. wow! really!")},
        Case{"colonSemicolon", QStringLiteral("list colon a semicolon b"), QStringLiteral("list: a; b")},
        Case{"parentheses", QStringLiteral("open parenthesis note close parenthesis"), QStringLiteral("( note )")},
        Case{"unicodeNeighbours", QStringLiteral("éperiod périod naïvecomma"),
             QStringLiteral("éperiod périod naïvecomma")},
        Case{"combiningMarkIsPartOfWord", QStringLiteral("comma\u0301 x"), QStringLiteral("comma\u0301 x")},
        Case{"crlfMixture", QStringLiteral("a new line\r\nb\rc"), QStringLiteral("a\n\nb\nc")},
        // A mark is swallowed only on the same line: the dictated break stays (the engine's mark after it too).
        Case{"dictatedBreakNotSwallowed", QStringLiteral("Hello period new paragraph. Next"),
             QStringLiteral("Hello.\n\n. Next")},
        Case{"engineBreakNotSwallowed", QStringLiteral("one comma\n, two"), QStringLiteral("one,\n, two")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranscriptPostProcessor, SpacingFixOffOnlyCollapses)
{
    const auto s = settings(true, false, false);
    EXPECT_EQ(TranscriptPostProcessor().process(QStringLiteral("end period."), s, QStringLiteral("en")),
              QStringLiteral("end ."));
    EXPECT_EQ(TranscriptPostProcessor().process(QStringLiteral("hi  !  a,b"), s, QStringLiteral("en")),
              QStringLiteral("hi ! a,b"));
}

TEST(TranscriptPostProcessor, LanguageGating)
{
    struct Gate {
        std::optional<QString> code;
        bool english;
    };
    const Gate gates[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral("en"), true},
        {QStringLiteral("en-US"), true},
        {QStringLiteral("en_GB"), true},
        {QStringLiteral("EN"), false},
        {QStringLiteral(" en"), false},
        {QStringLiteral("de"), false},
        {QStringLiteral("fr"), false},
    };
    const auto s = settings(true, true, true, {entry(QStringLiteral("Velka"), QStringLiteral("velker"))});
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.code.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(TranscriptPostProcessor::isEnglish(g.code), g.english);
        const QString out = TranscriptPostProcessor().process(QStringLiteral("  um velker  comma hi ! "), s, g.code);
        // Spacing, vocabulary and trimming run in every language.
        EXPECT_EQ(out, g.english ? QStringLiteral("Velka, hi!") : QStringLiteral("um Velka comma hi!"));
    }
}

class Fillers : public ::testing::TestWithParam<Case> {};

TEST_P(Fillers, RemovedInEnglish)
{
    const Case& c = GetParam();
    EXPECT_EQ(TranscriptPostProcessor().process(c.input, settings(false, true, true), QStringLiteral("en-US")),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Fillers,
    ::testing::Values(Case{"atStart", QStringLiteral("Um, hello there"), QStringLiteral("hello there")},
                      Case{"betweenCommas", QStringLiteral("So, um, we left"), QStringLiteral("So we left")},
                      Case{"inside", QStringLiteral("I think uh we should"), QStringLiteral("I think we should")},
                      Case{"repeatedLetters", QStringLiteral("umm well err hmmm ok ahh"),
                           QStringLiteral("well ok")},
                      Case{"hmIsNotAFiller", QStringLiteral("hm ok"), QStringLiteral("hm ok")},
                      Case{"wordsContainingFillers", QStringLiteral("umbrella her hummus"),
                           QStringLiteral("umbrella her hummus")},
                      Case{"fullStopStays", QStringLiteral("Yes um."), QStringLiteral("Yes.")},
                      Case{"onlyFiller", QStringLiteral("um"), QStringLiteral("")},
                      Case{"startKeepsCase", QStringLiteral("uh Hello"), QStringLiteral("Hello")},
                      Case{"lineBreaksKept", QStringLiteral("one\n\num two"), QStringLiteral("one\n\ntwo")},
                      Case{"lineBreaksAfterFillerKept", QStringLiteral("I think um\n\nNext, uh\nthen"),
                           QStringLiteral("I think\n\nNext,\nthen")},
                      Case{"betweenCommasKeepsLineBreak", QStringLiteral("Dear Sam, um,\nthanks"),
                           QStringLiteral("Dear Sam\nthanks")},
                      Case{"accentedNeighbour", QStringLiteral("éum umé"), QStringLiteral("éum umé")}),
    [](const auto& info) { return std::string(info.param.name); });

class Spacing : public ::testing::TestWithParam<Case> {};

TEST_P(Spacing, Fixed)
{
    const Case& c = GetParam();
    EXPECT_EQ(TranscriptPostProcessor().process(c.input, settings(false, false, true), QStringLiteral("de")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Spacing,
    ::testing::Values(Case{"spacesAndTabs", QStringLiteral("word  \t  word"), QStringLiteral("word word")},
                      Case{"aroundNewline", QStringLiteral("line one   \n   line two"),
                           QStringLiteral("line one\nline two")},
                      Case{"blankLinesSurvive", QStringLiteral("a\n\nb"), QStringLiteral("a\n\nb")},
                      Case{"missingSpace", QStringLiteral("a,b x;y p:q"), QStringLiteral("a, b x; y p: q")},
                      Case{"spaceBeforeMark", QStringLiteral("hi ! ok ,"), QStringLiteral("hi! ok,")},
                      Case{"abbreviationAndNumber", QStringLiteral("e.g 1,000"), QStringLiteral("e.g 1,000")},
                      Case{"unicodeLetters", QStringLiteral("über,élan мир,дом"), QStringLiteral("über, élan мир, дом")},
                      Case{"parenthesesUntouched", QStringLiteral("( a )"), QStringLiteral("( a )")},
                      Case{"rtlAndEmoji", QStringLiteral("שלום ,עולם 👋🏽 !"), QStringLiteral("שלום, עולם 👋🏽!")},
                      Case{"trimmedWithNextLine", QStringLiteral("\u0085\u00a0 text \u2003\n"), QStringLiteral("text")}),
    [](const auto& info) { return std::string(info.param.name); });

// The whitespace and spacing steps are hand-written scans; they must do exactly what their
// expressions describe (with a combining mark counting as part of the letter before a mark).
TEST(TranscriptPostProcessor, SpacingStepsAgreeWithTheirExpressions)
{
    const auto opt = QRegularExpression::UseUnicodePropertiesOption;
    const QRegularExpression horizontal(QStringLiteral("[ \\t]+"), opt);
    const QRegularExpression aroundNewline(QStringLiteral(" *\\n *"), opt);
    const QRegularExpression beforeMark(QStringLiteral("[ \\t]+([,.;:!?])"), opt);
    const QRegularExpression afterMark(QStringLiteral("(?<=[\\p{L}\\p{M}])([,;:!?])(?=\\p{L})"), opt);
    const auto collapse = [&](QString t) {
        return t.replace(horizontal, QStringLiteral(" ")).replace(aroundNewline, QStringLiteral("\n"));
    };
    const auto spacing = [&](const QString& t) {
        return collapse(t).replace(beforeMark, QStringLiteral("\\1")).replace(afterMark, QStringLiteral("\\1 "));
    };

    RandomTexts texts({QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral(","),
                       QStringLiteral("."), QStringLiteral(";"), QStringLiteral(":"), QStringLiteral("!"),
                       QStringLiteral("?"), QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("1"),
                       QStringLiteral("\u0436"), QStringLiteral("\u0301"), QStringLiteral("\U0001D400"),
                       QStringLiteral("("), QStringLiteral("\u00a0")},
                      20240611);
    for (int i = 0; i < 3000; ++i) {
        const QString text = texts.next(24);
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(TranscriptPostProcessor::collapseExtraWhitespacePreservingNewlines(text).toStdString(),
                  collapse(text).toStdString());
        ASSERT_EQ(TranscriptPostProcessor::fixSpacing(text).toStdString(), spacing(text).toStdString());
    }
}

TEST(TranscriptPostProcessor, VocabularyRules)
{
    struct VocabCase {
        const char* name;
        QList<VocabularyEntry> vocabulary;
        QString input;
        QString expected;
    };
    const VocabCase cases[] = {
        {"multiWordAnyCase", {entry(QStringLiteral("Kubernetes"), QStringLiteral("cooper netties"))},
         QStringLiteral("deploy to Cooper Netties now"), QStringLiteral("deploy to Kubernetes now")},
        {"standaloneOnly", {entry(QStringLiteral("Kubernetes"), QStringLiteral("cooper netties"))},
         QStringLiteral("cooper nettiesx xcooper netties"), QStringLiteral("cooper nettiesx xcooper netties")},
        {"caseOnlyChange", {entry(QStringLiteral("iPhone"), QStringLiteral("iphone"))},
         QStringLiteral("IPHONE and iphone"), QStringLiteral("iPhone and iPhone")},
        {"sameWordSkipped", {entry(QStringLiteral(" same "), QStringLiteral("same"))}, QStringLiteral("SAME"),
         QStringLiteral("SAME")},
        {"canonicallyEqualSkipped", {entry(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"))},
         QStringLiteral("CAFE\u0301"), QStringLiteral("CAFE\u0301")},
        {"disabledAndHintOnly",
         {entry(QStringLiteral("X"), QStringLiteral("ex"), false), entry(QStringLiteral("Y"), std::nullopt),
          entry(QStringLiteral("Z"), QStringLiteral("   "))},
         QStringLiteral("ex y"), QStringLiteral("ex y")},
        {"literalSpecials",
         {entry(QStringLiteral("AB"), QStringLiteral("a+b")), entry(QStringLiteral("C-plus"), QStringLiteral("C++")),
          entry(QStringLiteral("ab"), QStringLiteral("a.b")), entry(QStringLiteral("[x]"), QStringLiteral("(x)"))},
         QStringLiteral("a+b aab axb c++ (x) a.b"), QStringLiteral("AB aab axb C-plus [x] ab")},
        {"wordInsertedLiterally", {entry(QStringLiteral("$1 \\0 \\\\"), QStringLiteral("money"))},
         QStringLiteral("money"), QStringLiteral("$1 \\0 \\\\")},
        {"chained", {entry(QStringLiteral("B"), QStringLiteral("a")), entry(QStringLiteral("C"), QStringLiteral("b"))},
         QStringLiteral("a"), QStringLiteral("C")},
        {"unicodeLetters", {entry(QStringLiteral("Straße"), QStringLiteral("strasse")),
                            entry(QStringLiteral("Ёлка"), QStringLiteral("елка"))},
         QStringLiteral("STRASSE Елка xелка"), QStringLiteral("Straße Ёлка xелка")},
        {"longerThanText", {entry(QStringLiteral("x"), QStringLiteral("a much longer correction"))},
         QStringLiteral("a much"), QStringLiteral("a much")},
        {"emptyAndDuplicated",
         {entry(QString(), QStringLiteral("x")), entry(QStringLiteral("Y"), QStringLiteral("y")),
          entry(QStringLiteral("Y"), QStringLiteral("y"))},
         QStringLiteral("x y"), QStringLiteral("x Y")},
        {"caseFoldingBeyondAscii",
         {entry(QStringLiteral("Kelvin"), QStringLiteral("kelvin")), entry(QStringLiteral("Mass"), QStringLiteral("mass"))},
         QStringLiteral("\u212Aelvin ma\u017F\u017F"), QStringLiteral("Kelvin Mass")},
        {"brokenEntrySkipped", {entry(QStringLiteral("bad\xD800"), QStringLiteral("good")),
                                entry(QStringLiteral("x"), QString(QChar(0xDC00)))},
         QStringLiteral("good"), QStringLiteral("good")},
        {"manyEntriesOnlyMatchingApply",
         [] {
             QList<VocabularyEntry> v;
             for (int i = 0; i < 300; ++i) {
                 v.append(entry(QStringLiteral("W%1").arg(i), QStringLiteral("term %1").arg(i)));
             }
             v.append(entry(QStringLiteral("Done"), QStringLiteral("w299")));
             return v;
         }(),
         QStringLiteral("term 7, TERM 299 term 3000"), QStringLiteral("W7, Done term 3000")},
        {"respacedAfterReplacement", {entry(QStringLiteral("ok ,"), QStringLiteral("okay"))},
         QStringLiteral("okay then"), QStringLiteral("ok, then")},
    };
    for (const VocabCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptPostProcessor().process(c.input, settings(false, false, true, c.vocabulary), QStringLiteral("de")),
                  c.expected);
    }
}

// Entries whose correction cannot occur in the text are passed over without running their
// expression; the outcome must be the same as running every entry.
TEST(TranscriptPostProcessor, VocabularyShortcutsDoNotChangeTheOutcome)
{
    const QList<VocabularyEntry> vocabulary = {
        entry(QStringLiteral("kelvin"), QStringLiteral("netties")), // writes a word a later entry matches
        entry(QStringLiteral("K"), QStringLiteral("kelvin")),
        entry(QStringLiteral("Kubernetes"), QStringLiteral("cooper netties")),
        entry(QStringLiteral("Mass"), QStringLiteral("mass")),
        entry(QStringLiteral("T1"), QStringLiteral("term 1")),
        entry(QStringLiteral("xy"), QStringLiteral("x_y")),
        entry(QStringLiteral("C"), QStringLiteral("c++")),
        entry(QStringLiteral("ab"), QStringLiteral("a.b")),
        entry(QStringLiteral("kay"), QStringLiteral("k")),
        entry(QStringLiteral("e"), QStringLiteral("\u00e9")),
        entry(QStringLiteral("Term"), QStringLiteral("TERM"), false),
    };
    QList<std::pair<QRegularExpression, QString>> rules;
    for (const VocabularyEntry& e : vocabulary) {
        if (e.isEnabled && e.correction) {
            rules.append({QRegularExpression(QStringLiteral("(?i)(?<![\\p{L}\\p{M}\\p{N}_])")
                                                 + QRegularExpression::escape(*e.correction)
                                                 + QStringLiteral("(?![\\p{L}\\p{M}\\p{N}_])"),
                                             QRegularExpression::UseUnicodePropertiesOption),
                          e.word});
        }
    }
    const auto reference = [&rules](QString text) {
        for (const auto& [re, word] : rules) {
            text.replace(re, word);
        }
        return text;
    };

    RandomTexts texts({QStringLiteral("kelvin"), QStringLiteral("\u212Aelvin"), QStringLiteral("KELVIN"),
                       QStringLiteral("mass"), QStringLiteral("ma\u017F\u017F"), QStringLiteral("cooper"),
                       QStringLiteral("netties"), QStringLiteral("term"), QStringLiteral("1"), QStringLiteral("x_y"),
                       QStringLiteral("c++"), QStringLiteral("a.b"), QStringLiteral("k"), QStringLiteral("\u00e9"),
                       QStringLiteral("e\u0301"), QStringLiteral("\u0301"), QStringLiteral(" "), QStringLiteral(" "),
                       QStringLiteral(","), QStringLiteral("-"), QStringLiteral("\n")},
                      7);
    for (int i = 0; i < 2000; ++i) {
        const QString text = texts.next(12);
        SCOPED_TRACE(text.toStdString());
        ASSERT_EQ(TranscriptPostProcessor::applyVocabularyRules(vocabulary, text).toStdString(),
                  reference(text).toStdString());
    }
}

TEST(TranscriptPostProcessor, HostileInputNeverBreaks)
{
    const auto s = settings(true, true, true,
                            {entry(QStringLiteral("C++"), QStringLiteral("c plus plus")),
                             entry(QStringLiteral("x"), QStringLiteral("(")), entry(QStringLiteral("y"), QStringLiteral("\\"))});
    // Big mixed text: combining marks, emoji, right-to-left script, CR/LF mixtures.
    QString chunk = QStringLiteral("um, c plus plus comma e\u0301te\u0301 👩‍👩‍👧 مرحبا ( \\ period\r\n\r");
    QString big;
    while (big.size() < 1024 * 1024) {
        big += chunk;
    }
    const QString out = TranscriptPostProcessor().process(big, s, std::nullopt);
    EXPECT_FALSE(out.isEmpty());
    EXPECT_FALSE(out.contains(u'\r'));
    EXPECT_TRUE(out.contains(QStringLiteral("C++,")));
    EXPECT_TRUE(out.contains(QStringLiteral("👩‍👩‍👧")));

    // Text with no rule to apply stays as it was (apart from trimming).
    // A lone surrogate becomes the replacement character; the rest is processed as usual.
    EXPECT_EQ(TranscriptPostProcessor().process(QStringLiteral("a") + QChar(0xD800) + QStringLiteral(" comma b"), s,
                                                std::nullopt),
              QStringLiteral("a\uFFFD, b"));

    const QString plain = QStringLiteral("Καλημέρα κόσμε – 日本語のテキスト – שלום");
    EXPECT_EQ(TranscriptPostProcessor().process(plain, s, std::nullopt), plain);
    EXPECT_EQ(TranscriptPostProcessor().process(QString(), s, std::nullopt), QString());
}

// A vocabulary read from a stored document may hold lone surrogates; nothing the processor hands
// out does (they become the replacement character).
TEST(TranscriptPostProcessor, LoneSurrogatesInTheVocabularyNeverLeave)
{
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    const auto s = settings(false, false, true, {entry(lone, QStringLiteral("smile")), entry(QStringLiteral("ok"), lone)});
    const TranscriptPostProcessor processor;
    const QString out = processor.process(QStringLiteral("a smile b ok"), s, std::nullopt);
    EXPECT_EQ(text::replaceLoneSurrogates(out), out);
    EXPECT_EQ(processor.vocabularyHints(s.vocabulary, 10), QStringList({QStringLiteral("\uFFFDx"), QStringLiteral("ok")}));
    EXPECT_EQ(processor.combinedPrompt(lone, {}), QStringLiteral("\uFFFDx"));
}

TEST(TranscriptPostProcessor, ConcurrentCallsAgree)
{
    QList<VocabularyEntry> vocabulary;
    for (int i = 0; i < 50; ++i) {
        vocabulary.append(entry(QStringLiteral("Term%1").arg(i), QStringLiteral("term number %1").arg(i)));
    }
    const auto s = settings(true, true, true, vocabulary);
    QString text;
    for (int i = 0; i < 200; ++i) {
        text += QStringLiteral("um term number %1 comma new line hello  ,world period ").arg(i % 60);
    }
    const TranscriptPostProcessor processor;
    const QString expected = processor.process(text, s, QStringLiteral("en"));

    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (processor.process(text, s, QStringLiteral("en")) != expected) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(expected.startsWith(QStringLiteral("Term0,\nhello, world. Term1,")));
}
