#include "core/PreferenceEnums.h"

#include "input/model/HotkeyModel.h"

namespace velka {

std::optional<QString> slotLabel(LanguageHotkeyScheme scheme, int slot)
{
    if (slot < 1 || slot > 3) {
        return std::nullopt;
    }
    using M = HotkeyModifierFlags;
    switch (scheme) {
    case LanguageHotkeyScheme::off:
        return std::nullopt;
    case LanguageHotkeyScheme::optionCommand123:
        return M{M::option, M::command}.names() + QLatin1Char(' ') + QString::number(slot);
    case LanguageHotkeyScheme::controlOptionCommand123:
        return M{M::control, M::option, M::command}.names() + QLatin1Char(' ') + QString::number(slot);
    }
    return std::nullopt;
}

} // namespace velka
