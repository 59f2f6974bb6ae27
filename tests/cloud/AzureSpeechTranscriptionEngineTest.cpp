#include "CloudEngineTestSupport.h"

#include "cloud/AzureSpeechConfiguration.h"
#include "cloud/AzureSpeechTranscriptionEngine.h"
#include "cloud/CloudJSON.h"
#include "core/runtime/UserDefaults.h"

#include <QJsonDocument>

using namespace velka;
using namespace velka::test;

namespace {

const QString kPath = QStringLiteral("/speechtotext/transcriptions:transcribe");

TranscriptionOptions opts(std::optional<QString> language, std::optional<QString> prompt,
                          std::optional<QStringList> hints = std::nullopt, QString model = QStringLiteral("fast"))
{
    TranscriptionOptions o;
    o.languageCode = std::move(language);
    o.prompt = std::move(prompt);
    o.vocabularyHints = std::move(hints);
    o.modelId = std::move(model);
    return o;
}

} // namespace

TEST(AzureSpeechTranscriptionEngineTest, DefinitionPayload)
{
    struct Row {
        TranscriptionOptions options;
        QByteArray json;
    } rows[] = {
        {opts(QStringLiteral("en"), std::nullopt), R"({"locales":["en-US"]})"},
        {opts(QStringLiteral(" en_GB "), std::nullopt), R"({"locales":["en-GB"]})"},
        {opts(QStringLiteral("DA"), std::nullopt), R"({"locales":["da-DK"]})"},
        {opts(QStringLiteral("sv"), std::nullopt), R"({"locales":["sv"]})"},
        {opts(QStringLiteral("   "), std::nullopt), R"({})"},
        {opts(std::nullopt, std::nullopt), R"({})"},
        // Without hints the prompt is split into phrases, repeats kept.
        {opts(std::nullopt, QStringLiteral(" Velka, Oslo\n\n ,Velka ")), R"({"phraseList":{"phrases":["Velka","Oslo","Velka"]}})"},
        // With hints the hints are the phrases; the prompt's sentences are not.
        {opts(QStringLiteral("de"), QStringLiteral("Write formally, please.\nVelka"),
              QStringList{QStringLiteral(" Velka "), QStringLiteral(" "), QStringLiteral("Kiel")}),
         R"({"locales":["de-DE"],"phraseList":{"phrases":["Velka","Kiel"]}})"},
        {opts(std::nullopt, QStringLiteral(" , \n "), QStringList{}), R"({})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QJsonDocument::fromJson(AzureSpeechTranscriptionEngine::buildDefinitionPayload(row.options)),
                  QJsonDocument::fromJson(row.json))
            << row.json.toStdString();
    }
    EXPECT_EQ(AzureSpeechTranscriptionEngine::buildDefinitionPayload(opts(std::nullopt, std::nullopt)), "{}");
}

TEST(AzureSpeechTranscriptionEngineTest, SendsDefinitionAndAudioToTheCustomEndpoint)
{
    EngineTestBed bed;
    InMemoryUserDefaults defaults;
    bed.setKey(QStringLiteral("azureSpeech.apiKey"), QStringLiteral("az-key"));
    defaults.setString(AzureSpeechSettings::endpointKey(), QStringLiteral("  ") + bed.server.baseUrl().toString() + "//");
    defaults.setString(AzureSpeechSettings::regionKey(), QStringLiteral("westeurope"));
    bed.server.enqueue("POST", kPath,
                       FakeHttpReply::json(200, R"({"combinedPhrases":[{"text":" Hello there "},{"text":"ignored"}],
                                                    "phrases":[{"text":"Hello"}]})"));
    AzureSpeechTranscriptionEngine engine(bed.harness.session, bed.keychain, defaults);
    const auto out = bed.harness.run(engine.transcribe(bed.audioPath, opts(QStringLiteral(" en "), std::nullopt),
                                                       CancelToken(), std::nullopt));
    EXPECT_EQ(out.text, QStringLiteral("Hello there"));
    EXPECT_EQ(out.languageCode, QStringLiteral("en"));
    EXPECT_EQ(out.engineName, QStringLiteral("Azure Speech Fast Transcription"));
    const auto& req = bed.server.requests()[0];
    EXPECT_EQ(req.path, kPath);
    EXPECT_EQ(req.rawQuery, "api-version=2025-10-15");
    EXPECT_EQ(req.header("Ocp-Apim-Subscription-Key"), "az-key");
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_TRUE(req.header("Content-Type").startsWith("multipart/form-data; boundary=velka-"));
    const auto parts = req.multipartParts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].name, "definition");
    EXPECT_FALSE(parts[0].filename.has_value());
    EXPECT_EQ(parts[0].body, R"({"locales":["en-US"]})");
    EXPECT_EQ(parts[1].name, "audio");
    EXPECT_EQ(parts[1].filename, QByteArray("dictation.wav"));
    EXPECT_EQ(parts[1].body, bed.audio);
    EXPECT_TRUE(bed.leftoverBodies().isEmpty());
}

