#include "text/TextUtilities.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(TextUtilities, LoneSurrogatesAreFoundAndReplaced)
{
    const QChar high(0xD83D);
    const QChar low(0xDC4B);
    const QChar bad(0xFFFD);
    struct Case {
        const char* name;
        QString input;
        QString repaired;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("abc"), QStringLiteral("abc")},
        {"empty", QString(), QString()},
        {"pairKept", QString(high) + low, QString(high) + low},
        {"highAtEnd", QStringLiteral("a") + high, QStringLiteral("a") + bad},
        {"lowAtStart", QString(low) + QStringLiteral("a"), QString(bad) + QStringLiteral("a")},
        {"reversedPair", QString(low) + high, QString(bad) + bad},
        {"twoHighsThenLow", QString(high) + high + low, QString(bad) + high + low},
        {"pairThenLoneLow", QString(high) + low + low + QStringLiteral("x"), QString(high) + low + bad + QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::isWellFormedUtf16(c.input), c.input == c.repaired);
        EXPECT_EQ(text::replaceLoneSurrogates(c.input), c.repaired);
        EXPECT_TRUE(text::isWellFormedUtf16(c.repaired));
    }
}
