#include "ui/components/DisplayFormat.h"

#include "core/InboxItem.h"

#include <QRegularExpression>

#include <cmath>

namespace velka::ui {

QString minuteSecondText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // nearbyint follows the current rounding mode, which is round-half-to-even by default.
    const auto total = static_cast<long long>(std::nearbyint(seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString durationText(const std::optional<double>& seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        return QString::fromUtf16(kEmDash);
    }
    return minuteSecondText(*seconds);
}

namespace {

// The locale's long date pattern without its year, and its short time pattern without seconds.
QString withoutYear(QString pattern)
{
    static const QRegularExpression year(QStringLiteral("[,.\\s/-]*y+[.年년]?[,.\\s/-]*"));
    const QRegularExpressionMatch match = year.match(pattern);
    if (!match.hasMatch()) {
        return pattern;
    }
    const bool atStart = match.capturedStart() == 0;
    const bool atEnd = match.capturedEnd() == pattern.size();
    // Between two fields keep one separator; at an edge drop it all.
    QString keep;
    if (!atStart && !atEnd) {
        const QString sep = match.captured().remove(QRegularExpression(QStringLiteral("y+")));
        keep = sep.contains(QLatin1Char(',')) ? QStringLiteral(", ") : QStringLiteral(" ");
    }
    pattern.replace(match.capturedStart(), match.capturedLength(), keep);
    return pattern.trimmed();
}

QString hourMinutePattern(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]s+"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

} // namespace

QString rowDateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    // The date as the Inbox search shows it (abbreviated month, no weekday); the time without
    // seconds, which some locales' short format carries.
    const QDateTime local = date.toTimeZone(zone);
    const QString full = InboxSearchFilter::displayDate(date, locale, zone);
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    const QString datePart = full.endsWith(time) ? full.left(full.size() - time.size()) : full + QLatin1Char(' ');
    return datePart + locale.toString(local.time(), hourMinutePattern(locale));
}

QString hourMinuteText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    return locale.toString(date.toTimeZone(zone).time(), hourMinutePattern(locale));
}

QString detailDateText(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    const QDateTime local = date.toTimeZone(zone);
    const QString datePattern = withoutYear(locale.dateFormat(QLocale::LongFormat));
    return locale.toString(local.date(), datePattern) + QLatin1Char(' ') + locale.toString(local.time(), hourMinutePattern(locale));
}

QString countText(qsizetype count, const QString& noun)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace velka::ui
