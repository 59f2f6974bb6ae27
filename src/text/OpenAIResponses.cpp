#include "text/OpenAIResponses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstdio>

namespace velka {

namespace {

// Minimal writer of compact JSON that keeps members in the order they are written.
class OrderedJson {
public:
    OrderedJson& beginObject()
    {
        separator();
        m_out.append('{');
        m_first = true;
        return *this;
    }
    OrderedJson& endObject()
    {
        m_out.append('}');
        m_first = false;
        return *this;
    }
    OrderedJson& beginArray()
    {
        separator();
        m_out.append('[');
        m_first = true;
        return *this;
    }
    OrderedJson& endArray()
    {
        m_out.append(']');
        m_first = false;
        return *this;
    }
    OrderedJson& key(const char* name)
    {
        separator();
        appendString(QString::fromUtf8(name));
        m_out.append(':');
        m_first = true; // the value follows without a comma
        return *this;
    }
    OrderedJson& string(const QString& value)
    {
        separator();
        appendString(value);
        m_first = false;
        return *this;
    }
    OrderedJson& boolean(bool value)
    {
        separator();
        m_out.append(value ? "true" : "false");
        m_first = false;
        return *this;
    }
    OrderedJson& number(double value)
    {
        separator();
        m_out.append(QByteArray::number(value, 'g', 15));
        m_first = false;
        return *this;
    }
    OrderedJson& raw(const QByteArray& json)
    {
        separator();
        m_out.append(json);
        m_first = false;
        return *this;
    }
    OrderedJson& strings(std::initializer_list<const char*> values)
    {
        beginArray();
        for (const char* v : values) {
            string(QString::fromUtf8(v));
        }
        return endArray();
    }
    QByteArray take() { return std::move(m_out); }

private:
    void separator()
    {
        if (!m_first) {
            m_out.append(',');
        }
        m_first = false;
    }
    void appendString(const QString& value)
    {
        m_out.append('"');
        const QByteArray utf8 = value.toUtf8();
        for (char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': m_out.append("\\\""); break;
            case '\\': m_out.append("\\\\"); break;
            case '\n': m_out.append("\\n"); break;
            case '\r': m_out.append("\\r"); break;
            case '\t': m_out.append("\\t"); break;
            case '\b': m_out.append("\\b"); break;
            case '\f': m_out.append("\\f"); break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    m_out.append(buf);
                } else {
                    m_out.append(static_cast<char>(c));
                }
            }
        }
        m_out.append('"');
    }

    QByteArray m_out;
    bool m_first = true;
};

void nullableStringProperty(OrderedJson& w, const char* name, const char* description)
{
    w.key(name).beginObject();
    w.key("type").strings({"string", "null"});
    w.key("description").string(QString::fromUtf8(description));
    w.endObject();
}

QByteArray buildStructuredTransformOutput()
{
    OrderedJson w;
    w.beginObject();
    w.key("format").beginObject();
    w.key("type").string(QStringLiteral("json_schema"));
    w.key("name").string(QStringLiteral("velka_text_transform"));
    w.key("strict").boolean(true);
    w.key("schema").beginObject();
    w.key("type").string(QStringLiteral("object"));
    w.key("additionalProperties").boolean(false);
    w.key("required").strings({"transformed_text", "inferred_intent", "metadata", "warnings"});
    w.key("properties").beginObject();

    w.key("transformed_text").beginObject();
    w.key("type").string(QStringLiteral("string"));
    w.key("description").string(QStringLiteral("Only the final transformed text to insert or save."));
    w.endObject();

    nullableStringProperty(w, "inferred_intent", "Concise inferred user intent, or null when unclear.");

    w.key("metadata").beginObject();
    w.key("type").string(QStringLiteral("object"));
    w.key("additionalProperties").boolean(false);
    w.key("required").strings({"detected_language", "target_language", "tone"});
    w.key("properties").beginObject();
    nullableStringProperty(w, "detected_language", "Detected input language, or null when unknown.");
    nullableStringProperty(w, "target_language", "Requested or inferred target language, or null when not applicable.");
    nullableStringProperty(w, "tone", "Detected or requested tone, or null when unclear.");
    w.endObject(); // properties
    w.endObject(); // metadata

    w.key("warnings").beginObject();
    w.key("type").string(QStringLiteral("array"));
    w.key("items").beginObject();
    w.key("type").string(QStringLiteral("string"));
    w.endObject();
    w.key("description").string(QStringLiteral("Non-fatal issues, ambiguities, or assumptions. Empty when none."));
    w.endObject(); // warnings

    w.endObject(); // properties
    w.endObject(); // schema
    w.endObject(); // format
    w.endObject();
    return w.take();
}

// Reading helpers with the decoder's rules: an absent or null member is "missing"; a member of
// another JSON type is a failure.
enum class Read { missing, ok, wrongType };

Read readString(const QJsonObject& o, const char* name, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return Read::missing;
    }
    if (!v.isString()) {
        return Read::wrongType;
    }
    out = v.toString();
    return Read::ok;
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

} // namespace

QString openAITextTransformSystemPrompt()
{
    return QStringLiteral(
        "You are a writing assistant for dictated text transforms.\n"
        "Return JSON that matches the provided schema.\n"
        "Put only the final transformed text in transformed_text.\n"
        "Use inferred_intent for a concise intent label when clear; otherwise use null.\n"
        "Fill metadata with detected_language, target_language, and tone when inferable; otherwise use null values.\n"
        "Use warnings for non-fatal issues such as ambiguity or necessary placeholders; otherwise use an empty array.\n"
        "Preserve facts and proper nouns; do not invent user-specific details.\n"
        "Do not add commentary, headings, markdown, or code fences outside the JSON response.");
}

