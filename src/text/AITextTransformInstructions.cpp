#include "text/AITextTransformInstructions.h"

namespace velka {

QString transformInstructionText(AITextTransform transform)
{
    switch (transform) {
    case AITextTransform::polish:
        return QStringLiteral(
            "Rewrite the text to be clear, well-punctuated, and grammatically correct. Keep the same meaning and language.\n\n");
    case AITextTransform::summarize:
        return QStringLiteral("Summarize the text into concise bullet points. Keep the same language.\n\n");
    case AITextTransform::translate:
        return QStringLiteral("Translate the text into English. Preserve the meaning and formatting.\n\n");
    case AITextTransform::professionalEmail:
        return QStringLiteral(
            "Rewrite the text as a professional email. If names or details are missing, use concise neutral "
            "placeholders only when needed and include a warning. Keep it concise.\n\n");
    case AITextTransform::none:
    case AITextTransform::custom:
        break;
    }
    return QString();
}

QString transformInstruction(AITextTransform transform, const QString& input, const QString& customInstruction)
{
    const QString block = QStringLiteral("Text:\n---\n") + input + QStringLiteral("\n---");
    switch (transform) {
    case AITextTransform::none:
        return block;
    case AITextTransform::custom:
        return QStringLiteral("Follow this instruction: \"") + customInstruction.trimmed() + QStringLiteral("\".\n\n")
            + block;
    case AITextTransform::polish:
    case AITextTransform::summarize:
    case AITextTransform::translate:
    case AITextTransform::professionalEmail:
        break;
    }
    return transformInstructionText(transform) + block;
}

} // namespace velka
