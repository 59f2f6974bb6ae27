#include "cloud/AzureSpeechSettings.h"
#include "cloud/CloudProviderRegistry.h"
#include "cloud/VelkaBackendTypes.h"
#include "cloud/CloudTranscriptionPreflight.h"
#include "core/runtime/UserDefaults.h"

#include <gtest/gtest.h>

using namespace velka;
using M = TranscriptionMode;

namespace {

class StubEngine final : public TranscriptionEngine {
public:
    explicit StubEngine(QString name) : m_name(std::move(name)) {}
    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return m_name; }
    QCoro::Task<TranscriptionOutput> transcribe(QString, TranscriptionOptions, CancelToken,
                                                std::optional<TelemetryContext>) override
    {
        co_return TranscriptionOutput{};
    }

private:
    QString m_name;
};

} // namespace

TEST(CloudProviderRegistryTest, CatalogueOrderTextsAndKeys)
{
    const QList<M> expectedModes{M::velka,      M::openAI,   M::groq,       M::mistral,
                                 M::elevenLabs, M::deepgram, M::assemblyAI, M::azureSpeech};
    EXPECT_EQ(CloudProviderRegistry::modes(), expectedModes);
    EXPECT_EQ(CloudProviderRegistry::providersByMode().size(), 8);
    EXPECT_FALSE(CloudProviderRegistry::providersByMode().contains(M::local));
    EXPECT_EQ(CloudProviderRegistry::descriptor(M::local), std::nullopt);

    struct Row {
        M mode;
        const char* name;
        const char* footnote;
        const char* icon;
        const char* account; // nullptr: no key
    } rows[] = {
        {M::velka, "Velka Cloud", "Cloud \u2022 Recommended", "sparkles", nullptr},
        {M::openAI, "OpenAI", "Cloud \u2022 High accuracy", "brain", "openai.apiKey"},
        {M::groq, "Groq", "Cloud \u2022 Ultra-fast", "bolt.fill", "groq.apiKey"},
        {M::mistral, "Mistral", "Cloud \u2022 Voxtral", "wind", "mistral.apiKey"},
        {M::elevenLabs, "ElevenLabs", "Cloud \u2022 Scribe", "waveform", "elevenlabs.apiKey"},
        {M::deepgram, "Deepgram", "Cloud \u2022 Nova-3", "waveform.path", "deepgram.apiKey"},
        {M::assemblyAI, "AssemblyAI", "Cloud \u2022 Universal-2", "cpu", "assemblyai.apiKey"},
        {M::azureSpeech, "Azure Speech", "Cloud \u2022 Fast transcription", "cloud", "azureSpeech.apiKey"},
    };
    for (const auto& row : rows) {
        const auto d = CloudProviderRegistry::descriptor(row.mode);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->displayName, row.name);
        EXPECT_EQ(d->footnote, QString::fromUtf8(row.footnote));
        EXPECT_EQ(d->iconSystemName, row.icon);
        EXPECT_EQ(CloudProviderRegistry::requiresAPIKey(row.mode), row.account != nullptr);
        const auto store = CloudProviderRegistry::apiKeyStore(row.mode);
        if (row.account) {
            EXPECT_EQ(store, (APIKeyStore{"com.velka.Velka", row.account}));
        } else {
            EXPECT_EQ(store, std::nullopt);
        }
    }
}

