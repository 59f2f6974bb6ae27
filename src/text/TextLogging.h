#pragma once

#include "core/runtime/Logging.h"

namespace velka {
VELKA_DECLARE_LOG(lcText)
}
