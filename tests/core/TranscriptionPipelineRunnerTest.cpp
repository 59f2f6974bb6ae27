#include "core/TranscriptionPipelineRunner.h"

#include "core/runtime/TextCount.h"
#include "support/RunTask.h"
#include "support/core/FakeTranscriptionEngine.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <gtest/gtest.h>

using namespace velka;
using velka::test::FakeTranscriptionEngine;
using velka::test::RecordingTelemetryRecorder;
namespace Key = TelemetryAttributeKey;

namespace {

// A stand-in for the text layer's post-processor: the hint rule as the pipeline relies on it, a
// visible prompt combination, and a cleanup that records the language it was given.
class FakePostProcessing : public TranscriptPostProcessing {
public:
    QStringList vocabularyHints(const QList<VocabularyEntry>& vocabulary, int limit) const override
    {
        QStringList hints;
        for (const auto& entry : vocabulary) {
            const QString word = entry.word.trimmed();
            if (!entry.isEnabled || word.isEmpty() || hints.contains(word)) {
                continue;
            }
            if (hints.size() >= limit) {
                break;
            }
            hints << word;
        }
        return hints;
    }
    std::optional<QString> combinedPrompt(const std::optional<QString>& prompt, const QStringList& hints) const override
    {
        if (hints.isEmpty()) {
            return prompt;
        }
        return prompt.value_or(QString()) + QStringLiteral("|") + hints.join(QStringLiteral(", "));
    }
    QString process(const QString& text, const TextProcessingSettings&,
                    const std::optional<QString>& languageCode) const override
    {
        languages.append(languageCode);
        return text.trimmed();
    }
    mutable QList<std::optional<QString>> languages;
};

struct Fixture {
    std::shared_ptr<RecordingTelemetryRecorder> recorder = std::make_shared<RecordingTelemetryRecorder>();
    velka::test::ScopedTelemetryRecorder installed{recorder};
    std::shared_ptr<FakeTranscriptionEngine> engine = std::make_shared<FakeTranscriptionEngine>(u"OpenAI"_qs);
    std::shared_ptr<FakePostProcessing> post = std::make_shared<FakePostProcessing>();

    TranscriptionPipelineContext context()
    {
        TranscriptionPipelineContext c;
        c.audioPath = u"/tmp/rec.wav"_qs;
        c.engine = engine;
        c.modelId = u"gpt-4o-transcribe"_qs;
        c.transcriptionMode = u"openai"_qs;
        return c;
    }

    TranscriptionPipelineOutput run(TranscriptionPipelineContext c, std::optional<TelemetryContext> trace = std::nullopt,
                                    CancelToken cancel = CancelToken())
    {
        return velka::test::runTask(TranscriptionPipelineRunner::transcribe(std::move(c), post, trace, cancel));
    }

    RecordingTelemetryRecorder::SpanSummary span() const
    {
        auto s = recorder->span(TelemetrySpanName::transcriptionPipeline);
        EXPECT_TRUE(s.has_value());
        return s.value_or(RecordingTelemetryRecorder::SpanSummary{});
    }
};

} // namespace

TEST(TranscriptionPipelineRunner, SuccessfulRunBuildsOptionsCleansTextAndRecordsSpan)
{
    Fixture f;
    f.engine->output = {u"  hello wörld 👍🏽 "_qs, u"OpenAI GPT-4o"_qs, u"de"_qs, 1.2345};
    auto c = f.context();
    c.languageCode = u"da"_qs;
    c.prompt = u"Names"_qs;
    c.vocabulary = {VocabularyEntry{QUuid::createUuid(), true, u" Velka "_qs, std::nullopt},
                    VocabularyEntry{QUuid::createUuid(), false, u"Off"_qs, std::nullopt},
                    VocabularyEntry{QUuid::createUuid(), true, u"Velka"_qs, std::nullopt}};
    const TelemetryContext trace = TelemetryContext::forJob(QUuid::createUuid(), 3);

    const auto output = f.run(c, trace);
    EXPECT_EQ(output, (TranscriptionPipelineOutput{u"  hello wörld 👍🏽 "_qs, u"hello wörld 👍🏽"_qs,
                                                   u"OpenAI GPT-4o"_qs, u"de"_qs, 1.2345}));

    ASSERT_EQ(f.engine->calls.size(), 1);
    const auto& call = f.engine->calls[0];
    EXPECT_EQ(call.audioPath, u"/tmp/rec.wav");
    EXPECT_EQ(call.options, (TranscriptionOptions{u"da"_qs, u"Names|Velka"_qs, QStringList{u"Velka"_qs},
                                                  u"gpt-4o-transcribe"_qs}));
    // The engine runs in the caller's context, not under the pipeline span.
    EXPECT_EQ(call.trace, trace);
    // Cleanup gets the detected language, not the requested one.
    EXPECT_EQ(f.post->languages, (QList<std::optional<QString>>{u"de"_qs}));

    const auto span = f.span();
    EXPECT_EQ(span.span.traceID, trace.traceID);
    EXPECT_EQ(span.span.jobID, trace.jobID);
    EXPECT_EQ(span.span.generation, std::optional<qint64>(3));
    EXPECT_EQ(span.startAttributes, (TelemetryAttributes{
                                        {Key::phase, u"transcription"_qs},
                                        {Key::provider, u"OpenAI"_qs},
                                        {Key::modelID, u"gpt-4o-transcribe"_qs},
                                        {Key::transcriptionMode, u"openai"_qs},
                                        {Key::languageRequested, u"da"_qs},
                                        {Key::vocabularyCount, 3},
                                    }));
    ASSERT_TRUE(span.end.has_value());
    EXPECT_EQ(span.end->status, TelemetryStatus::ok());
    EXPECT_EQ(span.end->attributes, (TelemetryAttributes{
                                        {Key::languageDetected, u"de"_qs},
                                        {Key::transcriptionDurationMs, 1235},
                                        {Key::textRawChars, 16},
                                        {Key::textCleanedChars, 13},
                                    }));
}

