#include "text/OpenAIResponses.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace velka;

namespace {

const char* kGoldenRequest =
    R"json({"model":"gpt-5.5","instructions":"You are a writing assistant for dictated text transforms.\nReturn JSON that matches the provided schema.\nPut only the final transformed text in transformed_text.\nUse inferred_intent for a concise intent label when clear; otherwise use null.\nFill metadata with detected_language, target_language, and tone when inferable; otherwise use null values.\nUse warnings for non-fatal issues such as ambiguity or necessary placeholders; otherwise use an empty array.\nPreserve facts and proper nouns; do not invent user-specific details.\nDo not add commentary, headings, markdown, or code fences outside the JSON response.","input":"Text:\n---\n\"q\" \\ é\t\u0001 👋\n---","temperature":0.2,"store":false,"text":{"format":{"type":"json_schema","name":"velka_text_transform","strict":true,"schema":{"type":"object","additionalProperties":false,"required":["transformed_text","inferred_intent","metadata","warnings"],"properties":{"transformed_text":{"type":"string","description":"Only the final transformed text to insert or save."},"inferred_intent":{"type":["string","null"],"description":"Concise inferred user intent, or null when unclear."},"metadata":{"type":"object","additionalProperties":false,"required":["detected_language","target_language","tone"],"properties":{"detected_language":{"type":["string","null"],"description":"Detected input language, or null when unknown."},"target_language":{"type":["string","null"],"description":"Requested or inferred target language, or null when not applicable."},"tone":{"type":["string","null"],"description":"Detected or requested tone, or null when unclear."}}},"warnings":{"type":"array","items":{"type":"string"},"description":"Non-fatal issues, ambiguities, or assumptions. Empty when none."}}}}}})json";

} // namespace

TEST(OpenAIResponses, RequestEncodesInDeclaredOrder)
{
    OpenAIResponsesRequest request;
    request.model = QStringLiteral("gpt-5.5");
    request.instructions = openAITextTransformSystemPrompt();
    request.input = QStringLiteral("Text:\n---\n\"q\" \\ é\t\u0001 👋\n---");
    const QByteArray body = request.encode();
    EXPECT_EQ(body, QByteArray(kGoldenRequest));

    // The body is valid JSON and reads back to the same strings.
    const QJsonObject parsed = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(parsed.value(QLatin1String("input")).toString(), request.input);
    EXPECT_EQ(parsed.value(QLatin1String("instructions")).toString().size(), 610);

    // Only the model and the input change between requests.
    OpenAIResponsesRequest other;
    other.model = QStringLiteral("gpt-4o-mini");
    other.instructions = openAITextTransformSystemPrompt();
    other.input = QStringLiteral("x");
    const QJsonObject otherParsed = QJsonDocument::fromJson(other.encode()).object();
    EXPECT_EQ(otherParsed.value(QLatin1String("text")), parsed.value(QLatin1String("text")));
    EXPECT_EQ(otherParsed.value(QLatin1String("instructions")), parsed.value(QLatin1String("instructions")));
}

TEST(OpenAIResponses, FirstOutputTextWalk)
{
    struct Case {
        const char* name;
        const char* body;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"secondItem", R"({"output":[{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"B"}]}]})",
         QStringLiteral("B")},
        {"emptyTextSkipped",
         R"({"output":[{"content":[{"type":"output_text","text":""},{"type":"refusal","text":"no"},{"type":"output_text","text":" "}]}]})",
         QStringLiteral(" ")},
        {"firstOfSeveral", R"({"output":[{"content":[{"type":"output_text","text":"1"},{"type":"output_text","text":"2"}]}]})",
         QStringLiteral("1")},
        {"noOutput", R"({"status":"completed"})", std::nullopt},
        {"onlyOtherTypes", R"({"output":[{"content":[{"type":"refusal","text":"I can't"}]}]})", std::nullopt},
        {"nullsAreMissing", R"({"output":[{"type":null,"content":null},{"content":[{"type":"output_text","text":null}]}]})",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = OpenAIResponsesResponse::decode(QByteArray(c.body));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->firstOutputText(), c.expected);
    }
}

