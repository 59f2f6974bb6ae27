#include "audio/AudioPipelineError.h"

namespace velka {

AudioPipelineError::AudioPipelineError(Kind kind, QString payload, QString description)
    : Error(std::move(description), QStringLiteral("AudioPipelineError")), m_kind(kind), m_payload(std::move(payload))
{
}

AudioPipelineError AudioPipelineError::engineUnavailable(QString message)
{
    return {Kind::engineUnavailable, message, message};
}

AudioPipelineError AudioPipelineError::conversionFailed(QString message)
{
    return {Kind::conversionFailed, message, QStringLiteral("Audio conversion failed: ") + message};
}

AudioPipelineError AudioPipelineError::fileWriteFailed(QString message)
{
    return {Kind::fileWriteFailed, message, QStringLiteral("Failed to write audio file: ") + message};
}

AudioPipelineError AudioPipelineError::converterInitializationFailed()
{
    return {Kind::converterInitializationFailed, {}, QStringLiteral("Failed to initialize audio format converter.")};
}

} // namespace velka
