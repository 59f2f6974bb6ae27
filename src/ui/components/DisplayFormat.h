#pragma once

// Texts shared by every list and detail of stored dictations: lengths, dates and compound labels.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velka::ui {

// " • ": joins the parts of a compound label.
inline constexpr char16_t kBulletSeparator[] = u" \u2022 ";
// "—": what a missing length or location shows.
inline constexpr char16_t kEmDash[] = u"\u2014";

// Minutes without padding or limit, a colon, two-digit seconds; fractions round to the nearest
// second, ties to even (0.5 -> 0:00, 1.5 -> 0:02). Not finite or negative counts as 0.
QString minuteSecondText(double seconds);
// A stored length: "—" when absent, not finite or not above 0, else minuteSecondText.
QString durationText(const std::optional<double>& seconds);

// Year, abbreviated month, day, hour and minute, arranged by the locale (row metadata lines).
QString rowDateText(const QDateTime& date, const QLocale& locale = QLocale(),
                    const QTimeZone& zone = QTimeZone::systemTimeZone());
// Hour and minute as the locale writes them, with its AM/PM marker where it uses one, never
// seconds (even where the locale's short time format has them, as the C locale's does).
QString hourMinuteText(const QDateTime& date, const QLocale& locale = QLocale(),
                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// Full weekday, full month, day, hour and minute, no year and no seconds (detail headers).
QString detailDateText(const QDateTime& date, const QLocale& locale = QLocale(),
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

// "1 recording", "3 recordings": the count, a space, the noun with "s" unless the count is 1.
QString countText(qsizetype count, const QString& noun);

// The text trimmed of white space and line breaks at both ends.
QString trimmed(const QString& text);

} // namespace velka::ui
