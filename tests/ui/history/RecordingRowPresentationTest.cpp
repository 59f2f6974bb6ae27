#include "ui/history/RecordingRowPresentation.h"

#include "support/ui/FakeUiPorts.h"
#include "ui/components/DisplayFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velka;
using namespace velka::ui;
using velka::test::makeRecording;

namespace {

QString repeat(const QString& unit, int count)
{
    QString s;
    for (int i = 0; i < count; ++i) {
        s += unit;
    }
    return s;
}

struct PreviewCase {
    const char* name;
    std::optional<QString> text;
    std::optional<QString> expected;
};

TEST(RecordingRowPresentation, PreviewTrimsAndCutsAfterEightyGraphemes)
{
    const QString e = QStringLiteral("e\u0301"); // e + combining acute: one character on screen
    const PreviewCase cases[] = {
        {"no transcript", std::nullopt, std::nullopt},
        {"blank", QStringLiteral(" \n\t "), std::nullopt},
        {"80 kept whole", repeat("a", 80), repeat("a", 80)},
        {"81 cut", repeat("a", 81), repeat("a", 80) + QChar(0x2026)},
        {"whitespace around", QStringLiteral("  hello  world \n"), QStringLiteral("hello  world")},
        {"80 combining kept whole", repeat(e, 80), repeat(e, 80)},
        {"81 combining cut between clusters", repeat(e, 81), repeat(e, 80) + QChar(0x2026)},
        {"cut keeps inner space before the ellipsis", repeat("a", 79) + QStringLiteral(" bc"),
         repeat("a", 79) + QStringLiteral(" ") + QChar(0x2026)},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording = makeRecording("r", "a.wav", c.text);
        if (c.text) {
            recording.transcript->cleanedText = QStringLiteral("never used");
        }
        EXPECT_EQ(RecordingRowPresentation{recording}.transcriptPreview(), c.expected);
    }
}

TEST(RecordingRowPresentation, DurationTextTable)
{
    const std::pair<std::optional<double>, QString> cases[] = {
        {std::nullopt, QStringLiteral("\u2014")},
        {0.0, QStringLiteral("\u2014")},
        {-3.0, QStringLiteral("\u2014")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("\u2014")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("\u2014")},
        {0.5, QStringLiteral("0:00")},
        {1.5, QStringLiteral("0:02")},
        {2.5, QStringLiteral("0:02")},
        {7.4, QStringLiteral("0:07")},
        {75.0, QStringLiteral("1:15")},
        {3725.0, QStringLiteral("62:05")},
    };
    for (const auto& [seconds, expected] : cases) {
        SCOPED_TRACE(seconds ? *seconds : -1);
        const Recording recording = makeRecording("r", "a.wav", std::nullopt, true, seconds);
        EXPECT_EQ(RecordingRowPresentation{recording}.durationText(), expected);
    }
}

TEST(RecordingRowPresentation, AITransformFlagTable)
{
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, false},
        {QStringLiteral(""), false},
        {QStringLiteral("none"), false},
        {QStringLiteral("  none \n"), false},
        {QStringLiteral("None"), true},
        {QStringLiteral("polish"), true},
        {QStringLiteral("my_style"), true},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.value_or("<absent>").toStdString());
        Recording recording = makeRecording("r", "a.wav", QStringLiteral("text"));
        recording.transcript->aiTransform = value;
        EXPECT_EQ(RecordingRowPresentation{recording}.hasAITransform(), expected);
    }
    EXPECT_FALSE(RecordingRowPresentation{makeRecording("r", "a.wav")}.hasAITransform());
}

TEST(RecordingRowPresentation, IconPrecedence)
{
    const Recording withAudio = makeRecording("a", "a.wav", QStringLiteral("x"));
    const Recording transcriptOnly = makeRecording("b", "b.wav", QStringLiteral("x"), false);
    EXPECT_EQ(recordingRowIcon(withAudio, true, true), RecordingRowIcon::playing);
    EXPECT_EQ(recordingRowIcon(withAudio, false, true), RecordingRowIcon::transcribing);
    EXPECT_EQ(recordingRowIcon(withAudio, false, false), RecordingRowIcon::audio);
    EXPECT_EQ(recordingRowIcon(transcriptOnly, false, false), RecordingRowIcon::transcriptOnly);
}

