#pragma once

// The values the product's own cloud service exchanges with the client: where the service is,
// who is calling (application and device), the client's errors, the transcription reply and
// the feedback payload.

#include "core/runtime/Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velka {

class UserDefaults;

enum class VelkaBackendEnvironment { production, development };

// The service's origins of this build. They are deployment configuration, set when the
// application is built (VELKA_BACKEND_PRODUCTION_URL, VELKA_BACKEND_DEVELOPMENT_URL); a build
// without them has no service to call unless VELKA_BACKEND_BASE_URL names one.
struct VelkaBackendOrigins {
    std::optional<QUrl> production;
    std::optional<QUrl> development;

    static VelkaBackendOrigins ofThisBuild();
};

class VelkaBackendEnvironmentStore {
public:
    VelkaBackendEnvironmentStore() = delete;

    // Reads one process environment variable; none when unset.
    using EnvironmentLookup = std::function<std::optional<QString>(const char* name)>;
    static EnvironmentLookup processEnvironment();

    static QString environmentDefaultsKey() { return QStringLiteral("velka.backend.environment"); }

    // VELKA_BACKEND_ENV (lower-cased) when it names an environment, else the exact text under
    // "velka.backend.environment" ("development" only), else production.
    static VelkaBackendEnvironment current(const UserDefaults& standardDefaults, const EnvironmentLookup& environment);
    // VELKA_BACKEND_BASE_URL trimmed, when it is an absolute http(s) address.
    static std::optional<QUrl> baseURLOverride(const EnvironmentLookup& environment);
    // The override, else the origin of the current environment; none when this build has no
    // origin for it.
    static std::optional<QUrl> baseURL(const UserDefaults& standardDefaults, const VelkaBackendOrigins& origins,
                                       const EnvironmentLookup& environment);

    // Whether a service address is configured (what the provider registry asks for its hint).
    static bool isConfigured(const UserDefaults& standardDefaults,
                             const VelkaBackendOrigins& origins = VelkaBackendOrigins::ofThisBuild(),
                             const EnvironmentLookup& environment = processEnvironment())
    {
        return baseURL(standardDefaults, origins, environment).has_value();
    }

    // The configuration hint of the Velka Cloud provider when no service address is configured.
    static QString notConfiguredHint() { return QStringLiteral("Not configured in this build"); }
};

struct BackendAppInfo {
    QString bundleId;
    QString version;
    QString build;

    QJsonObject toJson() const;
    // "com.velka.Velka", the application's version (or "0") and build (or "0").
    static BackendAppInfo current();
    friend bool operator==(const BackendAppInfo&, const BackendAppInfo&) = default;
};

struct BackendDeviceInfo {
    QString platform;  // "linux"
    QString osVersion; // "major.minor.patch"
    QString arch;      // the processor architecture ("x86_64", "arm64", ...)

    QJsonObject toJson() const;
    static BackendDeviceInfo current();
    // Up to three leading numbers of `version` ("12" → "12.0.0", "6.1.0-18-amd64" → "6.1.0");
    // none when it does not start with a number.
    static std::optional<QString> threePartVersion(const QString& version);
    friend bool operator==(const BackendDeviceInfo&, const BackendDeviceInfo&) = default;
};

class BackendClientError : public Error {
public:
    enum class Code { apiError, httpError, invalidResponse, refreshTokenInvalid, notConfigured };

    // The service's error envelope: the text is its message.
    static BackendClientError apiError(QString code, QString message);
    // The message when present and not blank, else "Server error (HTTP <status>)."
    static BackendClientError httpError(int statusCode, std::optional<QString> message);
    // "Invalid server response."
    static BackendClientError invalidResponse();
    // "Session expired. Please try again."
    static BackendClientError refreshTokenInvalid();
    // No service address is configured for this build.
    static BackendClientError notConfigured();

    Code code() const noexcept { return m_code; }
    const QString& apiCode() const noexcept { return m_apiCode; }
    int statusCode() const noexcept { return m_statusCode; }

private:
    BackendClientError(Code code, QString message, QString apiCode = {}, int statusCode = 0);
    Code m_code;
    QString m_apiCode;
    int m_statusCode;
};

struct BackendTranscriptionResponse {
    struct Segment {
        double start = 0;
        double end = 0;
        QString text;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    std::optional<QString> transcriptionId;
    std::optional<QString> mode;
    std::optional<QString> provider;
    std::optional<double> durationSeconds;
    QString text;
    std::optional<QList<Segment>> segments;

    // Throws JSONDecodingError when "text" is missing or a member has the wrong type.
    static BackendTranscriptionResponse decode(const QByteArray& body);
};

// What the feedback sheet sends; encoded whole, optional members left out.
struct FeedbackSubmission {
    struct Context {
        BackendAppInfo app;
        BackendDeviceInfo device;
    };
    struct AppState {
        bool localOnlyMode = false;
        QString transcriptionMode;
        QString aiTransform;
    };
    QString message;
    std::optional<QString> email;
    std::optional<Context> context;
    std::optional<AppState> appState;

    QJsonObject toJson() const;
};

} // namespace velka
