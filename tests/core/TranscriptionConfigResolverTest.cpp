#include "core/TranscriptionConfigResolver.h"

#include "support/core/FakeTranscriptionEngine.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::FakeTranscriptionEngine;
using Resolver = TranscriptionConfigResolver;

namespace {

// Hand-built application state: one engine instance per engine, the selected models, and a
// registry that knows every cloud mode except those listed in `unregistered`.
struct World {
    std::shared_ptr<FakeTranscriptionEngine> whisper = std::make_shared<FakeTranscriptionEngine>(u"WhisperKit"_qs);
    std::shared_ptr<FakeTranscriptionEngine> parakeet = std::make_shared<FakeTranscriptionEngine>(u"Parakeet"_qs);
    std::shared_ptr<FakeTranscriptionEngine> openAI = std::make_shared<FakeTranscriptionEngine>(u"OpenAI"_qs);
    QHash<TranscriptionMode, std::shared_ptr<FakeTranscriptionEngine>> cloudEngines;
    QList<TranscriptionMode> unregistered;
    QString whisperModel = u"base"_qs;
    QString parakeetModel = u"v3"_qs;
    QHash<TranscriptionMode, QString> cloudModels;

    World()
    {
        for (auto mode : allCases<TranscriptionMode>()) {
            if (mode != TranscriptionMode::local) {
                cloudEngines.insert(mode, mode == TranscriptionMode::openAI
                                              ? openAI
                                              : std::make_shared<FakeTranscriptionEngine>(displayName(mode)));
            }
        }
        cloudModels = {{TranscriptionMode::openAI, u"gpt-4o-mini-transcribe"_qs},
                       {TranscriptionMode::mistral, u"voxtral-mini-latest"_qs},
                       {TranscriptionMode::deepgram, u"nova-2"_qs}};
    }

    Resolver::Context context(bool localOnly, TranscriptionMode mode, LocalTranscriptionEngine engine)
    {
        Resolver::Sources s;
        s.localOnlyMode = localOnly;
        s.transcriptionMode = mode;
        s.localEngine = engine;
        s.resolvedLocalModelId = [this](LocalTranscriptionEngine e) {
            return e == LocalTranscriptionEngine::whisperKit ? whisperModel : parakeetModel;
        };
        s.resolvedBatchCloudModelId = [this](TranscriptionMode m) { return cloudModels.value(m, u"default"_qs); };
        s.localModelDisplayName = [](LocalTranscriptionEngine, const QString& id) { return u"L:"_qs + id; };
        s.cloudModelDisplayName = [](TranscriptionMode, const QString& id) { return u"C:"_qs + id; };
        s.listedCloudModelLimits = [](TranscriptionMode m, const QString& id) -> std::optional<TranscriptionModelLimits> {
            if (m == TranscriptionMode::deepgram && (id == u"nova-3" || id == u"nova-2" || id == u"custom")) {
                return modeModelLimits(m);
            }
            return std::nullopt;
        };
        s.selectedCloudModelLimits = [](TranscriptionMode m) { return modeModelLimits(m); };
        s.localEngineInstance = [this](LocalTranscriptionEngine e) -> Resolver::EnginePtr {
            return e == LocalTranscriptionEngine::whisperKit ? whisper : parakeet;
        };
        s.cloudProviderDescriptor = [this](TranscriptionMode m) -> std::optional<CloudProviderDescriptor> {
            if (m == TranscriptionMode::local || unregistered.contains(m)) {
                return std::nullopt;
            }
            return CloudProviderDescriptor{m, displayName(m), footnote(m), iconSystemName(m), {}, {}};
        };
        s.cloudEngineInstance = [this](const CloudProviderDescriptor& d) -> Resolver::EnginePtr {
            return cloudEngines.value(d.mode);
        };
        s.fallbackCloudEngine = [this]() -> Resolver::EnginePtr { return cloudEngines.value(TranscriptionMode::openAI, openAI); };
        return Resolver::makeContext(std::move(s));
    }
};

} // namespace

