#pragma once

#include "core/runtime/Logging.h"

namespace velka {

VELKA_DECLARE_LOG(lcRealtimeConnection)
VELKA_DECLARE_LOG(lcOpenAIRealtime)
VELKA_DECLARE_LOG(lcMistralRealtime)
VELKA_DECLARE_LOG(lcElevenLabsRealtime)
VELKA_DECLARE_LOG(lcAzureSpeechRealtime)

} // namespace velka