TEST(AzureSpeechTranscriptionEngineTest, SettingsAreCheckedBeforeAnyRequest)
{
    struct Row {
        std::optional<QString> key;
        std::optional<QString> region;
        std::optional<QString> endpoint;
        QString message;
    } rows[] = {
        {std::nullopt, std::nullopt, std::nullopt,
         "Add an Azure Speech API key in Preferences \u2192 Models to enable cloud transcription."},
        {QStringLiteral("k"), QStringLiteral("  "), std::nullopt,
         "Add an Azure Speech region in Preferences \u2192 Models to enable cloud transcription."},
        {QStringLiteral("k"), QStringLiteral("westeurope"), QStringLiteral(" speech.example.com/ "),
         "Azure Speech endpoint is invalid: speech.example.com/. Check it in Preferences \u2192 Models."},
        // A region is one host label: anything else never reaches a host name.
        {QStringLiteral("k"), QStringLiteral("evil.example/x"), std::nullopt,
         "Azure Speech endpoint is invalid: https://evil.example/x.api.cognitive.microsoft.com. Check it in "
         "Preferences \u2192 Models."},
        {QStringLiteral("k"), QStringLiteral("west europe"), std::nullopt,
         "Azure Speech endpoint is invalid: https://west europe.api.cognitive.microsoft.com. Check it in "
         "Preferences \u2192 Models."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(str(row.message));
        EngineTestBed bed;
        InMemoryUserDefaults defaults;
        if (row.key) {
            bed.setKey(QStringLiteral("azureSpeech.apiKey"), *row.key);
        }
        if (row.region) {
            defaults.setString(AzureSpeechSettings::regionKey(), *row.region);
        }
        if (row.endpoint) {
            defaults.setString(AzureSpeechSettings::endpointKey(), *row.endpoint);
        }
        AzureSpeechTranscriptionEngine engine(bed.harness.session, bed.keychain, defaults);
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, opts(std::nullopt, std::nullopt),
                                                             CancelToken(), std::nullopt));
        EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::engineUnavailable);
        EXPECT_EQ(errorMessage(error), row.message);
        EXPECT_EQ(bed.server.requestCount(), 0);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(AzureSpeechTranscriptionEngineTest, RepliesMapToTextOrErrors)
{
    enum class Expect { text, unavailable, empty, decoding };
    struct Row {
        int status;
        QByteArray body;
        Expect expect;
        QString value;
    } rows[] = {
        {200, R"({"combinedPhrases":[{"text":"  "}],"phrases":[{"text":" a "},{"text":" "},{"text":"b"}]})", Expect::text,
         "a  b"},
        {200, R"({"phrases":[{"text":"only"}]})", Expect::text, "only"},
        {200, R"({"durationMilliseconds":10})", Expect::empty, {}},
        {200, R"({"combinedPhrases":[],"phrases":[]})", Expect::empty, {}},
        {200, R"({"phrases":[{"offset":1}]})", Expect::decoding, {}},
        {400, R"({"error":{"code":"InvalidArgument","message":"  "},"message":" Top level "})", Expect::unavailable,
         "Top level"},
        {401, R"({"error":{"code":"401","message":" Access denied "}})", Expect::unavailable, "Access denied"},
        {415, " unsupported audio ", Expect::unavailable, "unsupported audio"},
        {404, "", Expect::unavailable, "Request failed with status 404."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EngineTestBed bed;
        InMemoryUserDefaults defaults;
        bed.setKey(QStringLiteral("azureSpeech.apiKey"), QStringLiteral("k"));
        defaults.setString(AzureSpeechSettings::endpointKey(), bed.server.baseUrl().toString());
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(row.status, row.body));
        AzureSpeechTranscriptionEngine engine(bed.harness.session, bed.keychain, defaults);
        auto task = engine.transcribe(bed.audioPath, opts(std::nullopt, std::nullopt), CancelToken(), std::nullopt);
        if (row.expect == Expect::text) {
            EXPECT_EQ(bed.harness.run(std::move(task)).text, row.value);
            continue;
        }
        const auto error = bed.runForError(std::move(task));
        switch (row.expect) {
        case Expect::unavailable:
            EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::engineUnavailable);
            EXPECT_EQ(errorMessage(error), row.value);
            break;
        case Expect::empty:
            EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::emptyResult);
            break;
        default:
            EXPECT_TRUE(holds<JSONDecodingError>(error)) << str(errorMessage(error));
            break;
        }
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(AzureSpeechConfigurationTest, ThreeFormsAndTheirFailures)
{
    using R = AzureSpeechEndpointResolution;
    using F = AzureSpeechConfiguration::Form;
    struct Row {
        R resolution;
        std::optional<QString> region;
        std::optional<F> form;
        QString address;
        QString error;
    } rows[] = {
        {R::resolved(QStringLiteral("https://speech.example.com:8443"), true), std::nullopt, F::host,
         "https://speech.example.com:8443", {}},
        {R::resolved(QStringLiteral("https://speech.example.com"), true), std::nullopt, F::host,
         "https://speech.example.com", {}},
        {R::resolved(QStringLiteral("https://speech.example.com:8443/stt/v1"), true), std::nullopt, F::endpoint,
         "https://speech.example.com:8443/stt/v1", {}},
        {R::resolved(QStringLiteral("https://westeurope.api.cognitive.microsoft.com"), false), QStringLiteral("westeurope"),
         F::subscriptionAndRegion, {}, {}},
        {R::resolved(QStringLiteral("https://westeurope.api.cognitive.microsoft.com"), false),
         QStringLiteral(" westeurope\n"), F::subscriptionAndRegion, {}, {}},
        {R::resolved(QStringLiteral("https://westeurope.api.cognitive.microsoft.com"), false),
         QStringLiteral("evil.example.com/x"), std::nullopt, {},
         "Azure Speech endpoint is invalid: https://evil.example.com/x." + AzureSpeechSettings::regionalHostSuffix() +
             ". Check it in Preferences \u2192 Models."},
        {R::resolved(QStringLiteral("https://westeurope.api.cognitive.microsoft.com"), false), QStringLiteral("  "),
         std::nullopt, {}, "Add an Azure Speech region in Preferences \u2192 Models to enable Azure Speech Realtime dictation."},
        {R::resolved(QStringLiteral("https://westeurope.api.cognitive.microsoft.com"), false), QStringLiteral(""),
         std::nullopt, {}, "Add an Azure Speech region in Preferences \u2192 Models to enable Azure Speech Realtime dictation."},
        {R::invalidEndpoint(QStringLiteral("example.com")), std::nullopt, std::nullopt, {},
         "Azure Speech endpoint is invalid: example.com. Check it in Preferences \u2192 Models."},
        {R::missingRegion(), std::nullopt, std::nullopt, {},
         "Add an Azure Speech region in Preferences \u2192 Models to enable Azure Speech Realtime dictation."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.region.value_or(QStringLiteral("(no region)")).toStdString());
        AzureSpeechRealtimeSDKConfiguration input{QStringLiteral("key"), row.region, row.resolution, std::nullopt};
        if (row.form) {
            const auto config = AzureSpeechConfiguration::makeSpeechConfiguration(input);
            EXPECT_EQ(config.form, *row.form);
            EXPECT_EQ(config.address, row.address);
            EXPECT_EQ(config.subscriptionKey, QStringLiteral("key"));
            EXPECT_EQ(config.region, *row.form == F::subscriptionAndRegion ? row.region->trimmed() : QString());
        } else {
            try {
                AzureSpeechConfiguration::makeSpeechConfiguration(input);
                ADD_FAILURE() << "no error";
            } catch (const AzureSpeechRealtimeTranscriptionError& e) {
                EXPECT_EQ(e.message(), row.error);
            }
        }
    }
}
