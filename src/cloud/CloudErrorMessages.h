#pragma once

// The message of a provider's error reply. Each reader tries the JSON forms its provider uses,
// in order, and falls back to the body's own text; every text is trimmed and an empty one counts
// as absent. A body that is not UTF-8 or is markup (an HTML error page of a proxy) gives no
// text, and a long text is cut, so the user sees a sentence, not a page.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velka::CloudErrorMessages {

// "Request failed with status <code>."
QString requestFailed(int statusCode);

// The whole body as a message (the last fallback of every reader).
std::optional<QString> bodyText(const QByteArray& body);

// {"error": {"message": text}} (OpenAI, Groq), else the body text.
std::optional<QString> openAIStyle(const QByteArray& body);
// Only the {"error": {"message": text}} form, no fallback.
std::optional<QString> openAIStyleOnly(const QByteArray& body);
// {"message": text}; {"detail": [{"msg": text}, ...]} joined by line feeds; else the body text.
std::optional<QString> elevenLabs(const QByteArray& body);
// {"error": {"message": text}}; {"message": text}; else the body text.
std::optional<QString> azureSpeech(const QByteArray& body);
// {"detail": [{"msg": text}, ...]}; {"message": text, "code": integer}; the OpenAI form; else the
// body text.
std::optional<QString> mistral(const QByteArray& body);

inline constexpr int kMaxBodyTextChars = 1000;

} // namespace velka::CloudErrorMessages
