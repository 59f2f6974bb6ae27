#include "core/TextTransform.h"

namespace velka {

namespace {

const QString kDetected = QStringLiteral("detected_language");
const QString kTarget = QStringLiteral("target_language");
const QString kTone = QStringLiteral("tone");

bool readOptionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = value.toString();
    return true;
}

std::optional<QString> firstNonBlank(std::initializer_list<const std::optional<QString>*> candidates)
{
    for (const auto* candidate : candidates) {
        if (*candidate) {
            const QString trimmed = (*candidate)->trimmed();
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return std::nullopt;
}

} // namespace

QJsonObject TextTransformMetadata::toJson() const
{
    QJsonObject object;
    if (detectedLanguage) {
        object.insert(kDetected, *detectedLanguage);
    }
    if (targetLanguage) {
        object.insert(kTarget, *targetLanguage);
    }
    if (tone) {
        object.insert(kTone, *tone);
    }
    return object;
}

std::optional<TextTransformMetadata> TextTransformMetadata::fromJson(const QJsonObject& object)
{
    TextTransformMetadata metadata;
    if (!readOptionalString(object, kDetected, metadata.detectedLanguage)
        || !readOptionalString(object, kTarget, metadata.targetLanguage)
        || !readOptionalString(object, kTone, metadata.tone)) {
        return std::nullopt;
    }
    return metadata;
}

TextTransformProvider::~TextTransformProvider() = default;

PostFinishTextTransformError::PostFinishTextTransformError(Code code)
    : Error(description(code), QStringLiteral("PostFinishTextTransformError")), m_code(code)
{
}

QString PostFinishTextTransformError::description(Code code)
{
    switch (code) {
    case Code::emptyInput:
        return QStringLiteral("No transcript text is available to transform.");
    case Code::localOnlyMode:
        return QStringLiteral("AI transforms are unavailable in local-only mode.");
    case Code::transformNone:
        return QStringLiteral("Choose an AI transform first.");
    case Code::customInstructionMissing:
        return QStringLiteral("Add a custom transform instruction in Text settings.");
    case Code::missingAPIKey:
        return QStringLiteral("Add an OpenAI API key in Models settings to enable AI transforms.");
    case Code::emptyResult:
        return QStringLiteral("AI transform returned an empty result.");
    }
    return {};
}

namespace PostFinishTextTransform {

std::array<AITextTransform, 4> menuTransforms()
{
    return {AITextTransform::polish, AITextTransform::summarize, AITextTransform::translate,
            AITextTransform::professionalEmail};
}

std::optional<QString> preferredLatestSourceText(const std::optional<QString>& lastTranscriptText,
                                                 const std::optional<QString>& recordingText)
{
    return firstNonBlank({&lastTranscriptText, &recordingText});
}

std::optional<QString> preferredRecordingSourceText(const std::optional<QString>& finalText,
                                                    const std::optional<QString>& cleanedText)
{
    return firstNonBlank({&cleanedText, &finalText});
}

} // namespace PostFinishTextTransform

} // namespace velka
