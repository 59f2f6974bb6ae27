#include "core/TranscriptionPipelineRunner.h"

#include "core/runtime/TextCount.h"
#include "telemetry/AppTelemetry.h"

#include <cmath>

namespace velka {

TranscriptPostProcessing::~TranscriptPostProcessing() = default;

namespace TranscriptionPipelineRunner {

namespace {

qint64 durationMilliseconds(const std::optional<double>& seconds)
{
    if (!seconds || !std::isfinite(*seconds)) {
        return 0;
    }
    // Halves away from zero.
    return static_cast<qint64>(std::llround(*seconds * 1000.0));
}

} // namespace

QCoro::Task<TranscriptionPipelineOutput> transcribe(TranscriptionPipelineContext context,
                                                    std::shared_ptr<const TranscriptPostProcessing> postProcessing,
                                                    std::optional<TelemetryContext> telemetryContext,
                                                    CancelToken cancel)
{
    namespace Key = TelemetryAttributeKey;
    const QString engineName = context.engine->engineName();

    TelemetryAttributes start{
        {Key::phase, TelemetryPhase::transcription},
        {Key::provider, engineName},
        {Key::modelID, context.modelId},
        {Key::transcriptionMode, context.transcriptionMode},
        {Key::languageRequested, context.languageCode.value_or(QStringLiteral("auto"))},
        {Key::vocabularyCount, static_cast<qint64>(context.vocabulary.size())},
    };
    if (context.localEngine) {
        start.insert(Key::localEngine, *context.localEngine);
    }
    const TelemetrySpan span =
        AppTelemetry::startSpan(TelemetrySpanName::transcriptionPipeline, telemetryContext, start);

    const QStringList hints = postProcessing->vocabularyHints(context.vocabulary, kMaxVocabularyHints);
    TranscriptionOptions options;
    options.languageCode = context.languageCode;
    options.prompt = postProcessing->combinedPrompt(context.prompt, hints);
    options.vocabularyHints = hints;
    options.modelId = context.modelId;

    TranscriptionOutput out;
    try {
        out = co_await context.engine->transcribe(context.audioPath, options, cancel, telemetryContext);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        span.endWithError(error);
        if (isCancellation(error)) {
            throw CancelledError();
        }
        throw;
    }

    const QString cleaned = postProcessing->process(out.text, context.processingSettings, out.languageCode);
    span.end(TelemetryStatus::ok(),
             {
                 {Key::languageDetected, out.languageCode.value_or(QStringLiteral("unknown"))},
                 {Key::transcriptionDurationMs, durationMilliseconds(out.transcriptionDuration)},
                 {Key::textRawChars, graphemeCount(out.text)},
                 {Key::textCleanedChars, graphemeCount(cleaned)},
             });

    co_return TranscriptionPipelineOutput{out.text, cleaned, out.engineName, out.languageCode,
                                          out.transcriptionDuration};
}

} // namespace TranscriptionPipelineRunner

} // namespace velka