TEST(CloudProviderRegistryTest, ConfigurationHints)
{
    struct Row {
        const char* name;
        M mode;
        bool hasKey;
        std::function<void(CloudModelSelections&)> set;
        std::optional<QString> expected;
    } rows[] = {
        {"velka never", M::velka, false, [](auto&) {}, std::nullopt},
        {"missing key first", M::mistral, false, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::custom; }, "Add API key"},
        {"mistral blank custom", M::mistral, true, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::custom; s.mistralCustomModelId = "   "; }, "Set custom model ID"},
        {"mistral custom set", M::mistral, true, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::custom; s.mistralCustomModelId = " x "; }, std::nullopt},
        {"groq blank custom is fine", M::groq, true, [](auto& s) { s.groqModel = GroqTranscriptionModelOption::custom; }, std::nullopt},
        {"deepgram blank custom", M::deepgram, true, [](auto& s) { s.deepgramModel = DeepgramTranscriptionModelOption::custom; }, "Set custom model ID"},
        {"assemblyai blank custom", M::assemblyAI, true, [](auto& s) { s.assemblyAIModel = AssemblyAITranscriptionModelOption::custom; }, "Set custom model ID"},
        {"azure no region", M::azureSpeech, true, [](auto&) {}, "Set region"},
        {"azure region", M::azureSpeech, true, [](auto& s) { s.azureSpeechRegion = " westeurope "; }, std::nullopt},
        {"azure valid endpoint wins", M::azureSpeech, true, [](auto& s) { s.azureSpeechEndpoint = "https://my.cognitiveservices.azure.com/"; }, std::nullopt},
        {"azure invalid endpoint no region", M::azureSpeech, true, [](auto& s) { s.azureSpeechEndpoint = "my.host"; }, "Set region"},
        {"azure no key", M::azureSpeech, false, [](auto&) {}, "Add API key"},
    };
    for (const auto& row : rows) {
        CloudModelSelections s;
        row.set(s);
        int asked = 0;
        const auto hint = CloudProviderRegistry::configurationHint(row.mode, s, [&](M) {
            ++asked;
            return row.hasKey;
        });
        EXPECT_EQ(hint, row.expected) << row.name;
        if (row.mode == M::velka) {
            EXPECT_EQ(asked, 0);
        }

        // The descriptor's own operation reads the same through the environment.
        CloudProviderEnvironment env;
        env.selections = s;
        env.hasAPIKey = [&](M) { return row.hasKey; };
        EXPECT_EQ(CloudProviderRegistry::descriptor(row.mode)->configurationHint(env), row.expected) << row.name;
    }
}

TEST(CloudProviderRegistryTest, VelkaCloudWithoutServiceAddressSaysSo)
{
    CloudProviderEnvironment env;
    const auto velka = CloudProviderRegistry::descriptor(M::velka);
    EXPECT_EQ(velka->configurationHint(env), std::nullopt);
    env.velkaBackendConfigured = [] { return true; };
    EXPECT_EQ(velka->configurationHint(env), std::nullopt);
    env.velkaBackendConfigured = [] { return false; };
    EXPECT_EQ(velka->configurationHint(env), VelkaBackendEnvironmentStore::notConfiguredHint());
    // Other providers do not depend on it.
    env.hasAPIKey = [](M) { return true; };
    EXPECT_EQ(CloudProviderRegistry::descriptor(M::openAI)->configurationHint(env), std::nullopt);
}

TEST(CloudProviderRegistryTest, EngineComesFromTheModelWithTheOpenAIFallback)
{
    auto openAI = std::make_shared<StubEngine>("OpenAI");
    auto groq = std::make_shared<StubEngine>("Groq");
    CloudProviderEnvironment env;
    env.cloudEngine = [&](M mode) -> std::shared_ptr<TranscriptionEngine> {
        return mode == M::groq ? groq : nullptr;
    };
    env.openAIEngine = [&] { return openAI; };
    EXPECT_EQ(CloudProviderRegistry::descriptor(M::groq)->engine(env), groq);
    EXPECT_EQ(CloudProviderRegistry::descriptor(M::deepgram)->engine(env), openAI);
}