TEST(OpenAIResponses, ResponseReadingIsStrictAboutTypes)
{
    const char* unreadable[] = {
        "not json",
        "[1,2]",
        R"({"output":{}})",
        R"({"output":[1]})",
        R"({"output":[{"content":[{"type":1}]}]})",
        R"({"status":5})",
        R"({"error":"boom"})",
        R"({"error":{"message":7}})",
        R"({"incomplete_details":{"reason":true}})",
        R"({"a":1} trailing)",
    };
    for (const char* body : unreadable) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(OpenAIResponsesResponse::decode(QByteArray(body)).has_value());
    }
    const auto full = OpenAIResponsesResponse::decode(
        R"({"id":"x","status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"error":{"message":"m"},"extra":[1]})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->status, QStringLiteral("incomplete"));
    EXPECT_EQ(full->incompleteDetails->reason, QStringLiteral("max_output_tokens"));
    EXPECT_EQ(full->error->message, QStringLiteral("m"));
}

TEST(OpenAIResponses, StructuredOutputReading)
{
    struct Case {
        const char* name;
        const char* json;
        bool readable;
    };
    const Case cases[] = {
        {"complete", R"({"transformed_text":"t","inferred_intent":"i","metadata":{"detected_language":"en","target_language":null,"tone":"warm"},"warnings":["w"]})", true},
        {"intentAbsent", R"({"transformed_text":"t","metadata":{},"warnings":[]})", true},
        {"extraMembers", R"({"transformed_text":"t","metadata":{"x":1},"warnings":[],"more":true})", true},
        {"metadataMissing", R"({"transformed_text":"t","warnings":[]})", false},
        {"metadataNull", R"({"transformed_text":"t","metadata":null,"warnings":[]})", false},
        {"warningsMissing", R"({"transformed_text":"t","metadata":{}})", false},
        {"warningNotString", R"({"transformed_text":"t","metadata":{},"warnings":[1]})", false},
        {"textMissing", R"({"metadata":{},"warnings":[]})", false},
        {"textNull", R"({"transformed_text":null,"metadata":{},"warnings":[]})", false},
        {"languageNumber", R"({"transformed_text":"t","metadata":{"detected_language":3},"warnings":[]})", false},
        {"intentNumber", R"({"transformed_text":"t","inferred_intent":1,"metadata":{},"warnings":[]})", false},
        {"codeFence", "```json\n{\"transformed_text\":\"t\",\"metadata\":{},\"warnings\":[]}\n```", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenAIStructuredTransformOutput::decode(QByteArray(c.json)).has_value(), c.readable);
    }
    const auto complete = OpenAIStructuredTransformOutput::decode(QByteArray(cases[0].json));
    EXPECT_EQ(complete->transformedText, QStringLiteral("t"));
    EXPECT_EQ(complete->inferredIntent, QStringLiteral("i"));
    EXPECT_EQ(complete->detectedLanguage, QStringLiteral("en"));
    EXPECT_EQ(complete->targetLanguage, std::nullopt);
    EXPECT_EQ(complete->tone, QStringLiteral("warm"));
    EXPECT_EQ(complete->warnings, QStringList{QStringLiteral("w")});
}

TEST(OpenAIResponses, ErrorBodyReading)
{
    struct Case {
        const char* body;
        bool isErrorBody;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {R"({"error":{"message":"Bad key","type":"invalid_request_error"}})", true, QStringLiteral("Bad key")},
        {R"({"error":{}})", true, std::nullopt},
        {R"({"error":{"message":null}})", true, std::nullopt},
        {R"({"message":"top level"})", false, std::nullopt},
        {R"({"error":"text"})", false, std::nullopt},
        {"<html>502</html>", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto decoded = OpenAIErrorResponse::decode(QByteArray(c.body));
        ASSERT_EQ(decoded.has_value(), c.isErrorBody);
        if (decoded) {
            EXPECT_EQ(decoded->message, c.message);
        }
    }
}
