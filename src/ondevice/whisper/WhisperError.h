#pragma once

#include "core/runtime/Logging.h"
#include "ondevice/inference/InferenceError.h"

namespace velka::whisper {

VELKA_DECLARE_LOG(lcWhisper)

// The Whisper code builds on the shared inference pieces (tensors, kernels, audio input).
using namespace velka::inference;

// A model folder or one of its files cannot be used (the message names the file), and an audio
// file that cannot be read: the errors of the shared pieces, so one catch covers both.
using WhisperModelError = inference::ModelFileError;
using WhisperAudioError = inference::AudioFileError;

} // namespace velka::whisper
