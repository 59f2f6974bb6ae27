#include "text/settings/AITextTransform.h"

namespace velka {

QString displayLabel(AITextTransform transform)
{
    switch (transform) {
    case AITextTransform::none:
        return QStringLiteral("Off");
    case AITextTransform::polish:
        return QStringLiteral("Polish");
    case AITextTransform::summarize:
        return QStringLiteral("Summary");
    case AITextTransform::translate:
        return QString::fromUtf16(u"Translate \u2192 English");
    case AITextTransform::professionalEmail:
        return QStringLiteral("Professional Email");
    case AITextTransform::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

QString displayLabel(AITextTransformModelOption model)
{
    switch (model) {
    case AITextTransformModelOption::gpt4oMini:
        return QStringLiteral("GPT-4o mini");
    case AITextTransformModelOption::gpt54Mini:
        return QStringLiteral("GPT-5.4 mini");
    case AITextTransformModelOption::gpt55:
        return QStringLiteral("GPT-5.5");
    }
    return {};
}

} // namespace velka
