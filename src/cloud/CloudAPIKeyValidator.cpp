#include "cloud/CloudAPIKeyValidator.h"

#include "cloud/AzureSpeechSettings.h"
#include "cloud/CloudErrorMessages.h"
#include "cloud/CloudTranscriptionPreflight.h"

namespace velka {

namespace {

using Code = CloudAPIKeyValidationError::Code;

QString messageFor(const std::optional<QString>& decoded, int status)
{
    if (decoded) {
        if (auto t = decoded->trimmed(); !t.isEmpty()) {
            return t;
        }
    }
    return CloudErrorMessages::requestFailed(status);
}

CloudHttpRequest keyCheckRequest(const QUrl& url, const QByteArray& header, const QByteArray& value)
{
    CloudHttpRequest request(url, "GET");
    request.timeout = CloudAPIKeyValidator::kTimeout;
    request.setHeader("Accept", "application/json");
    request.setHeader(header, value);
    return request;
}

} // namespace

CloudAPIKeyValidationError::CloudAPIKeyValidationError(Code code, QString message)
    : Error(std::move(message), QStringLiteral("CloudAPIKeyValidationError")), m_code(code)
{
}

CloudAPIKeyValidator::CloudAPIKeyValidator(CloudSession& session, KeychainStore& keychain,
                                           CloudProviderEndpoints endpoints)
    : m_session(session), m_keychain(keychain), m_endpoints(std::move(endpoints))
{
}

QByteArray CloudAPIKeyValidator::preparedKey(TranscriptionMode mode, const QString& account,
                                             const QString& azureRegion, const QString& azureEndpoint)
{
    const QString key = m_keychain.readPassword(KeychainStore::appService(), account).value_or(QString()).trimmed();
    try {
        CloudTranscriptionPreflight::validate(
            mode, [&](TranscriptionMode) { return !key.isEmpty(); }, azureRegion, azureEndpoint);
    } catch (const CloudTranscriptionPreflightError& e) {
        switch (e.code()) {
        case CloudTranscriptionPreflightError::Code::missingAPIKey:
            throw CloudAPIKeyValidationError(Code::missingKey, e.message());
        case CloudTranscriptionPreflightError::Code::invalidAzureEndpoint:
            throw CloudAPIKeyValidationError(Code::requestFailed, e.message());
        case CloudTranscriptionPreflightError::Code::missingAzureRegion:
            throw CloudAPIKeyValidationError(Code::missingRegion, e.message());
        }
        throw;
    }
    const auto safe = headerSafeKey(key);
    if (!safe) {
        // A line break inside a key would split the header; refuse it before anything is sent.
        throw CloudAPIKeyValidationError(
            Code::invalidKey,
            displayName(mode) +
                QStringLiteral(" API key contains a line break or control character. Paste it again in Preferences \u2192 Models."));
    }
    return *safe;
}

QCoro::Task<void> CloudAPIKeyValidator::validateProvider(Provider p, CancelToken cancel)
{
    const QByteArray key = preparedKey(p.mode, p.account, {}, {});
    if (!p.url.isValid()) {
        throw CloudTransportError(CloudTransportErrorCode::badURL);
    }
    const QByteArray value = p.bearer ? "Bearer " + key : key;
    // Arguments of an awaited coroutine are named locals: GCC 12 mishandles temporaries there.
    CloudHttpRequest request = keyCheckRequest(p.url, p.keyHeader, value);
    CloudRequestPolicy policy = CloudRequestPolicy::validation();
    const CloudResponse response = co_await CloudRequest::perform(std::move(request), m_session, std::move(policy), cancel);
    if (response.isSuccess()) {
        co_return;
    }
    const QString message = messageFor(p.decoder(response.body), response.statusCode);
    if (response.statusCode == 401) {
        throw CloudAPIKeyValidationError(Code::invalidKey, message);
    }
    if (response.statusCode == 404) {
        throw CloudAPIKeyValidationError(Code::invalidModel, message);
    }
    throw CloudAPIKeyValidationError(Code::requestFailed, message);
}

QCoro::Task<void> CloudAPIKeyValidator::validateOpenAI(QString modelId, CancelToken cancel)
{
    Provider provider{TranscriptionMode::openAI, QStringLiteral("openai.apiKey"), cloudURL(m_endpoints.openAI, QStringLiteral("/v1/models/"), modelId), "Authorization", true,
                      &CloudErrorMessages::openAIStyle};
    co_await validateProvider(std::move(provider), cancel);
}

QCoro::Task<void> CloudAPIKeyValidator::validateGroq(QString modelId, CancelToken cancel)
{
    Provider provider{TranscriptionMode::groq, QStringLiteral("groq.apiKey"), cloudURL(m_endpoints.groq, QStringLiteral("/openai/v1/models/"), modelId), "Authorization", true,
                      &CloudErrorMessages::openAIStyle};
    co_await validateProvider(std::move(provider), cancel);
}

QCoro::Task<void> CloudAPIKeyValidator::validateMistral(QString modelId, CancelToken cancel)
{
    Provider provider{TranscriptionMode::mistral, QStringLiteral("mistral.apiKey"), cloudURL(m_endpoints.mistral, QStringLiteral("/v1/models/"), modelId), "Authorization", true,
                      &CloudErrorMessages::mistral};
    co_await validateProvider(std::move(provider), cancel);
}

QCoro::Task<void> CloudAPIKeyValidator::validateElevenLabs(CancelToken cancel)
{
    Provider provider{TranscriptionMode::elevenLabs, QStringLiteral("elevenlabs.apiKey"), cloudURL(m_endpoints.elevenLabs, QStringLiteral("/v1/user")), "xi-api-key", false,
                      &CloudErrorMessages::elevenLabs};
    co_await validateProvider(std::move(provider), cancel);
}

QUrl CloudAPIKeyValidator::azureSpeechLocalesURL(const QString& baseURL)
{
    const QUrl url(baseURL.trimmed() + QStringLiteral("/speechtotext/models/locales?api-version=2025-10-15"),
                   QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return {};
    }
    return url;
}

bool CloudAPIKeyValidator::isAzureRegionResolutionError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudTransportError& e) {
        return e.code() == CloudTransportErrorCode::cannotFindHost ||
               e.code() == CloudTransportErrorCode::dnsLookupFailed;
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> CloudAPIKeyValidator::validateAzureSpeech(QString region, std::optional<QString> customEndpoint,
                                                           CancelToken cancel)
{
    const QString endpoint = customEndpoint.value_or(QString());
    const QByteArray key = preparedKey(TranscriptionMode::azureSpeech, QStringLiteral("azureSpeech.apiKey"), region,
                                       endpoint);
    const auto resolution = AzureSpeechSettings::resolveEndpoint(region, endpoint);
    if (const auto* invalid = resolution.asInvalidEndpoint()) {
        throw CloudAPIKeyValidationError(Code::requestFailed,
                                         CloudTranscriptionPreflightError::invalidAzureEndpoint(invalid->text).message());
    }
    if (resolution.isMissingRegion()) {
        throw CloudAPIKeyValidationError(Code::missingRegion,
                                         CloudTranscriptionPreflightError::missingAzureRegion().message());
    }
    const QString base = resolution.asResolved()->baseURL;
    const bool custom = resolution.asResolved()->usesCustomEndpoint;
    const QUrl url = azureSpeechLocalesURL(base);
    if (!url.isValid()) {
        throw CloudAPIKeyValidationError(Code::requestFailed,
                                         QStringLiteral("Azure Speech endpoint is invalid: ") + base + QLatin1Char('.'));
    }

    std::optional<CloudResponse> response;
    std::exception_ptr failure;
    try {
        CloudHttpRequest request = keyCheckRequest(url, "Ocp-Apim-Subscription-Key", key);
        CloudRequestPolicy policy = CloudRequestPolicy::validation();
        response = co_await CloudRequest::perform(std::move(request), m_session, std::move(policy), cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isAzureRegionResolutionError(failure)) {
            if (custom) {
                throw CloudAPIKeyValidationError(
                    Code::requestFailed,
                    QStringLiteral("Azure Speech endpoint appears invalid. Check it in Preferences \u2192 Models. Endpoint: ") +
                        base);
            }
            throw CloudAPIKeyValidationError(
                Code::invalidRegion,
                QStringLiteral("Azure Speech region appears invalid. Check the region in Preferences \u2192 Models."));
        }
        std::rethrow_exception(failure);
    }
    if (response->isSuccess()) {
        co_return;
    }
    QString message = messageFor(CloudErrorMessages::azureSpeech(response->body), response->statusCode);
    if (custom) {
        message += QStringLiteral(" Endpoint: ") + base;
    }
    const int status = response->statusCode;
    if (status == 401 || status == 403) {
        throw CloudAPIKeyValidationError(Code::invalidKey, message);
    }
    if (status == 404) {
        throw CloudAPIKeyValidationError(custom ? Code::requestFailed : Code::invalidRegion, message);
    }
    throw CloudAPIKeyValidationError(Code::requestFailed, message);
}

} // namespace velka
