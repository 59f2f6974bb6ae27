#pragma once

// The one batch transcription step: build the engine options from the user's language, prompt
// and vocabulary, call the engine once, clean up its transcript. No retries, no limit checks, no
// saving: those belong to the callers and the engines.

#include "core/TranscriptionEngine.h"
#include "core/runtime/CancelToken.h"
#include "telemetry/TelemetryTypes.h"
#include "text/settings/TextProcessingSettings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velka {

// The text operations the pipeline needs, implemented by the transcript post-processor of the
// text layer. All are pure and cannot fail.
class TranscriptPostProcessing {
public:
    virtual ~TranscriptPostProcessing();

    // The trimmed words of the enabled entries, without empty words or repeats, in order, at most
    // `limit`.
    virtual QStringList vocabularyHints(const QList<VocabularyEntry>& vocabulary, int limit) const = 0;
    // The user's prompt combined with the hints; none when there is neither.
    virtual std::optional<QString> combinedPrompt(const std::optional<QString>& userPrompt,
                                                  const QStringList& hints) const = 0;
    // The cleaned transcript.
    virtual QString process(const QString& text, const TextProcessingSettings& settings,
                            const std::optional<QString>& languageCode) const = 0;
};

// The input of one run.
struct TranscriptionPipelineContext {
    QString audioPath;
    // Not read by the runner; travels with the context.
    QDateTime recordingCreatedAt;
    std::optional<double> audioDuration;
    std::shared_ptr<TranscriptionEngine> engine;
    QString modelId;
    // Raw value of the TranscriptionMode used ("openai", "local").
    QString transcriptionMode;
    // Raw value of the on-device engine when the mode is local.
    std::optional<QString> localEngine;
    // Absent: detect the language.
    std::optional<QString> languageCode;
    // The user's prompt for this mode.
    std::optional<QString> prompt;
    // Enabled and disabled entries alike.
    QList<VocabularyEntry> vocabulary;
    TextProcessingSettings processingSettings;
};

struct TranscriptionPipelineOutput {
    QString rawText;
    QString cleanedText;
    QString engineName;
    std::optional<QString> detectedLanguageCode;
    std::optional<double> transcriptionDuration;

    friend bool operator==(const TranscriptionPipelineOutput&, const TranscriptionPipelineOutput&) = default;
};

namespace TranscriptionPipelineRunner {

// At most this many vocabulary words go to the engine as hints.
inline constexpr int kMaxVocabularyHints = 100;

// One run under the span "velka.transcription.pipeline" of `telemetryContext` (a new trace
// without one). The engine gets `telemetryContext` itself, not the pipeline span. Engine errors
// pass through unchanged; a cancelled run throws CancelledError.
QCoro::Task<TranscriptionPipelineOutput> transcribe(TranscriptionPipelineContext context,
                                                    std::shared_ptr<const TranscriptPostProcessing> postProcessing,
                                                    std::optional<TelemetryContext> telemetryContext,
                                                    CancelToken cancel);

} // namespace TranscriptionPipelineRunner

} // namespace velka
