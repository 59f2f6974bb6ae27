#pragma once

// What the four realtime sessions (OpenAI, Mistral, ElevenLabs, Azure Speech) have in common: the
// event they deliver, their error types, and the calling order the dictation flow follows.
//
// A session is a main-thread QObject used for exactly one dictation:
//   auto stream = co_await session.start(...);     // throws before anything is connected
//   ... one task: co_await session.appendAudio(chunk) per chunk, in recording order,
//       then co_await session.commit() once ...
//   ... another task: while (auto event = co_await stream.next()) { ... }
//   session.cancel();                               // any time, any number of times
// The stream ends normally after the final transcript, with the session's error when the live
// pass failed (the flow then falls back to a batch transcription of the recorded file), or
// normally after cancel(). audioWasDropped() tells the flow that some audio never reached the
// provider, so the live text is incomplete and the pass must count as failed.

#include "core/runtime/Error.h"
#include "realtime/RealtimeEventStream.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velka {

struct RealtimeTranscriptionEvent {
    enum class Kind { delta, completed, sessionReady };

    Kind kind = Kind::sessionReady;
    QString text; // delta and completed only

    static RealtimeTranscriptionEvent delta(QString text) { return {Kind::delta, std::move(text)}; }
    static RealtimeTranscriptionEvent completed(QString text) { return {Kind::completed, std::move(text)}; }
    static RealtimeTranscriptionEvent sessionReady() { return {Kind::sessionReady, {}}; }

    friend bool operator==(const RealtimeTranscriptionEvent&, const RealtimeTranscriptionEvent&) = default;
};

// In the websocket sessions both text events carry the whole transcript so far; in the Azure
// Speech session a delta is the hypothesis of the utterance in progress and each completed is
// one recognized utterance (the consumer joins them).
using OpenAIRealtimeTranscriptionEvent = RealtimeTranscriptionEvent;
using MistralRealtimeTranscriptionEvent = RealtimeTranscriptionEvent;
using ElevenLabsRealtimeTranscriptionEvent = RealtimeTranscriptionEvent;
using AzureSpeechRealtimeTranscriptionEvent = RealtimeTranscriptionEvent;

using RealtimeTranscriptionStream = RealtimeEventStream<RealtimeTranscriptionEvent>;

struct OpenAIRealtimeTranscriptionConfiguration {
    QString transcriptionModel;
    std::optional<QString> languageCode;
    std::optional<QString> prompt;
};

struct MistralRealtimeTranscriptionConfiguration {
    QString modelId;
    std::optional<QString> languageCode;
    QStringList vocabularyHints;
};

struct ElevenLabsRealtimeTranscriptionConfiguration {
    std::optional<QString> languageCode;
};

struct AzureSpeechRealtimeTranscriptionConfiguration {
    std::optional<QString> languageCode;
};

class OpenAIRealtimeTranscriptionError : public Error {
public:
    enum class Code { serverError, protocolError, missingAPIKey, invalidURL };

    static OpenAIRealtimeTranscriptionError serverError(const QString& text) { return {Code::serverError, text}; }
    static OpenAIRealtimeTranscriptionError protocolError(const QString& text) { return {Code::protocolError, text}; }
    static OpenAIRealtimeTranscriptionError missingAPIKey();
    static OpenAIRealtimeTranscriptionError invalidURL();

    Code code() const noexcept { return m_code; }

private:
    OpenAIRealtimeTranscriptionError(Code code, QString message);
    Code m_code;
};

class MistralRealtimeTranscriptionError : public Error {
public:
    enum class Code { requestFailed, serverError, protocolError, missingAPIKey, invalidURL };

    static MistralRealtimeTranscriptionError requestFailed(const QString& text) { return {Code::requestFailed, text}; }
    static MistralRealtimeTranscriptionError serverError(const QString& text) { return {Code::serverError, text}; }
    static MistralRealtimeTranscriptionError protocolError(const QString& text) { return {Code::protocolError, text}; }
    static MistralRealtimeTranscriptionError missingAPIKey();
    static MistralRealtimeTranscriptionError invalidURL();

    Code code() const noexcept { return m_code; }

private:
    MistralRealtimeTranscriptionError(Code code, QString message);
    Code m_code;
};

class ElevenLabsRealtimeTranscriptionError : public Error {
public:
    enum class Code { serverError, protocolError, missingAPIKey, invalidURL };

    static ElevenLabsRealtimeTranscriptionError serverError(const QString& text) { return {Code::serverError, text}; }
    static ElevenLabsRealtimeTranscriptionError protocolError(const QString& text) { return {Code::protocolError, text}; }
    static ElevenLabsRealtimeTranscriptionError missingAPIKey();
    static ElevenLabsRealtimeTranscriptionError invalidURL();

    Code code() const noexcept { return m_code; }

private:
    ElevenLabsRealtimeTranscriptionError(Code code, QString message);
    Code m_code;
};

} // namespace velka
