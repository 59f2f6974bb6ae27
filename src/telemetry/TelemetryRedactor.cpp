#include "telemetry/TelemetryRedactor.h"

#include "core/runtime/Error.h"

#include <array>
#include <utility>

namespace velka {

TelemetryErrorTraits::~TelemetryErrorTraits() = default;

int urlErrorCodeFor(QNetworkReply::NetworkError error) noexcept
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return UrlErrorCode::cancelled;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return UrlErrorCode::timedOut;
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return UrlErrorCode::userAuthenticationRequired;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return UrlErrorCode::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return UrlErrorCode::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return UrlErrorCode::networkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return UrlErrorCode::notConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return UrlErrorCode::secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError:
        return UrlErrorCode::unsupportedURL;
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return UrlErrorCode::badServerResponse;
    default:
        return UrlErrorCode::unknown;
    }
}

namespace TelemetryRedactor {

namespace {

// Searched in this order; the first found decides. Authentication words come before
// "invalid" so that "invalid api key" is "auth", and "cancel" comes first of all.
const std::array<std::pair<QLatin1String, const QString*>, 16> kSubstrings{{
    {QLatin1String("cancel"), &cancelled},
    {QLatin1String("timeout"), &timeout},
    {QLatin1String("timed out"), &timeout},
    {QLatin1String("unauthorized"), &auth},
    {QLatin1String("forbidden"), &auth},
    {QLatin1String("api key"), &auth},
    {QLatin1String("auth"), &auth},
    {QLatin1String("quota"), &quota},
    {QLatin1String("rate limit"), &quota},
    {QLatin1String("429"), &quota},
    {QLatin1String("network"), &network},
    {QLatin1String("offline"), &network},
    {QLatin1String("connection"), &network},
    {QLatin1String("validation"), &validation},
    {QLatin1String("invalid"), &validation},
    {QLatin1String("provider"), &provider},
}};

} // namespace

QString categoryForUrlErrorCode(int code)
{
    switch (code) {
    case UrlErrorCode::cancelled:
        return cancelled;
    case UrlErrorCode::timedOut:
        return timeout;
    case UrlErrorCode::userAuthenticationRequired:
    case UrlErrorCode::clientCertificateRejected:
    case UrlErrorCode::clientCertificateRequired:
        return auth;
    default:
        return network;
    }
}

QString categoryForDescription(const QString& description)
{
    const QString text = description.toLower();
    for (const auto& [needle, word] : kSubstrings) {
        if (text.contains(needle)) {
            return *word;
        }
    }
    return unknown;
}

QString errorDescription(const std::exception& error)
{
    if (const auto* traits = dynamic_cast<const TelemetryErrorTraits*>(&error)) {
        if (auto description = traits->telemetryDescription()) {
            return *description;
        }
    }
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->typeName() + QStringLiteral("(\"") + own->message() + QStringLiteral("\")");
    }
    return QString::fromUtf8(error.what());
}

QString errorCategory(const std::exception& error) noexcept
{
    try {
        if (dynamic_cast<const CancelledError*>(&error)) {
            return cancelled;
        }
        if (const auto* traits = dynamic_cast<const TelemetryErrorTraits*>(&error)) {
            if (const auto code = traits->transportErrorCode()) {
                return categoryForUrlErrorCode(*code);
            }
        }
        return categoryForDescription(errorDescription(error));
    } catch (...) {
        // A description that throws while rendering tells us nothing.
        return unknown;
    }
}

QString errorCategory(const std::exception_ptr& error) noexcept
{
    if (!error) {
        return unknown;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorCategory(e);
    } catch (...) {
        return unknown;
    }
}

} // namespace TelemetryRedactor

} // namespace velka
