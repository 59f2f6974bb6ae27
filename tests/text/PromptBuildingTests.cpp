#include "text/AITextTransformInstructions.h"
#include "text/VocabularyHintBuilder.h"

#include <gtest/gtest.h>

using namespace velka;

namespace {
VocabularyEntry entry(const QString& word, bool enabled = true, std::optional<QString> correction = std::nullopt)
{
    VocabularyEntry e;
    e.word = word;
    e.isEnabled = enabled;
    e.correction = std::move(correction);
    return e;
}
} // namespace

TEST(VocabularyHintBuilder, TakesEnabledTrimmedDistinctWords)
{
    const QList<VocabularyEntry> vocabulary = {
        entry(QStringLiteral("Kubernetes")),
        entry(QStringLiteral("Postgres"), false),
        entry(QStringLiteral("  Grafana \n")),
        entry(QString()),
        entry(QStringLiteral(" \t ")),
        entry(QStringLiteral("Kubernetes"), true, QStringLiteral("cooper netties")),
        entry(QStringLiteral("iphone")),
        entry(QStringLiteral("iPhone")),
        entry(QStringLiteral("C++ (x) a.b")),
    };
    EXPECT_EQ(VocabularyHintBuilder::hints(vocabulary, 100),
              (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("Grafana"), QStringLiteral("iphone"),
                           QStringLiteral("iPhone"), QStringLiteral("C++ (x) a.b")}));
    EXPECT_TRUE(VocabularyHintBuilder::hints({}, 100).isEmpty());
}

TEST(VocabularyHintBuilder, LimitKeepsFirstDistinctWords)
{
    QList<VocabularyEntry> vocabulary;
    // Duplicates early in the list do not count against the limit.
    for (int i = 0; i < 5; ++i) {
        vocabulary.append(entry(QStringLiteral("w0")));
    }
    for (int i = 0; i < 150; ++i) {
        vocabulary.append(entry(QStringLiteral("w%1").arg(i)));
    }
    const QStringList hints = VocabularyHintBuilder::hints(vocabulary, 100);
    ASSERT_EQ(hints.size(), 100);
    EXPECT_EQ(hints.first(), QStringLiteral("w0"));
    EXPECT_EQ(hints.last(), QStringLiteral("w99"));

    struct LimitCase {
        int limit;
        qsizetype expected;
    };
    for (const LimitCase c : {LimitCase{1, 1}, LimitCase{0, 0}, LimitCase{-3, 0}, LimitCase{1000, 150}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(VocabularyHintBuilder::hints(vocabulary, c.limit).size(), c.expected);
    }
}

TEST(TranscriptionPromptBuilder, CombinedPromptForms)
{
    const QStringList hints{QStringLiteral("Kubernetes"), QStringLiteral("Grafana")};
    struct Case {
        const char* name;
        std::optional<QString> prompt;
        QStringList hints;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, {}, std::nullopt},
        {"blankPromptNoHints", QStringLiteral("   \n"), {}, std::nullopt},
        {"promptOnly", QStringLiteral("  Medical dictation. "), {}, QStringLiteral("Medical dictation.")},
        {"hintsOnly", std::nullopt, hints, QStringLiteral("Kubernetes, Grafana")},
        {"blankPromptWithHints", QStringLiteral(" "), hints, QStringLiteral("Kubernetes, Grafana")},
        {"both", QStringLiteral("Medical dictation."), hints,
         QStringLiteral("Medical dictation.\n\nVocabulary: Kubernetes, Grafana")},
        {"hintsNotRefiltered", std::nullopt, {QStringLiteral(" a "), QString()}, QStringLiteral(" a , ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptionPromptBuilder::combinedPrompt(c.prompt, c.hints), c.expected);
    }
}

TEST(AITextTransformInstructions, ModelInputPerTransform)
{
    const QString polish = QStringLiteral(
        "Rewrite the text to be clear, well-punctuated, and grammatically correct. Keep the same meaning and language.\n\n");
    struct Case {
        const char* name;
        AITextTransform transform;
        QString input;
        QString custom;
        QString expected;
    };
    const Case cases[] = {
        {"polish", AITextTransform::polish, QStringLiteral("x"), QStringLiteral("ignored"),
         polish + QStringLiteral("Text:\n---\nx\n---")},
        {"summarize", AITextTransform::summarize, QStringLiteral("one line"), QString(),
         QStringLiteral("Summarize the text into concise bullet points. Keep the same language.\n\nText:\n---\none line\n---")},
        {"translate", AITextTransform::translate, QStringLiteral("hallo"), QString(),
         QStringLiteral("Translate the text into English. Preserve the meaning and formatting.\n\nText:\n---\nhallo\n---")},
        {"email", AITextTransform::professionalEmail, QStringLiteral("hi"), QString(),
         QStringLiteral("Rewrite the text as a professional email. If names or details are missing, use concise "
                        "neutral placeholders only when needed and include a warning. Keep it concise.\n\n"
                        "Text:\n---\nhi\n---")},
        {"customTrimmed", AITextTransform::custom, QStringLiteral("t"), QStringLiteral("  \n Make it \"shout\"\n "),
         QStringLiteral("Follow this instruction: \"Make it \"shout\"\".\n\nText:\n---\nt\n---")},
        {"customEmpty", AITextTransform::custom, QStringLiteral("t"), QString(),
         QStringLiteral("Follow this instruction: \"\".\n\nText:\n---\nt\n---")},
        {"none", AITextTransform::none, QStringLiteral("a\n---\nb"), QStringLiteral("x"),
         QStringLiteral("Text:\n---\na\n---\nb\n---")},
        {"emptyInput", AITextTransform::none, QString(), QString(), QStringLiteral("Text:\n---\n\n---")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transformInstruction(c.transform, c.input, c.custom), c.expected);
    }
}
