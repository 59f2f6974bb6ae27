#pragma once

// The recognizer configuration of a realtime Azure Speech session, made from the resolved
// endpoint and the key. Our realtime client reads this value instead of an SDK object; it offers
// the same three forms: a host (scheme, host and port of a custom endpoint without a path), a
// full endpoint address (a custom endpoint with a path, or one that does not parse), or a
// subscription key with a region.

#include "cloud/AzureSpeechSettings.h"
#include "core/runtime/Error.h"

#include <QString>

#include <optional>

namespace velka {

// The errors of a realtime Azure Speech session. They live here, beside the configuration that
// raises two of them, so the realtime layer above can use them without a copy.
class AzureSpeechRealtimeTranscriptionError : public Error {
public:
    enum class Code { invalidEndpoint, missingRegion, missingAPIKey, invalidURL, serverError, protocolError };

    // "Azure Speech endpoint is invalid: <text>. Check it in Preferences → Models."
    static AzureSpeechRealtimeTranscriptionError invalidEndpoint(const QString& text);
    static AzureSpeechRealtimeTranscriptionError missingRegion();
    static AzureSpeechRealtimeTranscriptionError missingAPIKey();
    static AzureSpeechRealtimeTranscriptionError invalidURL();
    static AzureSpeechRealtimeTranscriptionError serverError(const QString& text);
    static AzureSpeechRealtimeTranscriptionError protocolError(const QString& text);

    Code code() const noexcept { return m_code; }

private:
    AzureSpeechRealtimeTranscriptionError(Code code, QString message);
    Code m_code;
};

// What the realtime session fills before it asks for a configuration.
struct AzureSpeechRealtimeSDKConfiguration {
    QString apiKey;
    std::optional<QString> region; // used only for the region form
    AzureSpeechEndpointResolution endpointResolution;
    std::optional<QString> languageCode; // applied by the session as the recognition language
};

struct AzureSpeechConfiguration {
    enum class Form { host, endpoint, subscriptionAndRegion };

    Form form = Form::subscriptionAndRegion;
    QString subscriptionKey;
    // Form::host: "scheme://host[:port]"; Form::endpoint: the base address unchanged.
    QString address;
    // Form::subscriptionAndRegion only: trimmed, letters, digits and hyphens.
    QString region;

    friend bool operator==(const AzureSpeechConfiguration&, const AzureSpeechConfiguration&) = default;

    // Throws AzureSpeechRealtimeTranscriptionError (invalidEndpoint, missingRegion).
    static AzureSpeechConfiguration makeSpeechConfiguration(const AzureSpeechRealtimeSDKConfiguration& configuration);
};

} // namespace velka
