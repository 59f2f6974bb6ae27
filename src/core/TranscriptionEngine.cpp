#include "core/TranscriptionEngine.h"

namespace velka {

TranscriptionEngineError::TranscriptionEngineError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("TranscriptionEngineError")), m_code(code)
{
}

TranscriptionEngineError TranscriptionEngineError::engineUnavailable(QString message)
{
    return TranscriptionEngineError(Code::engineUnavailable, std::move(message));
}

TranscriptionEngineError TranscriptionEngineError::emptyResult()
{
    return TranscriptionEngineError(Code::emptyResult, QStringLiteral("No transcription text was returned."));
}

TranscriptionEngine::~TranscriptionEngine() = default;

} // namespace velka