TEST(TranscriptionConfigResolver, ActiveConfigPerSetting)
{
    World world;
    using M = TranscriptionMode;
    using E = LocalTranscriptionEngine;
    struct Case {
        bool localOnly;
        M mode;
        E engine;
        TranscriptionEngine* expectedEngine;
        QString engineName;
        QString modelId;
        QString modelName;
    };
    const Case cases[] = {
        {true, M::openAI, E::whisperKit, world.whisper.get(), u"WhisperKit"_qs, u"base"_qs, u"L:base"_qs},
        {true, M::openAI, E::parakeet, world.parakeet.get(), u"Parakeet"_qs, u"v3"_qs, u"L:v3"_qs},
        {false, M::local, E::parakeet, world.parakeet.get(), u"Parakeet"_qs, u"v3"_qs, u"L:v3"_qs},
        {false, M::openAI, E::whisperKit, world.openAI.get(), u"OpenAI"_qs, u"gpt-4o-mini-transcribe"_qs,
         u"C:gpt-4o-mini-transcribe"_qs},
        {false, M::deepgram, E::whisperKit, world.cloudEngines.value(M::deepgram).get(), u"Deepgram"_qs, u"nova-2"_qs,
         u"C:nova-2"_qs},
        {false, M::azureSpeech, E::whisperKit, world.cloudEngines.value(M::azureSpeech).get(), u"Azure Speech"_qs,
         u"default"_qs, u"C:default"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engineName.toStdString());
        const TranscriptionConfig config = Resolver::activeConfig(world.context(c.localOnly, c.mode, c.engine));
        EXPECT_EQ(config.engine.get(), c.expectedEngine);
        EXPECT_EQ(config.engineDisplayName, c.engineName);
        EXPECT_EQ(config.modelId, c.modelId);
        EXPECT_EQ(config.modelDisplayName, c.modelName);
    }
}

TEST(TranscriptionConfigResolver, UnregisteredCloudModeFallsBackToOpenAIEngine)
{
    World world;
    world.unregistered = {TranscriptionMode::groq};
    const auto config = Resolver::activeConfig(world.context(false, TranscriptionMode::groq, LocalTranscriptionEngine::whisperKit));
    EXPECT_EQ(config.engine.get(), world.openAI.get());
    EXPECT_EQ(config.engineDisplayName, u"groq");
    EXPECT_TRUE(config.modelId.isEmpty());
    EXPECT_TRUE(config.modelDisplayName.isEmpty());
}

TEST(TranscriptionConfigResolver, ExplicitModelsAndLimits)
{
    World world;
    const auto context = world.context(false, TranscriptionMode::openAI, LocalTranscriptionEngine::whisperKit);
    using M = TranscriptionMode;
    const QString realtime = u"voxtral-mini-transcribe-realtime-2602"_qs;

    EXPECT_EQ(context.resolveCloudModel(M::mistral, realtime),
              (ModelIdResolution{u"voxtral-mini-latest"_qs, u"C:voxtral-mini-latest"_qs}));
    EXPECT_EQ(context.resolveCloudModel(M::openAI, realtime), (ModelIdResolution{realtime, u"C:"_qs + realtime}));
    EXPECT_EQ(context.resolveCloudModel(M::groq, u"my-model"_qs), (ModelIdResolution{u"my-model"_qs, u"C:my-model"_qs}));
    EXPECT_EQ(context.resolveCloudModel(M::deepgram, std::nullopt), (ModelIdResolution{u"nova-2"_qs, u"C:nova-2"_qs}));
    EXPECT_EQ(context.resolveLocalModel(LocalTranscriptionEngine::whisperKit, u"large-v3"_qs),
              (ModelIdResolution{u"large-v3"_qs, u"L:large-v3"_qs}));

    // Selections are read when an operation runs, not when the context was built.
    world.parakeetModel = u"v2"_qs;
    EXPECT_EQ(context.resolveLocalModel(LocalTranscriptionEngine::parakeet, std::nullopt).modelId, u"v2");

    constexpr qint64 GiB = qint64(1) << 30;
    EXPECT_EQ(context.cloudModelLimits(M::deepgram, u"unknown-model"_qs), (TranscriptionModelLimits{std::nullopt, 2 * GiB}));
    EXPECT_EQ(context.cloudModelLimits(M::deepgram, std::nullopt), (TranscriptionModelLimits{std::nullopt, 2 * GiB}));
    EXPECT_EQ(context.localModelLimits(LocalTranscriptionEngine::whisperKit, u"large-v3"_qs), TranscriptionModelLimits{});
    EXPECT_EQ(context.localModelLimits(LocalTranscriptionEngine::parakeet, std::nullopt), TranscriptionModelLimits{});
}
