#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velka {

// Wire format of one AI text transform over the OpenAI Responses API ("/v1/responses"): the
// request body with its fixed system prompt and strict output schema, the reply, the structured
// output the model writes as text, and the error body. Encoded members keep their declared order.

// The fixed system prompt ("instructions" member).
QString openAITextTransformSystemPrompt();

// Output format of the request: a strict JSON schema named "velka_text_transform".
struct OpenAIResponsesText {
    // The compact JSON text of the "text" member, built once and shared.
    static const QByteArray& structuredTransformOutputJson();
};

struct OpenAIResponsesRequest {
    QString model;
    QString instructions;
    QString input;
    double temperature = 0.2;
    bool store = false;

    // The request body: "model", "instructions", "input", "temperature", "store", "text" in
    // that order, compact JSON.
    QByteArray encode() const;
};

// A reply body. Every member is optional; a member of the wrong JSON type makes the reply
// unreadable.
struct OpenAIResponsesResponse {
    struct Content {
        std::optional<QString> type;
        std::optional<QString> text;
    };
    struct OutputItem {
        std::optional<QString> type;
        std::optional<QList<Content>> content;
    };
    struct IncompleteDetails {
        std::optional<QString> reason;
    };
    struct ResponseError {
        std::optional<QString> message;
    };

    std::optional<QList<OutputItem>> output;
    std::optional<IncompleteDetails> incompleteDetails;
    std::optional<QString> status;
    std::optional<ResponseError> error;

    // The text of the first content part of type "output_text" with a non-empty text, searching
    // every output item in order.
    std::optional<QString> firstOutputText() const;

    static std::optional<OpenAIResponsesResponse> decode(const QByteArray& body);
};

// What the model writes as its output text.
struct OpenAIStructuredTransformOutput {
    QString transformedText;
    std::optional<QString> inferredIntent;
    std::optional<QString> detectedLanguage;
    std::optional<QString> targetLanguage;
    std::optional<QString> tone;
    QStringList warnings;

    // Reads the JSON object; nothing when it is not JSON, has text around the object, lacks
    // "transformed_text", "metadata" or "warnings", or holds a member of the wrong type.
    static std::optional<OpenAIStructuredTransformOutput> decode(const QByteArray& json);
};

// The error body of a failed call: {"error": {"message": ...}}.
struct OpenAIErrorResponse {
    std::optional<QString> message;

    // Nothing when the body is not JSON or has no "error" object.
    static std::optional<OpenAIErrorResponse> decode(const QByteArray& body);
};

} // namespace velka
