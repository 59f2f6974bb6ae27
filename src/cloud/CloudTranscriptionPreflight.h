#pragma once

// The offline check that a cloud mode can run at all before a job that is not a live dictation:
// the provider's key is present when it needs one, and Azure Speech has a usable region or
// custom endpoint. The error's message says what is missing and where to fix it.

#include "core/TranscriptionMode.h"
#include "core/runtime/Error.h"

#include <QString>

#include <functional>

namespace velka {

class CloudTranscriptionPreflightError : public Error {
public:
    enum class Code { missingAPIKey, invalidAzureEndpoint, missingAzureRegion };

    // "<mode name> API key is not set. Add it in Preferences → Models."
    static CloudTranscriptionPreflightError missingAPIKey(TranscriptionMode mode);
    // "Azure Speech endpoint is invalid: <text>. Check it in Preferences → Models."
    static CloudTranscriptionPreflightError invalidAzureEndpoint(QString text);
    // "Azure Speech region is not set. Add it in Preferences → Models."
    static CloudTranscriptionPreflightError missingAzureRegion();

    Code code() const noexcept { return m_code; }
    TranscriptionMode mode() const noexcept { return m_mode; }
    const QString& endpointText() const noexcept { return m_text; }

    // Same case and equal payload.
    friend bool operator==(const CloudTranscriptionPreflightError& a, const CloudTranscriptionPreflightError& b)
    {
        return a.m_code == b.m_code && a.m_mode == b.m_mode && a.m_text == b.m_text;
    }

private:
    CloudTranscriptionPreflightError(Code code, TranscriptionMode mode, QString text, QString message);
    Code m_code;
    TranscriptionMode m_mode;
    QString m_text;
};

class CloudTranscriptionPreflight {
public:
    CloudTranscriptionPreflight() = delete;

    // Throws CloudTranscriptionPreflightError. `hasAPIKey` is asked at most once, and only for a
    // mode whose provider needs a key; the key test comes before the Azure address test.
    static void validate(TranscriptionMode mode, const std::function<bool(TranscriptionMode)>& hasAPIKey,
                         const QString& azureRegion, const QString& azureEndpoint);
};

} // namespace velka
