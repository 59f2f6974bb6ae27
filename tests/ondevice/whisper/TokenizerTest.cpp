#include "WhisperTestSupport.h"

#include "ondevice/whisper/WhisperError.h"
#include "ondevice/whisper/WhisperTokenizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace velka::whisper;
using namespace velka::whisper::test;

TEST(WhisperTokenizer, PreSplitFollowsTheGpt2Pattern)
{
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {"Hello world", {"Hello", " world"}},
        {"don't I'll we've", {"don", "'t", " I", "'ll", " we", "'ve"}},
        {"abc123 4.5!", {"abc", "123", " 4", ".", "5", "!"}},
        {"a  b", {"a", " ", " b"}},
        {"a \tb", {"a", " ", "\t", "b"}},
        {"end   ", {"end", "   "}},
        {"line\n\nnext", {"line", "\n", "\n", "next"}},
        {"Grüße, 世界 😀!", {"Grüße", ",", " 世界", " 😀!"}},
        {" 'quoted'", {" '", "quoted", "'"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(WhisperTokenizer::preSplit(text), expected);
    }
}

TEST(WhisperTokenizer, EncodesLikeTheReferenceBpeAndReadsControlTokens)
{
    const QString folder = tinyModel();
    const auto& t = tinyTokenizer();
    const auto ref = QJsonDocument::fromJson(readBytes(folder + "/reference/prefix.json")).object();
    const auto encodings = ref.value("encodings").toObject();
    ASSERT_FALSE(encodings.isEmpty());
    for (auto it = encodings.begin(); it != encodings.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        std::vector<int> expected;
        for (const auto& v : it.value().toArray())
            expected.push_back(v.toInt());
        EXPECT_EQ(t.encode(it.key()), expected);
    }

    const auto& sp = t.special();
    EXPECT_EQ(t.firstSpecialTokenId(), sp.endOfText);
    EXPECT_EQ(sp.startOfTranscript, sp.endOfText + 1);
    ASSERT_EQ(sp.languages.size(), 3u);
    EXPECT_EQ(sp.languages[0], std::make_pair(QString("en"), sp.endOfText + 2));
    EXPECT_EQ(sp.languageToken("fr"), sp.endOfText + 4);
    EXPECT_EQ(sp.languageToken("xx"), std::nullopt);
    EXPECT_EQ(sp.translate, sp.endOfText + 5);
    EXPECT_EQ(sp.transcribe, sp.endOfText + 6);
    EXPECT_EQ(sp.startOfPrevious, sp.endOfText + 8);
    EXPECT_EQ(sp.noSpeech, sp.endOfText + 9); // "<|nocaptions|>" in older releases
    EXPECT_EQ(sp.noTimestamps, sp.endOfText + 10);
    EXPECT_EQ(sp.timestampBegin, sp.endOfText + 11);
}

TEST(WhisperTokenizer, UnicodeTextRoundTripsAndControlTextStaysText)
{
    const auto& t = tinyTokenizer();
    const std::vector<QString> texts = {
        " the quick brown fox",
        "Grüße aus Köln — naïve café",
        "日本語のテキスト、中文",
        "emoji 😀👍🏽 and flags 🇩🇰",
        "  spaces\tand\nnew lines  ",
        "<|endoftext|> is just text here",
        "don't 42 3.14 €",
        // U+FEFF is a character like any other inside text, never a byte-order mark to drop.
        QStringLiteral("x\uFEFF"),
        QStringLiteral("\uFEFFleading and \uFEFF\uFEFF inner"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto ids = t.encode(text);
        for (int id : ids)
            EXPECT_LT(id, t.firstSpecialTokenId());
        EXPECT_EQ(t.decode(ids), text);
    }
    // Decoding leaves control tokens out unless asked to keep them.
    const auto& sp = t.special();
    std::vector<int> ids = {sp.startOfTranscript, sp.noTimestamps};
    const auto word = t.encode(" hello");
    ids.insert(ids.end(), word.begin(), word.end());
    ids.push_back(sp.endOfText);
    ids.push_back(999999);
    EXPECT_EQ(t.decode(ids), " hello");
    EXPECT_EQ(t.decode(ids, true), "<|startoftranscript|><|notimestamps|> hello<|endoftext|>");
}

TEST(WhisperTokenizer, AcceptsPairMergesAndRejectsBrokenFiles)
{
    // A minimal vocabulary in the newer layout: merges as pairs.
    const QByteArray pairs = R"({"added_tokens":[{"id":5,"content":"<|endoftext|>","special":true},
        {"id":6,"content":"<|startoftranscript|>","special":true},{"id":7,"content":"<|transcribe|>","special":true},
        {"id":8,"content":"<|notimestamps|>","special":true}],
        "model":{"type":"BPE","vocab":{"a":0,"b":1,"ab":2,"Ġ":3,"Ġab":4},"merges":[["a","b"],["Ġ","ab"]]}})";
    const auto t = WhisperTokenizer::fromJson(pairs);
    EXPECT_EQ(t.encode("ab ab"), (std::vector<int>{2, 4}));
    EXPECT_EQ(t.firstSpecialTokenId(), 5);
    EXPECT_TRUE(t.special().languages.empty());

    const std::vector<QByteArray> broken = {
        "not json",
        R"({"model":{"type":"Unigram","vocab":{},"merges":[]}})",
        R"({"model":{"type":"BPE","vocab":{"a":0},"merges":["ab"]}})",
        R"({"model":{"type":"BPE","vocab":{"a":-4},"merges":[]}})",
        R"({"model":{"type":"BPE","vocab":{"a":0},"merges":[]}})", // no control tokens
        "{\"model\":" + QByteArray(1000000, '['), // nesting deep enough to overflow a recursive parser
    };
    for (const auto& json : broken) {
        SCOPED_TRACE(json.left(80).toStdString());
        EXPECT_THROW(WhisperTokenizer::fromJson(json), WhisperModelError);
    }
}
