#pragma once

#include "core/runtime/Error.h"

namespace velka {

// A failure of the capture pipeline while it records; reported, never thrown from the tap.
class AudioPipelineError : public Error {
public:
    enum class Kind { engineUnavailable, conversionFailed, fileWriteFailed, converterInitializationFailed };

    static AudioPipelineError engineUnavailable(QString message);
    static AudioPipelineError conversionFailed(QString message);
    static AudioPipelineError fileWriteFailed(QString message);
    static AudioPipelineError converterInitializationFailed();

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }

    friend bool operator==(const AudioPipelineError& a, const AudioPipelineError& b)
    {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    AudioPipelineError(Kind kind, QString payload, QString description);
    Kind m_kind;
    QString m_payload;
};

} // namespace velka
