#include "text/TranscriptPostProcessor.h"

#include "core/runtime/Logging.h"
#include "text/TextLogging.h"
#include "text/TextUtilities.h"

#include <QCoreApplication>

#include <cstdlib>

namespace velka {

namespace {

constexpr auto kOptions = QRegularExpression::UseUnicodePropertiesOption;

// A "word" character for the standalone guards. Combining marks count as part of the word they
// sit on, so a match can never end or start in the middle of a user-perceived character.
#define VELKA_WORD_CLASS "[\\p{L}\\p{M}\\p{N}_]"
#define VELKA_NOT_AFTER_WORD "(?<!" VELKA_WORD_CLASS ")"
#define VELKA_NOT_BEFORE_WORD "(?!" VELKA_WORD_CLASS ")"
#define VELKA_PUNCT_TAIL "(?:\\s*[,.;:!?])?"
#define VELKA_FILLERS "(?:um+|uh+|erm+|er+|ah+|hmm+)"

const QRegularExpression& fallbackRegex()
{
    static const QRegularExpression fallback = [] {
        QRegularExpression re(QStringLiteral("(?!)"), kOptions);
        if (!re.isValid()) {
            qFatal("Failed to create fallback regex: %s", qPrintable(re.errorString()));
        }
        return re;
    }();
    return fallback;
}

// A fixed expression; one that does not compile is replaced by the never-matching fallback so
// its step changes nothing.
QRegularExpression compileFixed(const char* pattern)
{
    QRegularExpression re(QString::fromUtf8(pattern), kOptions);
    if (!re.isValid()) {
        qCWarning(lcText) << "[Text] fixed expression failed to compile:" << re.errorString();
        return fallbackRegex();
    }
    re.optimize();
    return re;
}

struct FixedExpressions {
    QRegularExpression horizontalWhitespace = compileFixed("[ \\t]+");
    QRegularExpression spacesAroundNewlines = compileFixed(" *\\n *");
    QRegularExpression spaceBeforePunctuation = compileFixed("[ \\t]+([,.;:!?])");
    QRegularExpression missingSpaceAfterPunctuation = compileFixed("(?<=[\\p{L}\\p{M}])([,;:!?])(?=\\p{L})");
    QRegularExpression fillerBetweenCommas = compileFixed("(?i)\\s*,\\s*" VELKA_FILLERS "\\s*,\\s*");
    QRegularExpression fillerAtStart = compileFixed("(?i)^\\s*" VELKA_FILLERS VELKA_NOT_BEFORE_WORD "[\\s,;:!?]*");
    QRegularExpression fillerGeneral =
        compileFixed("(?i)" VELKA_NOT_AFTER_WORD VELKA_FILLERS VELKA_NOT_BEFORE_WORD "[\\s,;:!?]*");
};

const FixedExpressions& fixed()
{
    static const FixedExpressions expressions;
    return expressions;
}

} // namespace

const QList<DictationCommandRule>& TranscriptPostProcessor::dictationCommandRulesEnglish()
{
    static const QList<DictationCommandRule> rules = [] {
        auto rule = [](const char* pattern, const char* replacement) {
            return DictationCommandRule{compileFixed(pattern), QString::fromUtf8(replacement)};
        };
#define VELKA_COMMAND(phrase) "(?i)" VELKA_NOT_AFTER_WORD phrase VELKA_NOT_BEFORE_WORD
        return QList<DictationCommandRule>{
            rule(VELKA_COMMAND("new\\s+paragraph"), "\n\n"),
            rule(VELKA_COMMAND("new\\s+line"), "\n"),
            rule(VELKA_COMMAND("newline"), "\n"),
            rule(VELKA_COMMAND("comma") VELKA_PUNCT_TAIL, ","),
            rule(VELKA_COMMAND("period") VELKA_PUNCT_TAIL, "."),
            rule(VELKA_COMMAND("full\\s+stop") VELKA_PUNCT_TAIL, "."),
            rule(VELKA_COMMAND("question\\s+mark") VELKA_PUNCT_TAIL, "?"),
            rule(VELKA_COMMAND("exclamation\\s+(?:mark|point)") VELKA_PUNCT_TAIL, "!"),
            rule(VELKA_COMMAND("colon") VELKA_PUNCT_TAIL, ":"),
            rule(VELKA_COMMAND("semicolon") VELKA_PUNCT_TAIL, ";"),
            rule(VELKA_COMMAND("open\\s+parenthesis"), "("),
            rule(VELKA_COMMAND("close\\s+parenthesis"), ")"),
        };
#undef VELKA_COMMAND
    }();
    return rules;
}

bool TranscriptPostProcessor::isEnglish(const std::optional<QString>& languageCode)
{
    return !languageCode || languageCode->isEmpty() || languageCode->startsWith(QLatin1String("en"));
}

QString TranscriptPostProcessor::applyDictationCommandsEnglish(const QString& text)
{
    QString out = text;
    for (const DictationCommandRule& rule : dictationCommandRulesEnglish()) {
        out = text::replaceAllMatches(out, rule.regex, rule.replacement);
    }
    return out;
}

QString TranscriptPostProcessor::removeFillerWordsEnglish(const QString& text)
{
    const FixedExpressions& e = fixed();
    QString out = text::replaceAllMatches(text, e.fillerBetweenCommas, QStringLiteral(" "));
    out = text::replaceAllMatches(out, e.fillerAtStart, QString());
    out = text::replaceAllMatches(out, e.fillerGeneral, QString());
    return out;
}

QString TranscriptPostProcessor::collapseExtraWhitespacePreservingNewlines(const QString& text)
{
    const FixedExpressions& e = fixed();
    QString out = text::replaceAllMatches(text, e.horizontalWhitespace, QStringLiteral(" "));
    out = text::replaceAllMatches(out, e.spacesAroundNewlines, QStringLiteral("\n"));
    return out;
}

QString TranscriptPostProcessor::fixSpacing(const QString& text)
{
    const FixedExpressions& e = fixed();
    QString out = collapseExtraWhitespacePreservingNewlines(text);
    out = text::replaceAllMatches(out, e.spaceBeforePunctuation,
                                  [](const QRegularExpressionMatch& m) { return m.captured(1); });
    out = text::replaceAllMatches(out, e.missingSpaceAfterPunctuation,
                                  [](const QRegularExpressionMatch& m) { return m.captured(1) + u' '; });
    return out;
}

QString TranscriptPostProcessor::applyVocabularyRules(const QList<VocabularyEntry>& vocabulary, const QString& text)
{
    QString out = text;
    for (const VocabularyEntry& entry : vocabulary) {
        if (!entry.isEnabled || !entry.correction) {
            continue;
        }
        const QString correction = text::trimProcessingWhitespace(*entry.correction);
        const QString word = text::trimProcessingWhitespace(entry.word);
        if (correction.isEmpty() || word.isEmpty() || text::canonicallyEqual(correction, word)) {
            continue;
        }
        // Cheap pre-check: a text shorter than the correction cannot hold it.
        if (out.size() < correction.size()) {
            continue;
        }
        const QRegularExpression re(QStringLiteral("(?i)" VELKA_NOT_AFTER_WORD) + QRegularExpression::escape(correction)
                                        + QStringLiteral(VELKA_NOT_BEFORE_WORD),
                                    kOptions);
        if (!re.isValid()) {
            continue;
        }
        // The word is inserted as plain text: "$1" or "\" in it stay as written.
        out = text::replaceAllMatches(out, re, word);
    }
    return out;
}

QString TranscriptPostProcessor::process(const QString& input, const TextProcessingSettings& settings,
                                         const std::optional<QString>& languageCode)
{
    QString text = text::normalizeLineEndings(input);
    const bool english = isEnglish(languageCode);
    if (settings.convertDictationCommandsEnglish && english) {
        text = applyDictationCommandsEnglish(text);
    }
    if (settings.removeFillerWordsEnglish && english) {
        text = removeFillerWordsEnglish(text);
    }
    text = settings.fixSpacing ? fixSpacing(text) : collapseExtraWhitespacePreservingNewlines(text);
    if (!settings.vocabulary.isEmpty()) {
        text = applyVocabularyRules(settings.vocabulary, text);
        if (settings.fixSpacing) {
            text = fixSpacing(text);
        }
    }
    return text::trimProcessingWhitespace(text);
}

} // namespace velka
