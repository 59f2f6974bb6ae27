#include "text/TextUtilities.h"

namespace velka::text {

namespace {
bool isProcessingWhitespace(QChar c)
{
    const char16_t u = c.unicode();
    if (u == u'\t' || u == u'\n' || u == 0x0B || u == 0x0C || u == u'\r' || u == 0x85) {
        return true;
    }
    return c.category() == QChar::Separator_Space;
}
} // namespace

QString trimProcessingWhitespace(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isProcessingWhitespace(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isProcessingWhitespace(text.at(end - 1))) {
        --end;
    }
    if (begin == 0 && end == text.size()) {
        return text;
    }
    return text.mid(begin, end - begin);
}

std::optional<QString> nilIfBlank(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString t = text->trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    return t;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

namespace {
// Index of the first lone surrogate at or after `from`, or -1.
qsizetype nextLoneSurrogate(const char16_t* p, qsizetype n, qsizetype from)
{
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0xD800 || c > 0xDFFF) {
            continue;
        }
        if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}
} // namespace

bool isWellFormedUtf16(QStringView text)
{
    return nextLoneSurrogate(text.utf16(), text.size(), 0) < 0;
}

QString replaceLoneSurrogates(const QString& text)
{
    qsizetype i = nextLoneSurrogate(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), 0);
    if (i < 0) {
        return text;
    }
    QString out = text;
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    const qsizetype n = out.size();
    for (; i >= 0; i = nextLoneSurrogate(p, n, i + 1)) {
        p[i] = 0xFFFD;
    }
    return out;
}

QString replaceAllMatches(const QString& text, const QRegularExpression& regex, const QString& literal,
                          std::optional<bool> wellFormed)
{
    if (!regex.isValid() || text.isEmpty()) {
        return text;
    }
    // The expression engine would otherwise validate the whole text again for every call. Text
    // with a lone surrogate is checked as usual (and then matches nothing).
    const bool trusted = wellFormed ? *wellFormed : isWellFormedUtf16(text);
    const auto check = trusted ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption;
    QRegularExpressionMatchIterator it = regex.globalMatch(text, 0, QRegularExpression::NormalMatch, check);
    if (!it.hasNext()) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 64);
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(0);
        if (start < last) {
            continue;
        }
        out.append(QStringView(text).mid(last, start - last));
        out.append(literal);
        last = match.capturedEnd(0);
    }
    out.append(QStringView(text).mid(last));
    return out;
}

QString normalizeLineEndings(QString text)
{
    if (!text.contains(u'\r')) {
        return text;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace velka::text
