#include "realtime/RealtimeLogging.h"

namespace velka {

VELKA_DEFINE_LOG(lcRealtimeConnection, "RealtimeConnection")
VELKA_DEFINE_LOG(lcOpenAIRealtime, "OpenAIRealtime")
VELKA_DEFINE_LOG(lcMistralRealtime, "MistralRealtime")
VELKA_DEFINE_LOG(lcElevenLabsRealtime, "ElevenLabsRealtime")
VELKA_DEFINE_LOG(lcAzureSpeechRealtime, "AzureSpeechRealtime")

} // namespace velka
