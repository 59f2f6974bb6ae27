#pragma once

// Choices of the recording panel and the model switcher that the settings persist.

#include "core/runtime/RawEnum.h"

namespace velka {

// Where the recording panel sits on screen.
enum class RecordingOverlayAnchor { topCenter, bottomCenter };

template<>
struct EnumTraits<RecordingOverlayAnchor> {
    static constexpr EnumEntry<RecordingOverlayAnchor> entries[] = {
        {RecordingOverlayAnchor::topCenter, u"topCenter"},
        {RecordingOverlayAnchor::bottomCenter, u"bottomCenter"},
    };
};

// What a tap of the model-switcher shortcut does.
enum class ModelSwitcherTapBehavior { automatic, fixed };

template<>
struct EnumTraits<ModelSwitcherTapBehavior> {
    static constexpr EnumEntry<ModelSwitcherTapBehavior> entries[] = {
        {ModelSwitcherTapBehavior::automatic, u"automatic"},
        {ModelSwitcherTapBehavior::fixed, u"fixed"},
    };
};

// Which shortcut opens the model switcher: Control-Alt-M (`default_`) or the user's own.
enum class ModelSwitcherHotkeyBinding { default_, custom };

template<>
struct EnumTraits<ModelSwitcherHotkeyBinding> {
    static constexpr EnumEntry<ModelSwitcherHotkeyBinding> entries[] = {
        {ModelSwitcherHotkeyBinding::default_, u"default"},
        {ModelSwitcherHotkeyBinding::custom, u"custom"},
    };
};

} // namespace velka
