#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velka;

namespace {

const QString kId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

TEST(VocabularyEntryJson, DecodesCurrentAndLegacyLayouts)
{
    struct Case {
        const char* json;
        QString word;
        std::optional<QString> correction;
        bool enabled;
    };
    const Case cases[] = {
        {R"({"word":"Kubernetes"})", u"Kubernetes"_qs, std::nullopt, true},
        {R"({"word":"  spaced ","isEnabled":false})", u"  spaced "_qs, std::nullopt, false},
        {R"({"word":"the","correction":" teh "})", u"the"_qs, u" teh "_qs, true},
        {R"({"from":" teh ","to":"the"})", u"the"_qs, u"teh"_qs, true},
        {R"({"from":"the","to":"the"})", u"the"_qs, std::nullopt, true},
        {R"({"from":" the ","to":"the"})", u"the"_qs, std::nullopt, true},
        {R"({"from":"   ","to":"the"})", u"the"_qs, std::nullopt, true},
        {R"({"from":"","to":"the"})", u"the"_qs, std::nullopt, true},
        {R"({"to":" the "})", u" the "_qs, std::nullopt, true},
        {R"({"from":"teh"})", u""_qs, std::nullopt, true},
        {R"({})", u""_qs, std::nullopt, true},
        {R"({"word":"w","correction":"c","from":"f","to":"t"})", u"w"_qs, u"c"_qs, true},
        {R"({"word":"w","correction":null,"isEnabled":null})", u"w"_qs, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto entry = VocabularyEntry::fromJson(parse(c.json));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->word, c.word);
        EXPECT_EQ(entry->correction, c.correction);
        EXPECT_EQ(entry->isEnabled, c.enabled);
        EXPECT_FALSE(entry->id.isNull());
    }
}

TEST(VocabularyEntryJson, RejectsWrongTypesAndBadIdentifiers)
{
    const char* bad[] = {
        R"({"word":"a","isEnabled":"yes"})",
        R"({"word":3})",
        R"({"word":"a","correction":false})",
        R"({"id":"not-a-uuid","word":"a"})",
        R"({"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","word":"a"})",
        R"({"id":42,"word":"a"})",
        R"({"to":["the"]})",
        R"({"to":"the","from":7})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(VocabularyEntry::fromJson(parse(json)).has_value());
    }
    EXPECT_FALSE(VocabularyEntry::fromJson(QJsonValue(QStringLiteral("word"))).has_value());
}

TEST(VocabularyEntryJson, IdentifierReadInEitherCaseWrittenUpperCase)
{
    const auto lower = VocabularyEntry::fromJson(parse(R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","word":"a"})"));
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->id, QUuid(kId));
    EXPECT_EQ(lower->toJson().value(u"id").toString(), kId);
}

TEST(VocabularyEntryJson, RoundTripKeepsEveryFieldAndOmitsAbsentCorrection)
{
    VocabularyEntry plain{QUuid(kId), false, u" word "_qs, std::nullopt};
    VocabularyEntry withCorrection{QUuid::createUuid(), true, u"the"_qs, u"teh"_qs};
    EXPECT_FALSE(plain.toJson().contains(u"correction"));
    EXPECT_EQ(plain.toJson().keys(), (QStringList{u"id"_qs, u"isEnabled"_qs, u"word"_qs}));
    for (const auto& entry : {plain, withCorrection}) {
        EXPECT_EQ(VocabularyEntry::fromJson(entry.toJson()), entry);
    }
}

TEST(TextProcessingSettingsJson, DefaultsForMissingAndNullMembers)
{
    const TextProcessingSettings defaults;
    EXPECT_TRUE(defaults.fixSpacing);
    EXPECT_FALSE(defaults.removeFillerWordsEnglish);
    EXPECT_TRUE(defaults.convertDictationCommandsEnglish);
    EXPECT_TRUE(defaults.vocabulary.isEmpty());
    for (const char* json : {"{}", R"({"fixSpacing":null,"vocabulary":null,"unknown":[1,2]})"}) {
        SCOPED_TRACE(json);
        const auto decoded = TextProcessingSettings::decode(QByteArray(json));
        EXPECT_TRUE(decoded.complete);
        EXPECT_EQ(decoded.settings, defaults);
    }
}

