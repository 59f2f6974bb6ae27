#include "input/InputLogging.h"

VELKA_DEFINE_LOG(lcHotkey, "Hotkey")
VELKA_DEFINE_LOG(lcHotkeyEventTap, "Hotkey.EventTap")
VELKA_DEFINE_LOG(lcTextInsertion, "TextInsertion")
