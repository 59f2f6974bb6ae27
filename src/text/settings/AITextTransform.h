#pragma once

// Which AI rewrite is applied to finished dictation text, and which language model runs it.

#include "core/runtime/RawEnum.h"

#include <QString>

namespace velka {

enum class AITextTransform { none, polish, summarize, translate, professionalEmail, custom };

template<>
struct EnumTraits<AITextTransform> {
    using E = AITextTransform;
    static constexpr EnumEntry<E> entries[] = {
        {E::none, u"none"},
        {E::polish, u"polish"},
        {E::summarize, u"summarize"},
        {E::translate, u"translate"},
        {E::professionalEmail, u"professional_email"},
        {E::custom, u"custom"},
    };
};

// The label of the Text settings picker and the transform menus ("Off", "Polish", ...).
QString displayLabel(AITextTransform transform);

// The raw value is the model identifier sent to the provider.
enum class AITextTransformModelOption { gpt4oMini, gpt54Mini, gpt55 };

template<>
struct EnumTraits<AITextTransformModelOption> {
    using E = AITextTransformModelOption;
    static constexpr EnumEntry<E> entries[] = {
        {E::gpt4oMini, u"gpt-4o-mini"},
        {E::gpt54Mini, u"gpt-5.4-mini"},
        {E::gpt55, u"gpt-5.5"},
    };
};

QString displayLabel(AITextTransformModelOption model);

} // namespace velka