TEST(TextProcessingSettingsJson, EncodesCompactSortedAndRoundTrips)
{
    TextProcessingSettings settings;
    settings.fixSpacing = false;
    settings.removeFillerWordsEnglish = true;
    settings.vocabulary = {VocabularyEntry{QUuid(kId), true, u"Velka"_qs, u"welka"_qs}};
    const QByteArray encoded = settings.encode();
    EXPECT_EQ(encoded,
              QByteArray(R"({"convertDictationCommandsEnglish":true,"fixSpacing":false,"removeFillerWordsEnglish":true,)"
                         R"("vocabulary":[{"correction":"welka","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                         R"("isEnabled":true,"word":"Velka"}]})"));
    const auto decoded = TextProcessingSettings::decode(encoded);
    EXPECT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.settings, settings);
}

// One unreadable value must not cost the user the rest of the document, and the result says the
// document was not fully understood so nobody writes it back.
TEST(TextProcessingSettingsJson, BadPartsAreSkippedAndReported)
{
    struct Case {
        const char* json;
        int expectedWords;
        int skipped;
        bool fixSpacing;
    };
    const Case cases[] = {
        {R"({"fixSpacing":false,"vocabulary":[{"word":"a"},{"word":"b","isEnabled":"yes"},{"word":"c"}]})", 2, 1, false},
        {R"({"vocabulary":[{"id":"bad","word":"a"},5,{"word":"c"}]})", 1, 2, true},
        {R"({"fixSpacing":"no","vocabulary":[{"word":"a"}]})", 1, 0, true},
        {R"({"fixSpacing":false,"vocabulary":{"word":"a"}})", 0, 0, false},
        {R"(not json)", 0, 0, true},
        {R"([1,2])", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = TextProcessingSettings::decode(QByteArray(c.json));
        EXPECT_FALSE(decoded.complete);
        EXPECT_EQ(decoded.settings.vocabulary.size(), c.expectedWords);
        EXPECT_EQ(decoded.skippedEntries, c.skipped);
        EXPECT_EQ(decoded.settings.fixSpacing, c.fixSpacing);
    }
    const auto kept = TextProcessingSettings::decode(
        QByteArray(R"({"vocabulary":[{"word":"a"},{"word":"b","isEnabled":"yes"},{"word":"c"}]})"));
    ASSERT_EQ(kept.settings.vocabulary.size(), 2);
    EXPECT_EQ(kept.settings.vocabulary[0].word, u"a");
    EXPECT_EQ(kept.settings.vocabulary[1].word, u"c");
}

TEST(AITextTransform, RawValuesLabelsAndExactParsing)
{
    struct Case {
        AITextTransform transform;
        const char16_t* raw;
        const char16_t* label;
    };
    const Case cases[] = {
        {AITextTransform::none, u"none", u"Off"},
        {AITextTransform::polish, u"polish", u"Polish"},
        {AITextTransform::summarize, u"summarize", u"Summary"},
        {AITextTransform::translate, u"translate", u"Translate \u2192 English"},
        {AITextTransform::professionalEmail, u"professional_email", u"Professional Email"},
        {AITextTransform::custom, u"custom", u"Custom"},
    };
    ASSERT_EQ(allCases<AITextTransform>().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allCases<AITextTransform>()[i], cases[i].transform);
        EXPECT_EQ(rawValue(cases[i].transform), QString::fromUtf16(cases[i].raw));
        EXPECT_EQ(displayLabel(cases[i].transform), QString::fromUtf16(cases[i].label));
        EXPECT_EQ(enumFromRaw<AITextTransform>(cases[i].raw), cases[i].transform);
    }
    EXPECT_FALSE(enumFromRaw<AITextTransform>(u"professionalEmail").has_value());
    EXPECT_FALSE(enumFromRaw<AITextTransform>(u"Polish").has_value());

    const std::pair<AITextTransformModelOption, const char16_t*> models[] = {
        {AITextTransformModelOption::gpt4oMini, u"gpt-4o-mini"},
        {AITextTransformModelOption::gpt54Mini, u"gpt-5.4-mini"},
        {AITextTransformModelOption::gpt55, u"gpt-5.5"},
    };
    ASSERT_EQ(allCases<AITextTransformModelOption>().size(), std::size(models));
    for (const auto& [model, raw] : models) {
        EXPECT_EQ(rawValue(model), QString::fromUtf16(raw));
        EXPECT_EQ(enumFromRaw<AITextTransformModelOption>(raw), model);
    }
    EXPECT_EQ(displayLabel(AITextTransformModelOption::gpt4oMini), u"GPT-4o mini");
    EXPECT_EQ(displayLabel(AITextTransformModelOption::gpt54Mini), u"GPT-5.4 mini");
    EXPECT_EQ(displayLabel(AITextTransformModelOption::gpt55), u"GPT-5.5");
    EXPECT_FALSE(enumFromRaw<AITextTransformModelOption>(u"GPT-5.5").has_value());
}
