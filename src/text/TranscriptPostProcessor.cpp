#include "text/TranscriptPostProcessor.h"

#include "core/runtime/Logging.h"
#include "text/TextLogging.h"
#include "text/TextUtilities.h"
#include "text/VocabularyHintBuilder.h"

#include <QHash>
#include <QMutex>
#include <QSet>



namespace velka {

namespace {

constexpr auto kOptions = QRegularExpression::UseUnicodePropertiesOption;

// A "word" character for the standalone guards. Combining marks count as part of the word they
// sit on, so a match can never end or start in the middle of a user-perceived character.
#define VELKA_WORD_CLASS "[\\p{L}\\p{M}\\p{N}_]"
#define VELKA_NOT_AFTER_WORD "(?<!" VELKA_WORD_CLASS ")"
#define VELKA_NOT_BEFORE_WORD "(?!" VELKA_WORD_CLASS ")"
// What a punctuation command or a filler takes with it never includes a line break: a break the
// user dictated ("new paragraph") or the engine wrote must survive the removal of a neighbouring
// filler or the swallowing of a mark written after it. Only horizontal white space (\h) goes.
#define VELKA_PUNCT_TAIL "(?:\\h*[,.;:!?])?"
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
    QRegularExpression fillerBetweenCommas = compileFixed("(?i)\\h*,\\h*" VELKA_FILLERS "\\h*,\\h*");
    // At the very start nothing comes before the filler, so what it takes is trimmed away anyway.
    QRegularExpression fillerAtStart = compileFixed("(?i)^\\s*" VELKA_FILLERS VELKA_NOT_BEFORE_WORD "[\\s,;:!?]*");
    QRegularExpression fillerGeneral =
        compileFixed("(?i)" VELKA_NOT_AFTER_WORD VELKA_FILLERS VELKA_NOT_BEFORE_WORD "[\\h,;:!?]*");
};

// The spacing steps are plain character-class rewrites, done by hand in one pass each (they
// run twice per transcript and touch every space).

// Each rewrite below reads `text` and writes into a buffer of at most `capacity` code units.
template<typename Rewrite>
QString rewrite(const QString& text, qsizetype capacity, Rewrite body)
{
    QString out(capacity, Qt::Uninitialized);
    char16_t* begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* end = body(reinterpret_cast<const char16_t*>(text.constData()), text.size(), begin);
    out.truncate(end - begin);
    return out;
}

bool isSpaceOrTabUnit(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool isSpacingMarkUnit(char16_t c)
{
    return c == u',' || c == u'.' || c == u';' || c == u':' || c == u'!' || c == u'?';
}

// Runs of spaces and tabs become one space.
QString collapseHorizontalWhitespace(const QString& text)
{
    return rewrite(text, text.size(), [](const char16_t* in, qsizetype n, char16_t* out) {
        for (qsizetype i = 0; i < n;) {
            if (isSpaceOrTabUnit(in[i])) {
                *out++ = u' ';
                while (i < n && isSpaceOrTabUnit(in[i])) {
                    ++i;
                }
            } else {
                *out++ = in[i++];
            }
        }
        return out;
    });
}

// A line feed takes the spaces on either side of it.
QString removeSpacesAroundNewlines(const QString& text)
{
    return rewrite(text, text.size(), [](const char16_t* in, qsizetype n, char16_t* out) {
        for (qsizetype i = 0; i < n;) {
            const char16_t c = in[i];
            if (c == u'\n') {
                *out++ = c;
                ++i;
                while (i < n && in[i] == u' ') {
                    ++i;
                }
            } else if (c == u' ') {
                qsizetype end = i;
                while (end < n && in[end] == u' ') {
                    ++end;
                }
                if (end >= n || in[end] != u'\n') {
                    out = std::copy(in + i, in + end, out);
                }
                i = end;
            } else {
                *out++ = c;
                ++i;
            }
        }
        return out;
    });
}

// Spaces and tabs right before , . ; : ! ? go.
QString removeSpaceBeforePunctuation(const QString& text)
{
    return rewrite(text, text.size(), [](const char16_t* in, qsizetype n, char16_t* out) {
        for (qsizetype i = 0; i < n;) {
            if (isSpaceOrTabUnit(in[i])) {
                qsizetype end = i;
                while (end < n && isSpaceOrTabUnit(in[end])) {
                    ++end;
                }
                if (end >= n || !isSpacingMarkUnit(in[end])) {
                    out = std::copy(in + i, in + end, out);
                }
                i = end;
            } else {
                *out++ = in[i++];
            }
        }
        return out;
    });
}

// The code point ending just before `index`, or 0.
char32_t codePointBefore(const char16_t* in, qsizetype index)
{
    if (index <= 0) {
        return 0;
    }
    const char16_t low = in[index - 1];
    if (QChar::isLowSurrogate(low) && index >= 2 && QChar::isHighSurrogate(in[index - 2])) {
        return QChar::surrogateToUcs4(in[index - 2], low);
    }
    return low;
}

// The code point starting at `index`, or 0.
char32_t codePointAt(const char16_t* in, qsizetype n, qsizetype index)
{
    if (index >= n) {
        return 0;
    }
    const char16_t high = in[index];
    if (QChar::isHighSurrogate(high) && index + 1 < n && QChar::isLowSurrogate(in[index + 1])) {
        return QChar::surrogateToUcs4(high, in[index + 1]);
    }
    return high;
}

bool isLetter(char32_t c)
{
    return c != 0 && QChar::isLetter(c);
}

bool isLetterOrMark(char32_t c)
{
    return c != 0 && (QChar::isLetter(c) || QChar::isMark(c));
}

// One space after , ; : ! ? standing directly between two letters (a full stop never gets one,
// so "e.g" stays; digits are not letters, so "1,000" stays).
QString insertMissingSpaceAfterPunctuation(const QString& text)
{
    qsizetype marks = 0;
    for (QChar c : text) {
        marks += (c != u'.' && isSpacingMarkUnit(c.unicode())) ? 1 : 0;
    }
    if (marks == 0) {
        return text;
    }
    return rewrite(text, text.size() + marks, [](const char16_t* in, qsizetype n, char16_t* out) {
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i];
            *out++ = c;
            if (c != u'.' && isSpacingMarkUnit(c) && isLetterOrMark(codePointBefore(in, i))
                && isLetter(codePointAt(in, n, i + 1))) {
                *out++ = u' ';
            }
        }
        return out;
    });
}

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

