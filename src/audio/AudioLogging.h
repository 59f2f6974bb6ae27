#pragma once

#include "core/runtime/Logging.h"

VELKA_DECLARE_LOG(lcAudio)
VELKA_DECLARE_LOG(lcAudioStreaming)
VELKA_DECLARE_LOG(lcAudioImport)
