#pragma once

// The vocabulary every transcription path shares: what an engine is asked, what it answers, how
// it fails, and which engine and model a dictation uses.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Error.h"
#include "telemetry/TelemetryTypes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velka {

// Where an engine does its work. Never persisted.
enum class TranscriptionEngineKind { local, cloud };

// What an engine is asked for one transcription.
struct TranscriptionOptions {
    // Language the user asked for ("en", "da" or a user-entered code); absent: detect it.
    std::optional<QString> languageCode;
    // Prompt already combined with the vocabulary hints; absent when there is nothing to say.
    std::optional<QString> prompt;
    // Custom vocabulary words (trimmed, unique, at most 100). Absent differs from empty.
    std::optional<QStringList> vocabularyHints;
    // Concrete model identifier; empty when no model was resolved.
    QString modelId;

    friend bool operator==(const TranscriptionOptions&, const TranscriptionOptions&) = default;
};

// What an engine answers.
struct TranscriptionOutput {
    // The raw transcript, before any post-processing.
    QString text;
    // What produced the text; an engine may append its model label.
    QString engineName;
    // Language detected or reported by the engine; absent when it does not say.
    std::optional<QString> languageCode;
    // Seconds the engine spent, from the start of its work to the decoded result.
    std::optional<double> transcriptionDuration;

    friend bool operator==(const TranscriptionOutput&, const TranscriptionOutput&) = default;
};

// How an engine fails on its own account (engines also throw their own provider errors).
class TranscriptionEngineError : public Error {
public:
    enum class Code { engineUnavailable, emptyResult };

    // The message is shown to the user unchanged.
    static TranscriptionEngineError engineUnavailable(QString message);
    // "No transcription text was returned."
    static TranscriptionEngineError emptyResult();

    Code code() const noexcept { return m_code; }

private:
    TranscriptionEngineError(Code code, QString message);
    Code m_code;
};

// Turns a finished audio file into text. Implementations are main-thread objects that keep
// their own state; the audio file is read, never changed or removed.
class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine();

    // Fixed at creation.
    virtual TranscriptionEngineKind kind() const = 0;
    // The engine's own name ("WhisperKit", "OpenAI", ...).
    virtual QString engineName() const = 0;

    // Transcribes `audioPath` with `options.modelId`. Passes language, prompt and hints on where
    // the model or provider supports them. A transcript without text throws emptyResult();
    // cancellation throws CancelledError. `trace` is the context spans of the engine belong to.
    virtual QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options,
                                                        CancelToken cancel,
                                                        std::optional<TelemetryContext> trace) = 0;
};

// The engine and model chosen for one dictation. Copies share the engine.
struct TranscriptionConfig {
    std::shared_ptr<TranscriptionEngine> engine;
    // "WhisperKit", "Parakeet" or the cloud provider's display name.
    QString engineDisplayName;
    // Goes into TranscriptionOptions::modelId; empty when the mode has no registered provider.
    QString modelId;
    // Empty exactly when modelId is.
    QString modelDisplayName;
};

} // namespace velka
