#include "audio/AudioLogging.h"

VELKA_DEFINE_LOG(lcAudio, "Audio")
VELKA_DEFINE_LOG(lcAudioStreaming, "AudioStreaming")
VELKA_DEFINE_LOG(lcAudioImport, "AudioImport")
