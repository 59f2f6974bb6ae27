// The transcription pipeline of the core layer cleaning a transcript and building the engine's
// prompt through the real post-processor.

#include "core/TranscriptionPipelineRunner.h"
#include "text/TranscriptPostProcessor.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace velka;

namespace {

class ScriptedEngine final : public TranscriptionEngine {
public:
    TranscriptionEngineKind kind() const override { return TranscriptionEngineKind::cloud; }
    QString engineName() const override { return QStringLiteral("Scripted"); }
    QCoro::Task<TranscriptionOutput> transcribe(QString, TranscriptionOptions options, CancelToken,
                                                std::optional<TelemetryContext>) override
    {
        received = options;
        TranscriptionOutput out;
        out.text = text;
        out.engineName = engineName();
        out.languageCode = QStringLiteral("en");
        co_return out;
    }

    QString text;
    std::optional<TranscriptionOptions> received;
};

} // namespace

TEST(PipelineIntegration, RunnerCleansWithTheRealPostProcessor)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->text = QStringLiteral("  um deploy to cooper netties comma new paragraph thanks period ");

    TranscriptionPipelineContext context;
    context.audioPath = QStringLiteral("/nonexistent/audio.wav");
    context.engine = engine;
    context.modelId = QStringLiteral("whisper-1");
    context.transcriptionMode = QStringLiteral("openai");
    context.prompt = QStringLiteral(" Ops notes. ");
    VocabularyEntry kube;
    kube.word = QStringLiteral("Kubernetes");
    kube.correction = QStringLiteral("cooper netties");
    VocabularyEntry off;
    off.word = QStringLiteral("Hidden");
    off.isEnabled = false;
    context.vocabulary = {kube, off};
    context.processingSettings.removeFillerWordsEnglish = true;
    context.processingSettings.vocabulary = context.vocabulary;

    const std::shared_ptr<const TranscriptPostProcessing> processor = TranscriptPostProcessor::shared();
    const TranscriptionPipelineOutput output = velka::test::runTask(
        TranscriptionPipelineRunner::transcribe(context, processor, std::nullopt, CancelToken::none()));

    EXPECT_EQ(output.cleanedText, QStringLiteral("deploy to Kubernetes,\n\nthanks."));
    ASSERT_TRUE(engine->received.has_value());
    EXPECT_EQ(engine->received->vocabularyHints, QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(engine->received->prompt, QStringLiteral("Ops notes.\n\nVocabulary: Kubernetes"));
}
