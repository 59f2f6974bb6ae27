#include "audio/AudioInputModeResolver.h"

namespace velka {

AudioInputMode resolveAudioInputMode(const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("VELKA_AUDIO_INPUT_MODE"))) {
        const QString value = environment.value(QStringLiteral("VELKA_AUDIO_INPUT_MODE")).toLower();
        if (value == u"test" || value == u"testtone" || value == u"tone" || value == u"synthetic") {
            return AudioInputMode::testTone;
        }
    }
    if (environment.contains(QStringLiteral("XCTestConfigurationFilePath"))) {
        return AudioInputMode::testTone;
    }
    return AudioInputMode::microphone;
}

} // namespace velka
