#include "realtime/RealtimeTranscriptionSession.h"

namespace velka {

OpenAIRealtimeTranscriptionError::OpenAIRealtimeTranscriptionError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("OpenAIRealtimeTranscriptionError")), m_code(code)
{
}

OpenAIRealtimeTranscriptionError OpenAIRealtimeTranscriptionError::missingAPIKey()
{
    return {Code::missingAPIKey,
            QStringLiteral("Add an OpenAI API key in Preferences → Models to enable OpenAI Realtime dictation.")};
}

OpenAIRealtimeTranscriptionError OpenAIRealtimeTranscriptionError::invalidURL()
{
    return {Code::invalidURL, QStringLiteral("OpenAI Realtime URL is invalid.")};
}

MistralRealtimeTranscriptionError::MistralRealtimeTranscriptionError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("MistralRealtimeTranscriptionError")), m_code(code)
{
}

MistralRealtimeTranscriptionError MistralRealtimeTranscriptionError::missingAPIKey()
{
    return {Code::missingAPIKey,
            QStringLiteral("Add a Mistral API key in Preferences → Models to enable Mistral Realtime dictation.")};
}

MistralRealtimeTranscriptionError MistralRealtimeTranscriptionError::invalidURL()
{
    return {Code::invalidURL, QStringLiteral("Mistral Realtime URL is invalid.")};
}

ElevenLabsRealtimeTranscriptionError::ElevenLabsRealtimeTranscriptionError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("ElevenLabsRealtimeTranscriptionError")), m_code(code)
{
}

ElevenLabsRealtimeTranscriptionError ElevenLabsRealtimeTranscriptionError::missingAPIKey()
{
    return {Code::missingAPIKey,
            QStringLiteral("Add an ElevenLabs API key in Preferences → Models to enable ElevenLabs Realtime dictation.")};
}

ElevenLabsRealtimeTranscriptionError ElevenLabsRealtimeTranscriptionError::invalidURL()
{
    return {Code::invalidURL, QStringLiteral("ElevenLabs Realtime URL is invalid.")};
}

} // namespace velka