TEST(RecordingSearchFilter, MatchesFilenameAndTheThreeTextsFoldingCaseOnly)
{
    Recording meetingFile = makeRecording("1", "meeting-notes.wav");
    Recording shouted = makeRecording("2", "b.wav", QStringLiteral("THE MEETING STARTS"));
    Recording rawOnly = makeRecording("3", "c.wav", QStringLiteral("final"));
    rawOnly.transcript->rawText = QStringLiteral("raw mentions Zebra");
    Recording cleanedOnly = makeRecording("4", "d.wav", QStringLiteral("final"));
    cleanedOnly.transcript->cleanedText = QStringLiteral("cleaned says café");
    Recording noTranscript = makeRecording("5", "other.wav");
    const QList<Recording> all{meetingFile, shouted, rawOnly, cleanedOnly, noTranscript};

    auto ids = [&](const QString& query, const QLocale& locale = QLocale(QLocale::English)) {
        QStringList out;
        for (const Recording& r : RecordingSearchFilter{query}.apply(all, locale)) {
            out.append(r.id);
        }
        return out.join(',');
    };
    EXPECT_EQ(ids(QStringLiteral("   ")), "1,2,3,4,5");
    EXPECT_EQ(ids(QString()), "1,2,3,4,5");
    EXPECT_EQ(ids(QStringLiteral(" Meeting ")), "1,2");
    EXPECT_EQ(ids(QStringLiteral("zebra")), "3");
    EXPECT_EQ(ids(QStringLiteral("CAFÉ")), "4");
    EXPECT_EQ(ids(QStringLiteral("cafe")), "") << "diacritics are not folded";
    EXPECT_EQ(ids(QStringLiteral("other")), "5");
    EXPECT_EQ(ids(QStringLiteral("meeting starts")), "2") << "the query is one substring";
    EXPECT_EQ(ids(QStringLiteral("12")), "") << "durations and dates are not searched";
}

TEST(RecordingSearchFilter, FoldsCaseInTheUsersLocale)
{
    // Turkish dotted capital I lowers to a plain i only in Turkish.
    const QList<Recording> list{makeRecording("1", "izmir.wav")};
    EXPECT_EQ(RecordingSearchFilter{QStringLiteral("\u0130ZMIR")}.apply(list, QLocale(QLocale::Turkish)).size(), 0)
        << "the dotless I of IZMIR lowers to \u0131 in Turkish";
    EXPECT_EQ(RecordingSearchFilter{QStringLiteral("\u0130zm")}.apply(list, QLocale(QLocale::Turkish)).size(), 1);
}

TEST(DisplayFormat, CountTextAndMinuteSeconds)
{
    EXPECT_EQ(countText(1, QStringLiteral("recording")), "1 recording");
    EXPECT_EQ(countText(3, QStringLiteral("recording")), "3 recordings");
    EXPECT_EQ(countText(0, QStringLiteral("file")), "0 files");
    EXPECT_EQ(minuteSecondText(0), "0:00");
    EXPECT_EQ(minuteSecondText(std::nan("")), "0:00");
    EXPECT_EQ(minuteSecondText(65), "1:05");
}

TEST(DisplayFormat, DetailDateHasWeekdayMonthAndTimeButNoYearOrSeconds)
{
    const QDateTime date(QDate(2026, 3, 4), QTime(15, 7, 42), Qt::UTC);
    const QString text = detailDateText(date, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    EXPECT_TRUE(text.contains("Wednesday")) << text.toStdString();
    EXPECT_TRUE(text.contains("March")) << text.toStdString();
    EXPECT_TRUE(text.contains("3:07")) << text.toStdString();
    EXPECT_FALSE(text.contains("2026")) << text.toStdString();
    EXPECT_FALSE(text.contains("42")) << text.toStdString();
}

} // namespace
