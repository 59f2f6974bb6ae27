#include "text/TextUtilities.h"

#include <QTextBoundaryFinder>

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

qsizetype graphemeCount(const QString& text)
{
    if (text.isEmpty()) {
        return 0;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString replaceAllMatches(const QString& text, const QRegularExpression& regex,
                          const std::function<QString(const QRegularExpressionMatch&)>& replacement)
{
    if (!regex.isValid() || text.isEmpty()) {
        return text;
    }
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    if (!it.hasNext()) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(0);
        const qsizetype end = match.capturedEnd(0);
        if (start < last) {
            continue;
        }
        out.append(QStringView(text).mid(last, start - last));
        out.append(replacement(match));
        last = end;
    }
    out.append(QStringView(text).mid(last));
    return out;
}

QString replaceAllMatches(const QString& text, const QRegularExpression& regex, const QString& literal)
{
    return replaceAllMatches(text, regex, [&literal](const QRegularExpressionMatch&) { return literal; });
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
