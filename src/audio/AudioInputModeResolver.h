#pragma once

#include "audio/AudioCaptureEngine.h"

#include <QProcessEnvironment>

namespace velka {

// The recorders' input: the test tone when VELKA_AUDIO_INPUT_MODE (lower-cased, not trimmed) is
// "test", "testtone", "tone" or "synthetic", or when the process runs under a test host
// (XCTestConfigurationFilePath is set); otherwise the microphone.
AudioInputMode resolveAudioInputMode(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace velka
