#pragma once

#include "core/runtime/Logging.h"

VELKA_DECLARE_LOG(lcHotkey)
VELKA_DECLARE_LOG(lcHotkeyEventTap)
VELKA_DECLARE_LOG(lcTextInsertion)
