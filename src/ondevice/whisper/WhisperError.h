#pragma once

#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"

namespace velka::whisper {

VELKA_DECLARE_LOG(lcWhisper)

// A model folder or one of its files cannot be used: missing, unreadable, malformed or of an
// unsupported layout. The message names the file and what is wrong with it.
class WhisperModelError : public Error {
public:
    explicit WhisperModelError(QString message);
};

// An audio file cannot be read or converted for recognition.
class WhisperAudioError : public Error {
public:
    explicit WhisperAudioError(QString message);
};

} // namespace velka::whisper
