#include "text/settings/TextProcessingSettings.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace velka;

TEST(LegacyVocabularyEntry, FromEqualToUpToCanonicalEquivalenceHasNoCorrection)
{
    struct Case {
        const char* json;
        std::optional<QString> correction;
    };
    const Case cases[] = {
        {"{\"from\":\"cafe\\u0301\",\"to\":\"caf\\u00e9\"}", std::nullopt},
        {"{\"from\":\" caf\\u00e9 \",\"to\":\"cafe\\u0301\"}", std::nullopt},
        {"{\"from\":\"Cafe\",\"to\":\"caf\\u00e9\"}", QStringLiteral("Cafe")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto entry = VocabularyEntry::fromJson(QJsonDocument::fromJson(QByteArray(c.json)).object());
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->correction, c.correction);
    }
}
