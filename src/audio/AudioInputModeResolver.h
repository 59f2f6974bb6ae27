#pragma once

#include "audio/AudioCaptureEngine.h"

#include <QProcessEnvironment>

namespace velka {

// The recorders' input: the test tone when VELKA_AUDIO_INPUT_MODE (lower-cased, not trimmed) is
// "test", "testtone", "tone" or "synthetic", or when the process runs under a test host
// (XCTestConfigurationFilePath is set); otherwise the microphone.
AudioInputMode resolveAudioInputMode(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Holds a weak reference, so callbacks reach their owner without keeping it alive.
template<typename T>
struct WeakBox {
    std::weak_ptr<T> value;
};

} // namespace velka