const QByteArray& OpenAIResponsesText::structuredTransformOutputJson()
{
    static const QByteArray json = buildStructuredTransformOutput();
    return json;
}

QByteArray OpenAIResponsesRequest::encode() const
{
    OrderedJson w;
    w.beginObject();
    w.key("model").string(model);
    w.key("instructions").string(instructions);
    w.key("input").string(input);
    w.key("temperature").number(temperature);
    w.key("store").boolean(store);
    w.key("text").raw(OpenAIResponsesText::structuredTransformOutputJson());
    w.endObject();
    return w.take();
}

std::optional<QString> OpenAIResponsesResponse::firstOutputText() const
{
    if (!output) {
        return std::nullopt;
    }
    for (const OutputItem& item : *output) {
        if (!item.content) {
            continue;
        }
        for (const Content& part : *item.content) {
            if (part.type && *part.type == QLatin1String("output_text") && part.text && !part.text->isEmpty()) {
                return part.text;
            }
        }
    }
    return std::nullopt;
}

std::optional<OpenAIResponsesResponse> OpenAIResponsesResponse::decode(const QByteArray& body)
{
    const auto root = parseObject(body);
    if (!root) {
        return std::nullopt;
    }
    OpenAIResponsesResponse response;

    const QJsonValue output = root->value(QLatin1String("output"));
    if (!output.isUndefined() && !output.isNull()) {
        if (!output.isArray()) {
            return std::nullopt;
        }
        QList<OutputItem> items;
        for (const QJsonValue& itemValue : output.toArray()) {
            if (!itemValue.isObject()) {
                return std::nullopt;
            }
            const QJsonObject itemObject = itemValue.toObject();
            OutputItem item;
            if (readString(itemObject, "type", item.type) == Read::wrongType) {
                return std::nullopt;
            }
            const QJsonValue content = itemObject.value(QLatin1String("content"));
            if (!content.isUndefined() && !content.isNull()) {
                if (!content.isArray()) {
                    return std::nullopt;
                }
                QList<Content> parts;
                for (const QJsonValue& partValue : content.toArray()) {
                    if (!partValue.isObject()) {
                        return std::nullopt;
                    }
                    const QJsonObject partObject = partValue.toObject();
                    Content part;
                    if (readString(partObject, "type", part.type) == Read::wrongType
                        || readString(partObject, "text", part.text) == Read::wrongType) {
                        return std::nullopt;
                    }
                    parts.append(part);
                }
                item.content = parts;
            }
            items.append(item);
        }
        response.output = items;
    }

    const QJsonValue incomplete = root->value(QLatin1String("incomplete_details"));
    if (!incomplete.isUndefined() && !incomplete.isNull()) {
        if (!incomplete.isObject()) {
            return std::nullopt;
        }
        IncompleteDetails details;
        if (readString(incomplete.toObject(), "reason", details.reason) == Read::wrongType) {
            return std::nullopt;
        }
        response.incompleteDetails = details;
    }

    if (readString(*root, "status", response.status) == Read::wrongType) {
        return std::nullopt;
    }

    const QJsonValue error = root->value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isObject()) {
            return std::nullopt;
        }
        ResponseError responseError;
        if (readString(error.toObject(), "message", responseError.message) == Read::wrongType) {
            return std::nullopt;
        }
        response.error = responseError;
    }
    return response;
}

std::optional<OpenAIStructuredTransformOutput> OpenAIStructuredTransformOutput::decode(const QByteArray& json)
{
    const auto root = parseObject(json);
    if (!root) {
        return std::nullopt;
    }
    OpenAIStructuredTransformOutput result;

    std::optional<QString> transformed;
    if (readString(*root, "transformed_text", transformed) != Read::ok) {
        return std::nullopt;
    }
    result.transformedText = *transformed;

    if (readString(*root, "inferred_intent", result.inferredIntent) == Read::wrongType) {
        return std::nullopt;
    }

    const QJsonValue metadata = root->value(QLatin1String("metadata"));
    if (!metadata.isObject()) {
        return std::nullopt;
    }
    const QJsonObject meta = metadata.toObject();
    if (readString(meta, "detected_language", result.detectedLanguage) == Read::wrongType
        || readString(meta, "target_language", result.targetLanguage) == Read::wrongType
        || readString(meta, "tone", result.tone) == Read::wrongType) {
        return std::nullopt;
    }

    const QJsonValue warnings = root->value(QLatin1String("warnings"));
    if (!warnings.isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& w : warnings.toArray()) {
        if (!w.isString()) {
            return std::nullopt;
        }
        result.warnings.append(w.toString());
    }
    return result;
}

std::optional<OpenAIErrorResponse> OpenAIErrorResponse::decode(const QByteArray& body)
{
    const auto root = parseObject(body);
    if (!root) {
        return std::nullopt;
    }
    const QJsonValue error = root->value(QLatin1String("error"));
    if (!error.isObject()) {
        return std::nullopt;
    }
    OpenAIErrorResponse response;
    if (readString(error.toObject(), "message", response.message) == Read::wrongType) {
        return std::nullopt;
    }
    return response;
}

} // namespace velka
