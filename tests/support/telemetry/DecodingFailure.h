#pragma once

#include "telemetry/TelemetryTypes.h"

#include <QString>

#include <functional>

namespace velka::test {

// Runs `decode` and returns the message of the telemetry decoding error it throws, or
// "<no error>" when it throws none.
inline QString decodingFailure(const std::function<void()>& decode)
{
    try {
        decode();
    } catch (const TelemetryDecodingError& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace velka::test
