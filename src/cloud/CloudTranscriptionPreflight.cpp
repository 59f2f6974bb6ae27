#include "cloud/CloudTranscriptionPreflight.h"

#include "cloud/AzureSpeechSettings.h"
#include "cloud/CloudProviderRegistry.h"

namespace velka {

CloudTranscriptionPreflightError::CloudTranscriptionPreflightError(Code code, TranscriptionMode mode, QString text,
                                                                   QString message)
    : Error(std::move(message), QStringLiteral("CloudTranscriptionPreflightError")), m_code(code), m_mode(mode),
      m_text(std::move(text))
{
}

CloudTranscriptionPreflightError CloudTranscriptionPreflightError::missingAPIKey(TranscriptionMode mode)
{
    return CloudTranscriptionPreflightError(
        Code::missingAPIKey, mode, {},
        displayName(mode) + QStringLiteral(" API key is not set. Add it in Preferences \u2192 Models."));
}

CloudTranscriptionPreflightError CloudTranscriptionPreflightError::invalidAzureEndpoint(QString text)
{
    QString message = QStringLiteral("Azure Speech endpoint is invalid: ") + text +
                      QStringLiteral(". Check it in Preferences \u2192 Models.");
    return CloudTranscriptionPreflightError(Code::invalidAzureEndpoint, TranscriptionMode::azureSpeech,
                                            std::move(text), std::move(message));
}

CloudTranscriptionPreflightError CloudTranscriptionPreflightError::missingAzureRegion()
{
    return CloudTranscriptionPreflightError(
        Code::missingAzureRegion, TranscriptionMode::azureSpeech, {},
        QStringLiteral("Azure Speech region is not set. Add it in Preferences \u2192 Models."));
}

void CloudTranscriptionPreflight::validate(TranscriptionMode mode,
                                           const std::function<bool(TranscriptionMode)>& hasAPIKey,
                                           const QString& azureRegion, const QString& azureEndpoint)
{
    if (mode == TranscriptionMode::local) {
        return;
    }
    if (CloudProviderRegistry::descriptor(mode) && CloudProviderRegistry::requiresAPIKey(mode) && !hasAPIKey(mode)) {
        throw CloudTranscriptionPreflightError::missingAPIKey(mode);
    }
    if (mode != TranscriptionMode::azureSpeech) {
        return;
    }
    const auto resolution = AzureSpeechSettings::resolveEndpoint(azureRegion, azureEndpoint);
    if (const auto* invalid = resolution.asInvalidEndpoint()) {
        throw CloudTranscriptionPreflightError::invalidAzureEndpoint(invalid->text);
    }
    if (resolution.isMissingRegion()) {
        throw CloudTranscriptionPreflightError::missingAzureRegion();
    }
}

} // namespace velka