TEST(TranscriptionPipelineRunner, AbsentLanguagesAndDurationsAndLocalEngine)
{
    struct Case {
        std::optional<double> duration;
        qint64 expectedMs;
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{0.0005, 1}, Case{2.0, 2000}}) {
        Fixture f;
        f.engine->output = {u"x"_qs, u"Parakeet"_qs, std::nullopt, c.duration};
        auto context = f.context();
        context.transcriptionMode = u"local"_qs;
        context.localEngine = u"parakeet"_qs;
        const auto output = f.run(context);
        EXPECT_EQ(output.detectedLanguageCode, std::nullopt);
        EXPECT_EQ(f.engine->calls[0].options.languageCode, std::nullopt);
        EXPECT_EQ(f.engine->calls[0].options.prompt, std::nullopt);
        EXPECT_EQ(f.engine->calls[0].options.vocabularyHints, QStringList{});
        EXPECT_EQ(f.post->languages, (QList<std::optional<QString>>{std::nullopt}));
        const auto span = f.span();
        EXPECT_EQ(span.startAttributes.value(Key::languageRequested), TelemetryAttributeValue(u"auto"_qs));
        EXPECT_EQ(span.startAttributes.value(Key::localEngine), TelemetryAttributeValue(u"parakeet"_qs));
        EXPECT_EQ(span.end->attributes.value(Key::languageDetected), TelemetryAttributeValue(u"unknown"_qs));
        EXPECT_EQ(span.end->attributes.value(Key::transcriptionDurationMs), TelemetryAttributeValue(c.expectedMs));
        EXPECT_FALSE(span.span.traceID.rawValue().isEmpty());
    }
    Fixture cloud;
    cloud.engine->output = {u"x"_qs, u"OpenAI"_qs, std::nullopt, std::nullopt};
    cloud.run(cloud.context());
    EXPECT_FALSE(cloud.span().startAttributes.contains(Key::localEngine));
}

TEST(TranscriptionPipelineRunner, HintsAreCappedButAllEntriesCounted)
{
    Fixture f;
    f.engine->output = {u"x"_qs, u"OpenAI"_qs, std::nullopt, std::nullopt};
    auto c = f.context();
    for (int i = 0; i < 150; ++i) {
        c.vocabulary.append(VocabularyEntry{QUuid::createUuid(), true, QStringLiteral("word%1").arg(i), std::nullopt});
    }
    f.run(c);
    const auto hints = f.engine->calls[0].options.vocabularyHints.value();
    ASSERT_EQ(hints.size(), 100);
    EXPECT_EQ(hints.first(), u"word0");
    EXPECT_EQ(hints.last(), u"word99");
    EXPECT_EQ(f.span().startAttributes.value(Key::vocabularyCount), TelemetryAttributeValue(150));
}

TEST(TranscriptionPipelineRunner, FailuresPassThroughWithSpanStatus)
{
    // Cancellation ends the span cancelled and surfaces as the cancellation error.
    {
        Fixture f;
        f.engine->error = std::make_exception_ptr(CancelledError());
        EXPECT_THROW(f.run(f.context()), CancelledError);
        EXPECT_EQ(f.span().end->status, TelemetryStatus::cancelled());
        EXPECT_TRUE(f.post->languages.isEmpty());
    }
    // A cancelled token reaches the engine, which throws the cancellation error.
    {
        Fixture f;
        CancelToken token;
        token.cancel();
        EXPECT_THROW(f.run(f.context(), std::nullopt, token), CancelledError);
    }
    // Any other error is rethrown unchanged with the error attributes.
    {
        Fixture f;
        f.engine->error = std::make_exception_ptr(TranscriptionEngineError::engineUnavailable(u"Provider down"_qs));
        try {
            f.run(f.context());
            FAIL() << "expected an engine error";
        } catch (const TranscriptionEngineError& e) {
            EXPECT_EQ(e.message(), u"Provider down");
            EXPECT_EQ(e.code(), TranscriptionEngineError::Code::engineUnavailable);
        }
        const auto span = f.span();
        EXPECT_EQ(span.end->status.kind(), TelemetryStatus::Kind::error);
        EXPECT_EQ(span.allAttributes().value(Key::errorType), TelemetryAttributeValue(u"TranscriptionEngineError"_qs));
        EXPECT_TRUE(span.allAttributes().contains(Key::errorCategory));
    }
}

TEST(TranscriptionPipelineRunner, CharacterCountUsesGraphemeClusters)
{
    EXPECT_EQ(graphemeCount(u""_qs), 0);
    EXPECT_EQ(graphemeCount(u"abc"_qs), 3);
    EXPECT_EQ(graphemeCount(u"e\u0301"_qs), 1);
    EXPECT_EQ(graphemeCount(u"👍🏽"_qs), 1);
    EXPECT_EQ(graphemeCount(u"🇩🇰!"_qs), 2);
    EXPECT_EQ(graphemeCount(u"\r\n"_qs), 1);
}