TEST(AzureSpeechSettingsTest, EndpointResolution)
{
    using R = AzureSpeechEndpointResolution;
    const QString suffix = ".api.cognitive.microsoft.com";
    struct Row {
        const char* name;
        std::optional<QString> region;
        std::optional<QString> endpoint;
        R expected;
    } rows[] = {
        {"region mixed case", QStringLiteral("  WestEurope "), std::nullopt, R::resolved("https://westeurope" + suffix, false)},
        {"endpoint slashes", QStringLiteral("eastus"), QStringLiteral("  https://x.example.com/speech// "), R::resolved("https://x.example.com/speech", true)},
        {"endpoint without scheme", QStringLiteral("eastus"), QStringLiteral(" x.example.com "), R::invalidEndpoint("x.example.com")},
        {"blank endpoint uses region", QStringLiteral("eastus"), QStringLiteral("   "), R::resolved("https://eastus" + suffix, false)},
        {"nothing", std::nullopt, std::nullopt, R::missingRegion()},
        {"blanks", QStringLiteral(" "), QStringLiteral(""), R::missingRegion()},
        {"region smuggles a host", QStringLiteral("evil.com/x"), std::nullopt, R::invalidEndpoint("https://evil.com/x" + suffix)},
        {"region with at", QStringLiteral("user@evil.com#"), std::nullopt, R::invalidEndpoint("https://user@evil.com#" + suffix)},
        {"endpoint with port", std::nullopt, QStringLiteral("http://127.0.0.1:8080"), R::resolved("http://127.0.0.1:8080", true)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(AzureSpeechSettings::resolveEndpoint(row.region, row.endpoint), row.expected) << row.name;
    }
    EXPECT_NE(R::resolved("https://a", true), R::resolved("https://a", false));

    InMemoryUserDefaults defaults;
    EXPECT_EQ(AzureSpeechSettings::loadRegion(&defaults), std::nullopt);
    defaults.setString(AzureSpeechSettings::regionKey(), " eastus ");
    defaults.setString(AzureSpeechSettings::endpointKey(), "https://e/");
    EXPECT_EQ(AzureSpeechSettings::loadRegion(&defaults), std::optional<QString>(" eastus "));
    EXPECT_EQ(AzureSpeechSettings::loadEndpoint(&defaults), std::optional<QString>("https://e/"));
}

TEST(CloudTranscriptionPreflightTest, Table)
{
    using E = CloudTranscriptionPreflightError;
    struct Row {
        const char* name;
        M mode;
        bool hasKey;
        QString region;
        QString endpoint;
        std::optional<E> expected;
        int expectedAsks;
    };
    const QList<Row> rows = {
        {"local", M::local, false, {}, {}, std::nullopt, 0},
        {"velka needs no key", M::velka, false, {}, {}, std::nullopt, 0},
        {"openai no key", M::openAI, false, {}, {}, E::missingAPIKey(M::openAI), 1},
        {"openai key", M::openAI, true, {}, {}, std::nullopt, 1},
        {"azure key checked first", M::azureSpeech, false, {}, {}, E::missingAPIKey(M::azureSpeech), 1},
        {"azure no region", M::azureSpeech, true, "", "", E::missingAzureRegion(), 1},
        {"azure bad endpoint", M::azureSpeech, true, "eastus", "nohost", E::invalidAzureEndpoint("nohost"), 1},
        {"azure region", M::azureSpeech, true, "eastus", "", std::nullopt, 1},
    };
    for (const auto& row : rows) {
        int asks = 0;
        std::optional<E> got;
        try {
            CloudTranscriptionPreflight::validate(
                row.mode,
                [&](M) {
                    ++asks;
                    return row.hasKey;
                },
                row.region, row.endpoint);
        } catch (const E& e) {
            got = e;
        }
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.name;
        if (got) {
            EXPECT_TRUE(*got == *row.expected) << row.name;
            EXPECT_EQ(got->message(), row.expected->message());
        }
        EXPECT_EQ(asks, row.expectedAsks) << row.name;
    }
    EXPECT_EQ(E::missingAPIKey(M::openAI).message(), "OpenAI API key is not set. Add it in Preferences \u2192 Models.");
    EXPECT_EQ(E::missingAzureRegion().message(), "Azure Speech region is not set. Add it in Preferences \u2192 Models.");
    EXPECT_EQ(E::invalidAzureEndpoint("x").message(),
              "Azure Speech endpoint is invalid: x. Check it in Preferences \u2192 Models.");
    EXPECT_FALSE(E::missingAPIKey(M::openAI) == E::missingAPIKey(M::groq));
    EXPECT_FALSE(E::invalidAzureEndpoint("a") == E::invalidAzureEndpoint("b"));
}
