#include "cloud/VelkaBackendTypes.h"

#include "cloud/CloudJSON.h"
#include "core/runtime/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSysInfo>

#ifndef VELKA_BACKEND_PRODUCTION_URL
#define VELKA_BACKEND_PRODUCTION_URL ""
#endif
#ifndef VELKA_BACKEND_DEVELOPMENT_URL
#define VELKA_BACKEND_DEVELOPMENT_URL ""
#endif

namespace velka {

namespace {

// An absolute http(s) address with a host, or none.
std::optional<QUrl> absoluteHttpURL(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return std::nullopt;
    }
    return url;
}

} // namespace

VelkaBackendOrigins VelkaBackendOrigins::ofThisBuild()
{
    return {absoluteHttpURL(QStringLiteral(VELKA_BACKEND_PRODUCTION_URL)),
            absoluteHttpURL(QStringLiteral(VELKA_BACKEND_DEVELOPMENT_URL))};
}

VelkaBackendEnvironmentStore::EnvironmentLookup VelkaBackendEnvironmentStore::processEnvironment()
{
    return [](const char* name) -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet(name)) {
            return std::nullopt;
        }
        return qEnvironmentVariable(name);
    };
}

VelkaBackendEnvironment VelkaBackendEnvironmentStore::current(const UserDefaults& standardDefaults,
                                                              const EnvironmentLookup& environment)
{
    if (const auto value = environment("VELKA_BACKEND_ENV")) {
        const QString lowered = value->toLower();
        if (lowered == QLatin1String("production")) {
            return VelkaBackendEnvironment::production;
        }
        if (lowered == QLatin1String("development")) {
            return VelkaBackendEnvironment::development;
        }
    }
    const auto stored = standardDefaults.stringValue(environmentDefaultsKey());
    return stored == QStringLiteral("development") ? VelkaBackendEnvironment::development
                                                   : VelkaBackendEnvironment::production;
}

std::optional<QUrl> VelkaBackendEnvironmentStore::baseURLOverride(const EnvironmentLookup& environment)
{
    const auto value = environment("VELKA_BACKEND_BASE_URL");
    return value ? absoluteHttpURL(*value) : std::nullopt;
}

std::optional<QUrl> VelkaBackendEnvironmentStore::baseURL(const UserDefaults& standardDefaults,
                                                          const VelkaBackendOrigins& origins,
                                                          const EnvironmentLookup& environment)
{
    if (auto override = baseURLOverride(environment)) {
        return override;
    }
    return current(standardDefaults, environment) == VelkaBackendEnvironment::development ? origins.development
                                                                                          : origins.production;
}

QJsonObject BackendAppInfo::toJson() const
{
    return {{QStringLiteral("bundle_id"), bundleId}, {QStringLiteral("version"), version}, {QStringLiteral("build"), build}};
}

BackendAppInfo BackendAppInfo::current()
{
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return {QStringLiteral("com.velka.Velka"), version.isEmpty() ? QStringLiteral("0") : version, QStringLiteral("0")};
}

QJsonObject BackendDeviceInfo::toJson() const
{
    return {{QStringLiteral("platform"), platform}, {QStringLiteral("os_version"), osVersion}, {QStringLiteral("arch"), arch}};
}

std::optional<QString> BackendDeviceInfo::threePartVersion(const QString& version)
{
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto match = leading.match(version.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    auto part = [&](int i) { return match.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(match.captured(i).toULongLong()); };
    return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
}

BackendDeviceInfo BackendDeviceInfo::current()
{
    // The distribution's version when it has a numeric one, else the kernel's.
    auto osVersion = threePartVersion(QSysInfo::productVersion());
    if (!osVersion) {
        osVersion = threePartVersion(QSysInfo::kernelVersion());
    }
    return {QStringLiteral("linux"), osVersion.value_or(QStringLiteral("0.0.0")), QSysInfo::currentCpuArchitecture()};
}

BackendClientError::BackendClientError(Code code, QString message, QString apiCode, int statusCode)
    : Error(std::move(message), QStringLiteral("BackendClientError")),
      m_code(code),
      m_apiCode(std::move(apiCode)),
      m_statusCode(statusCode)
{
}

BackendClientError BackendClientError::apiError(QString code, QString message)
{
    return {Code::apiError, std::move(message), std::move(code)};
}

BackendClientError BackendClientError::httpError(int statusCode, std::optional<QString> message)
{
    const bool hasText = message && !message->trimmed().isEmpty();
    return {Code::httpError, hasText ? *message : QStringLiteral("Server error (HTTP %1).").arg(statusCode), {},
            statusCode};
}

BackendClientError BackendClientError::invalidResponse()
{
    return {Code::invalidResponse, QStringLiteral("Invalid server response.")};
}

BackendClientError BackendClientError::refreshTokenInvalid()
{
    return {Code::refreshTokenInvalid, QStringLiteral("Session expired. Please try again.")};
}

BackendClientError BackendClientError::notConfigured()
{
    return {Code::notConfigured,
            QStringLiteral("Velka Cloud is not configured in this build. Set VELKA_BACKEND_BASE_URL or choose another "
                           "provider in Preferences \u2192 Models.")};
}

BackendTranscriptionResponse BackendTranscriptionResponse::decode(const QByteArray& body)
{
    const QJsonObject o = JSONRead::object(body);
    BackendTranscriptionResponse r;
    r.transcriptionId = JSONRead::optionalString(o, QStringLiteral("transcription_id"));
    r.mode = JSONRead::optionalString(o, QStringLiteral("mode"));
    r.provider = JSONRead::optionalString(o, QStringLiteral("provider"));
    r.durationSeconds = JSONRead::optionalDouble(o, QStringLiteral("duration_seconds"));
    r.text = JSONRead::requiredString(o, QStringLiteral("text"));
    if (const auto segments = JSONRead::optionalArray(o, QStringLiteral("segments"))) {
        QList<Segment> list;
        for (qsizetype i = 0; i < segments->size(); ++i) {
            const QString path = QStringLiteral("segments.%1").arg(i);
            if (!(*segments)[i].isObject()) {
                throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path, QStringLiteral("Expected an object."));
            }
            const QJsonObject s = (*segments)[i].toObject();
            list.append({JSONRead::requiredDouble(s, QStringLiteral("start"), path),
                         JSONRead::requiredDouble(s, QStringLiteral("end"), path),
                         JSONRead::requiredString(s, QStringLiteral("text"), path)});
        }
        r.segments = list;
    }
    return r;
}

QJsonObject FeedbackSubmission::toJson() const
{
    QJsonObject o{{QStringLiteral("message"), message}};
    if (email) {
        o.insert(QStringLiteral("email"), *email);
    }
    if (context) {
        o.insert(QStringLiteral("context"),
                 QJsonObject{{QStringLiteral("app"), context->app.toJson()},
                             {QStringLiteral("device"), context->device.toJson()}});
    }
    if (appState) {
        o.insert(QStringLiteral("app_state"), QJsonObject{{QStringLiteral("local_only_mode"), appState->localOnlyMode},
                                                          {QStringLiteral("transcription_mode"), appState->transcriptionMode},
                                                          {QStringLiteral("ai_transform"), appState->aiTransform}});
    }
    return o;
}

} // namespace velka
