#include "ondevice/whisper/WhisperError.h"

namespace velka::whisper {

VELKA_DEFINE_LOG(lcWhisper, "Whisper")

WhisperModelError::WhisperModelError(QString message)
    : Error(std::move(message), QStringLiteral("WhisperModelError"))
{
}

WhisperAudioError::WhisperAudioError(QString message)
    : Error(std::move(message), QStringLiteral("WhisperAudioError"))
{
}

} // namespace velka::whisper