namespace {

QString dictationCommands(const QString& text, bool wellFormed)
{
    QString out = text;
    for (const DictationCommandRule& rule : TranscriptPostProcessor::dictationCommandRulesEnglish()) {
        out = text::replaceAllMatches(out, rule.regex, rule.replacement, wellFormed);
    }
    return out;
}

QString fillers(const QString& text, bool wellFormed)
{
    const FixedExpressions& e = fixed();
    QString out = text::replaceAllMatches(text, e.fillerBetweenCommas, QStringLiteral(" "), wellFormed);
    out = text::replaceAllMatches(out, e.fillerAtStart, QString(), wellFormed);
    out = text::replaceAllMatches(out, e.fillerGeneral, QString(), wellFormed);
    return out;
}

// The compiled expression of a vocabulary correction. Compiling is the dominant cost of the
// vocabulary step, and the same corrections come back on every call, so the expressions are
// kept (bounded) and shared; an expression is immutable and safe to use from several threads.
QRegularExpression vocabularyExpression(const QString& correction)
{
    static QMutex mutex;
    static QHash<QString, QRegularExpression> cache;
    constexpr qsizetype kMaxCached = 4096;
    {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(correction);
        if (it != cache.constEnd()) {
            return *it;
        }
    }
    QRegularExpression re(QStringLiteral("(?i)" VELKA_NOT_AFTER_WORD) + QRegularExpression::escape(correction)
                              + QStringLiteral(VELKA_NOT_BEFORE_WORD),
                          kOptions);
    re.optimize();
    QMutexLocker lock(&mutex);
    if (cache.size() >= kMaxCached) {
        cache.clear();
    }
    cache.insert(correction, re);
    return re;
}

bool isWordCodePoint(char32_t c)
{
    if (c == u'_') {
        return true;
    }
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Hashes of the case-folded words of a text: a quick way to know that a correction cannot
// match, so its expression need not run. A correction matches only where its first word stands
// as a whole word of the text (the expression's guards), and case-insensitive matching of ASCII
// letters folds to the same letters, so a first word whose hash is missing cannot match. Hash
// collisions only let an expression run needlessly.
class FoldedWordHashes {
public:
    void addWordsOf(QStringView text)
    {
        const char16_t* p = text.utf16();
        const qsizetype n = text.size();
        quint64 hash = kSeed;
        bool inWord = false;
        for (qsizetype i = 0; i < n;) {
            char32_t c = p[i];
            qsizetype width = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                c = QChar::surrogateToUcs4(p[i], p[i + 1]);
                width = 2;
            }
            if (isWordCodePoint(c)) {
                hash = mix(hash, QChar::toCaseFolded(c));
                inWord = true;
            } else if (inWord) {
                m_hashes.insert(hash);
                hash = kSeed;
                inWord = false;
            }
            i += width;
        }
        if (inWord) {
            m_hashes.insert(hash);
        }
    }

    // False only when `correction` (ASCII, starting with a word character) cannot match.
    bool mayMatch(QStringView correction) const
    {
        quint64 hash = kSeed;
        for (QChar ch : correction) {
            const char16_t c = ch.unicode();
            const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
            if (!word) {
                break;
            }
            hash = mix(hash, (c >= u'A' && c <= u'Z') ? char32_t(c - u'A' + u'a') : char32_t(c));
        }
        return m_hashes.contains(hash);
    }

    static bool canFilter(QStringView correction)
    {
        if (correction.isEmpty()) {
            return false;
        }
        for (QChar ch : correction) {
            if (ch.unicode() >= 0x80) {
                return false;
            }
        }
        const char16_t first = correction.front().unicode();
        return (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z') || (first >= u'0' && first <= u'9')
            || first == u'_';
    }

private:
    static constexpr quint64 kSeed = 1469598103934665603ULL;
    static quint64 mix(quint64 hash, char32_t c) { return (hash ^ quint64(c)) * 1099511628211ULL; }

    QSet<quint64> m_hashes;
};

QString vocabularyRules(const QList<VocabularyEntry>& vocabulary, const QString& text, bool wellFormed)
{
    QString out = text;
    std::optional<FoldedWordHashes> words;
    for (const VocabularyEntry& entry : vocabulary) {
        if (!entry.isEnabled || !entry.correction) {
            continue;
        }
        const QString correction = text::trimProcessingWhitespace(*entry.correction);
        const QString word = text::trimProcessingWhitespace(entry.word);
        if (correction.isEmpty() || word.isEmpty() || text::canonicallyEqual(correction, word)) {
            continue;
        }
        // An entry holding a broken character could neither be matched nor inserted safely.
        if (!text::isWellFormedUtf16(correction) || !text::isWellFormedUtf16(word)) {
            continue;
        }
        if (out.size() < correction.size()) {
            continue;
        }
        if (wellFormed && FoldedWordHashes::canFilter(correction)) {
            if (!words) {
                words.emplace();
                words->addWordsOf(out);
            }
            if (!words->mayMatch(correction)) {
                continue;
            }
        }
        const QRegularExpression re = vocabularyExpression(correction);
        if (!re.isValid()) {
            continue;
        }
        // The word is inserted as plain text: "$1" or "\" in it stay as written.
        const QString replaced = text::replaceAllMatches(out, re, word, wellFormed);
        if (words && replaced != out) {
            words->addWordsOf(word); // the words the replacement brought in
        }
        out = replaced;
    }
    return out;
}

} // namespace

QString TranscriptPostProcessor::applyDictationCommandsEnglish(const QString& text)
{
    return dictationCommands(text, text::isWellFormedUtf16(text));
}

QString TranscriptPostProcessor::removeFillerWordsEnglish(const QString& text)
{
    return fillers(text, text::isWellFormedUtf16(text));
}

QString TranscriptPostProcessor::collapseExtraWhitespacePreservingNewlines(const QString& text)
{
    return removeSpacesAroundNewlines(collapseHorizontalWhitespace(text));
}

QString TranscriptPostProcessor::fixSpacing(const QString& text)
{
    return insertMissingSpaceAfterPunctuation(removeSpaceBeforePunctuation(collapseExtraWhitespacePreservingNewlines(text)));
}

QString TranscriptPostProcessor::applyVocabularyRules(const QList<VocabularyEntry>& vocabulary, const QString& text)
{
    return vocabularyRules(vocabulary, text, text::isWellFormedUtf16(text));
}

QString TranscriptPostProcessor::process(const QString& input, const TextProcessingSettings& settings,
                                         const std::optional<QString>& languageCode) const
{
    // A lone surrogate is not text; it becomes the replacement character so every step can work
    // on well-formed text.
    QString text = text::replaceLoneSurrogates(text::normalizeLineEndings(input));
    const bool english = isEnglish(languageCode);
    if (settings.convertDictationCommandsEnglish && english) {
        text = dictationCommands(text, true);
    }
    if (settings.removeFillerWordsEnglish && english) {
        text = fillers(text, true);
    }
    text = settings.fixSpacing ? fixSpacing(text) : collapseExtraWhitespacePreservingNewlines(text);
    if (!settings.vocabulary.isEmpty()) {
        text = vocabularyRules(settings.vocabulary, text, true);
        if (settings.fixSpacing) {
            text = fixSpacing(text);
        }
    }
    // The user's vocabulary may hold lone surrogates too (a JSON escape can write one).
    return text::replaceLoneSurrogates(text::trimProcessingWhitespace(text));
}

QStringList TranscriptPostProcessor::vocabularyHints(const QList<VocabularyEntry>& vocabulary, int limit) const
{
    return VocabularyHintBuilder::hints(vocabulary, limit);
}

std::optional<QString> TranscriptPostProcessor::combinedPrompt(const std::optional<QString>& userPrompt,
                                                               const QStringList& hints) const
{
    auto prompt = TranscriptionPromptBuilder::combinedPrompt(userPrompt, hints);
    if (prompt) {
        prompt = text::replaceLoneSurrogates(*prompt);
    }
    return prompt;
}

std::shared_ptr<const TranscriptPostProcessor> TranscriptPostProcessor::shared()
{
    static const auto instance = std::make_shared<const TranscriptPostProcessor>();
    return instance;
}

} // namespace velka
