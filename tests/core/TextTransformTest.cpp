#include "core/TextTransform.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velka;
using PFE = PostFinishTextTransformError;

TEST(TextTransformRecords, MenuTransformsAndDestinations)
{
    const auto menu = PostFinishTextTransform::menuTransforms();
    EXPECT_EQ(menu, (std::array{AITextTransform::polish, AITextTransform::summarize, AITextTransform::translate,
                                AITextTransform::professionalEmail}));
    EXPECT_EQ(enumFromRaw<TextTransformDestination>(u"insert"), TextTransformDestination::insert);
    EXPECT_EQ(enumFromRaw<TextTransformDestination>(u"inbox"), TextTransformDestination::inbox);
    EXPECT_FALSE(enumFromRaw<TextTransformDestination>(u"Inbox").has_value());
}

TEST(TextTransformRecords, SourceTextPreference)
{
    using std::nullopt;
    struct Case {
        std::optional<QString> first; // last transcript / final text
        std::optional<QString> second; // recording text / cleaned text
        std::optional<QString> latest;
        std::optional<QString> recording;
    };
    const Case cases[] = {
        {u" final "_qs, u"   "_qs, u"final"_qs, u"final"_qs},
        {u"final"_qs, u"\n cleaned \t"_qs, u"final"_qs, u"cleaned"_qs},
        {nullopt, nullopt, nullopt, nullopt},
        {u" "_qs, u"\n"_qs, nullopt, nullopt},
        {nullopt, u"x"_qs, u"x"_qs, u"x"_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PostFinishTextTransform::preferredLatestSourceText(c.first, c.second), c.latest);
        EXPECT_EQ(PostFinishTextTransform::preferredRecordingSourceText(c.first, c.second), c.recording);
    }
}

TEST(TextTransformRecords, MetadataJson)
{
    auto decode = [](const char* json) {
        return TextTransformMetadata::fromJson(QJsonDocument::fromJson(json).object());
    };
    const auto nullTone = decode(R"({"tone":null})");
    ASSERT_TRUE(nullTone.has_value());
    EXPECT_EQ(*nullTone, TextTransformMetadata{});
    EXPECT_TRUE(nullTone->toJson().isEmpty());

    const auto full = decode(R"({"detected_language":"da","target_language":"en","tone":"formal","extra":1})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, (TextTransformMetadata{u"da"_qs, u"en"_qs, u"formal"_qs}));
    EXPECT_EQ(TextTransformMetadata::fromJson(full->toJson()), full);

    EXPECT_FALSE(decode(R"({"tone":3})").has_value());
    EXPECT_FALSE(decode(R"({"detected_language":["da"]})").has_value());
}

TEST(TextTransformRecords, PostFinishErrorDescriptions)
{
    const std::pair<PFE::Code, const char*> cases[] = {
        {PFE::Code::emptyInput, "No transcript text is available to transform."},
        {PFE::Code::localOnlyMode, "AI transforms are unavailable in local-only mode."},
        {PFE::Code::transformNone, "Choose an AI transform first."},
        {PFE::Code::customInstructionMissing, "Add a custom transform instruction in Text settings."},
        {PFE::Code::missingAPIKey, "Add an OpenAI API key in Models settings to enable AI transforms."},
        {PFE::Code::emptyResult, "AI transform returned an empty result."},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(PFE(code).message(), QString::fromUtf8(text));
    }
    EXPECT_EQ(PFE(PFE::Code::emptyInput), PFE(PFE::Code::emptyInput));
    EXPECT_FALSE(PFE(PFE::Code::emptyInput) == PFE(PFE::Code::emptyResult));
}
