#include "cloud/CloudProviderEndpoints.h"

#include <gtest/gtest.h>

using namespace velka;

TEST(CloudProviderEndpointsTest, PublicHostsAndOneBaseForAll)
{
    const CloudProviderEndpoints defaults;
    EXPECT_EQ(defaults.openAI, QUrl(QStringLiteral("https://api.openai.com")));
    EXPECT_EQ(defaults.groq, QUrl(QStringLiteral("https://api.groq.com")));
    EXPECT_EQ(defaults.mistral, QUrl(QStringLiteral("https://api.mistral.ai")));
    EXPECT_EQ(defaults.elevenLabs, QUrl(QStringLiteral("https://api.elevenlabs.io")));
    EXPECT_EQ(defaults.deepgram, QUrl(QStringLiteral("https://api.deepgram.com")));
    EXPECT_EQ(defaults.assemblyAI, QUrl(QStringLiteral("https://api.assemblyai.com")));

    const QUrl loopback(QStringLiteral("http://127.0.0.1:4567"));
    const CloudProviderEndpoints all = CloudProviderEndpoints::allAt(loopback);
    for (const QUrl& url : {all.openAI, all.groq, all.mistral, all.elevenLabs, all.deepgram, all.assemblyAI}) {
        EXPECT_EQ(url, loopback);
    }
}

TEST(CloudProviderEndpointsTest, CloudURLBuildsOneAddress)
{
    using Query = QList<std::pair<QString, QString>>;
    struct Row {
        const char* name;
        const char* base;
        const char* path;
        std::optional<QString> segment;
        Query query;
        const char* expected; // fully encoded; nullptr: an invalid address
    };
    const Row rows[] = {
        {"plain path", "https://api.openai.com", "/v1/audio/transcriptions", std::nullopt, {},
         "https://api.openai.com/v1/audio/transcriptions"},
        {"trailing slashes of the base dropped", "http://127.0.0.1:8080//", "/v2/upload", std::nullopt, {},
         "http://127.0.0.1:8080/v2/upload"},
        {"base path kept as a prefix", "http://127.0.0.1:8080/proxy/", "/v1/user", std::nullopt, {},
         "http://127.0.0.1:8080/proxy/v1/user"},
        {"base query and fragment dropped", "http://127.0.0.1:8080/p?x=1#frag", "/v1/user", std::nullopt, {},
         "http://127.0.0.1:8080/p/v1/user"},
        {"plain segment", "https://api.groq.com", "/openai/v1/models/", QStringLiteral("whisper-large-v3-turbo"), {},
         "https://api.groq.com/openai/v1/models/whisper-large-v3-turbo"},
        {"slash, query and fragment marks stay inside the segment", "https://h", "/v1/models/",
         QStringLiteral("a/b?c#d"), {}, "https://h/v1/models/a%2Fb%3Fc%23d"},
        {"percent sign and spaces encoded", "https://h", "/v2/transcript/", QStringLiteral("50% done x"), {},
         "https://h/v2/transcript/50%25%20done%20x"},
        {"dots inside a longer segment are plain characters", "https://h", "/v1/models/", QStringLiteral("..x"), {},
         "https://h/v1/models/..x"},
        {"non-ASCII segment as UTF-8", "https://h", "/v1/models/", QString::fromUtf8("mod\xC3\xA8le"), {},
         "https://h/v1/models/mod%C3%A8le"},
        {"empty segment refused", "https://h", "/v1/models/", QString(), {}, nullptr},
        {"dot segment refused", "https://h", "/v1/models/", QStringLiteral("."), {}, nullptr},
        {"parent segment refused", "https://h", "/v1/models/", QStringLiteral(".."), {}, nullptr},
        {"query items encoded one by one", "https://api.deepgram.com", "/v1/listen", std::nullopt,
         Query{{QStringLiteral("model"), QStringLiteral("nova-3&x=1")},
               {QStringLiteral("keyterm"), QStringLiteral("C++ a=b")},
               {QStringLiteral("smart_format"), QStringLiteral("true")}},
         "https://api.deepgram.com/v1/listen?model=nova-3%26x%3D1&keyterm=C%2B%2B%20a%3Db&smart_format=true"},
        {"repeated query keys kept in order", "https://h", "/v1/listen", std::nullopt,
         Query{{QStringLiteral("keyterm"), QStringLiteral("b")}, {QStringLiteral("keyterm"), QStringLiteral("a")}},
         "https://h/v1/listen?keyterm=b&keyterm=a"},
        {"segment and query together", "https://h", "/v1/transcriptions/", QStringLiteral("t?1"),
         Query{{QStringLiteral("mode"), QStringLiteral("fast")}}, "https://h/v1/transcriptions/t%3F1?mode=fast"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QUrl url = cloudURL(QUrl(QString::fromUtf8(row.base)), QString::fromUtf8(row.path), row.segment, row.query);
        if (!row.expected) {
            EXPECT_FALSE(url.isValid()) << url.toEncoded().constData();
            continue;
        }
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.toEncoded(), QByteArray(row.expected));
    }
}

TEST(CloudProviderEndpointsTest, HeaderSafeKey)
{
    struct Row {
        const char* name;
        QString key;
        std::optional<QByteArray> expected;
    };
    const Row rows[] = {
        {"as stored", QStringLiteral("sk-abc"), QByteArray("sk-abc")},
        {"trimmed of spaces and a trailing newline", QStringLiteral("  sk-abc\n"), QByteArray("sk-abc")},
        {"trimmed of CR LF and tabs", QStringLiteral("\tsk-abc\r\n"), QByteArray("sk-abc")},
        {"empty", QString(), std::nullopt},
        {"blank", QStringLiteral(" \n\t "), std::nullopt},
        {"inner line feed", QStringLiteral("sk-a\nX-Evil: 1"), std::nullopt},
        {"inner carriage return", QStringLiteral("sk-a\rb"), std::nullopt},
        {"inner NUL", QString::fromUtf8("sk-a\0b", 6), std::nullopt},
        {"inner DEL", QStringLiteral("sk-a\x7f"
                                     "b"),
         std::nullopt},
        {"inner space kept", QStringLiteral("sk a"), QByteArray("sk a")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(headerSafeKey(row.key), row.expected);
    }
}
