#include "cloud/AzureSpeechConfiguration.h"

#include <QUrl>

namespace velka {

AzureSpeechRealtimeTranscriptionError::AzureSpeechRealtimeTranscriptionError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("AzureSpeechRealtimeTranscriptionError")), m_code(code)
{
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::invalidEndpoint(const QString& text)
{
    return {Code::invalidEndpoint,
            QStringLiteral("Azure Speech endpoint is invalid: %1. Check it in Preferences \u2192 Models.").arg(text)};
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::missingRegion()
{
    return {Code::missingRegion, QStringLiteral("Add an Azure Speech region in Preferences \u2192 Models to enable "
                                                "Azure Speech Realtime dictation.")};
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::missingAPIKey()
{
    return {Code::missingAPIKey, QStringLiteral("Add an Azure Speech API key in Preferences \u2192 Models to enable "
                                                "Azure Speech Realtime dictation.")};
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::invalidURL()
{
    return {Code::invalidURL, QStringLiteral("Azure Speech Realtime URL is invalid.")};
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::serverError(const QString& text)
{
    return {Code::serverError, text};
}

AzureSpeechRealtimeTranscriptionError AzureSpeechRealtimeTranscriptionError::protocolError(const QString& text)
{
    return {Code::protocolError, text};
}

AzureSpeechConfiguration AzureSpeechConfiguration::makeSpeechConfiguration(
    const AzureSpeechRealtimeSDKConfiguration& configuration)
{
    const auto& resolution = configuration.endpointResolution;
    if (const auto* invalid = resolution.asInvalidEndpoint()) {
        throw AzureSpeechRealtimeTranscriptionError::invalidEndpoint(invalid->text);
    }
    const auto* resolved = resolution.asResolved();
    if (!resolved) {
        throw AzureSpeechRealtimeTranscriptionError::missingRegion();
    }
    AzureSpeechConfiguration out;
    out.subscriptionKey = configuration.apiKey;
    if (!resolved->usesCustomEndpoint) {
        // The region names the host the key is sent to: trimmed, and refused unless it is a plain
        // host label, as when the address is resolved.
        const QString region = configuration.region.value_or(QString()).trimmed();
        if (region.isEmpty()) {
            throw AzureSpeechRealtimeTranscriptionError::missingRegion();
        }
        if (!AzureSpeechSettings::isValidRegion(region)) {
            const auto refused = AzureSpeechSettings::resolveEndpoint(region, std::nullopt);
            const auto* invalid = refused.asInvalidEndpoint();
            throw AzureSpeechRealtimeTranscriptionError::invalidEndpoint(invalid ? invalid->text : region);
        }
        out.form = Form::subscriptionAndRegion;
        out.region = region;
        return out;
    }
    const QUrl url(resolved->baseURL, QUrl::StrictMode);
    QString path = url.path();
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty() && path.isEmpty()) {
        out.form = Form::host;
        out.address = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) +
                      (url.port() >= 0 ? QStringLiteral(":%1").arg(url.port()) : QString());
        return out;
    }
    out.form = Form::endpoint;
    out.address = resolved->baseURL;
    return out;
}

} // namespace velka
