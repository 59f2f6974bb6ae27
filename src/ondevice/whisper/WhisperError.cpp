#include "ondevice/whisper/WhisperError.h"

namespace velka::whisper {

VELKA_DEFINE_LOG(lcWhisper, "Whisper")

} // namespace velka::whisper
