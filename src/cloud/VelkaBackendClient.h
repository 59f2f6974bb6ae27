#pragma once

// The one client of the product's own cloud service. The installation registers itself
// anonymously on first use and then works with short-lived bearer tokens it renews with a
// refresh token; every service request is authorised, repeated once after a forced renewal when
// the service rejects the token, and its error replies become BackendClientError.
//
// Credentials live in the keychain (service "com.velka.backend": "installationId",
// "accessToken", "refreshToken") and the access token's expiry in the backend defaults
// ("accessTokenExpiresAt"); nothing is kept in memory between calls. Obtaining a token is
// single-flight: callers that need a new token while one is being obtained wait for that one, so
// one refresh token is never spent twice and fresh tokens are never overwritten by stale ones.

#include "cloud/CloudRequest.h"
#include "cloud/VelkaBackendTypes.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionEngine.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace velka {

class UserDefaults;

class VelkaBackendClient {
public:
    struct Dependencies {
        CloudSession* session = nullptr;
        KeychainStore* keychain = nullptr;
        UserDefaults* standardDefaults = nullptr; // "velka.backend.environment"
        UserDefaults* backendDefaults = nullptr;  // the "com.velka.backend" suite: the token expiry
        VelkaBackendOrigins origins;
        VelkaBackendEnvironmentStore::EnvironmentLookup environment = VelkaBackendEnvironmentStore::processEnvironment();
    };

    struct TokenReply {
        QString accessToken;
        qint64 accessTokenExpiresIn = 0;
        QString refreshToken;
    };

    // Everything in `dependencies` must outlive the client, and the client its calls.
    explicit VelkaBackendClient(Dependencies dependencies);
    ~VelkaBackendClient();
    VelkaBackendClient(const VelkaBackendClient&) = delete;
    VelkaBackendClient& operator=(const VelkaBackendClient&) = delete;

    // The process's client: its own network access manager, the shared keychain, the standard
    // defaults and the "com.velka.backend" defaults file. Main thread only.
    static VelkaBackendClient& shared();

    static QString keychainService() { return QStringLiteral("com.velka.backend"); }
    static QString expiryKey() { return QStringLiteral("accessTokenExpiresAt"); }
    static constexpr double kAccessTokenSkew = 30.0;

    // The service's base address, formed afresh; none when none is configured.
    std::optional<QUrl> baseURL() const;
    bool isConfigured() const { return baseURL().has_value(); }

    // A bearer token usable now; stores whatever it obtains.
    QCoro::Task<QString> ensureAccessToken(bool forceRefresh, CancelToken cancel = CancelToken::none());
    QCoro::Task<TokenReply> registerInstallation(std::optional<QString> installationId,
                                                 CancelToken cancel = CancelToken::none());
    // Fails with refreshTokenInvalid when the service names the refresh token invalid or reused.
    QCoro::Task<TokenReply> refreshTokens(QString installationId, QString refreshToken,
                                          CancelToken cancel = CancelToken::none());

    // Sends an authorised request and returns only a 2xx reply; anything else fails with
    // makeError() after at most one forced renewal and repeat (when `retryOnAuthFailure`).
    QCoro::Task<CloudResponse> performAuthorizedRequest(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                                        std::optional<QByteArray> contentType,
                                                        std::optional<QString> idempotencyKey,
                                                        CloudRequestPolicy policy, bool retryOnAuthFailure,
                                                        CancelToken cancel = CancelToken::none(),
                                                        std::optional<TelemetryContext> trace = std::nullopt);
    QCoro::Task<CloudResponse> performAuthorizedUpload(QUrl url, QString filePath, QByteArray contentType,
                                                       std::optional<QString> idempotencyKey,
                                                       CloudRequestPolicy policy, bool retryOnAuthFailure,
                                                       CancelToken cancel = CancelToken::none(),
                                                       std::optional<TelemetryContext> trace = std::nullopt);

    // Uploads a finished recording; `mode` is "fast" or "quality".
    QCoro::Task<BackendTranscriptionResponse> transcribe(QString audioPath, QString mode, TranscriptionOptions options,
                                                         CancelToken cancel = CancelToken::none(),
                                                         std::optional<TelemetryContext> trace = std::nullopt);
    QCoro::Task<void> submitFeedback(FeedbackSubmission submission, CancelToken cancel = CancelToken::none());

    // The "metadata" part of a transcription upload.
    static QJsonObject transcriptionMetadata(const TranscriptionOptions& options);
    static bool shouldRetryAuth(const CloudResponse& response);
    static BackendClientError makeError(const CloudResponse& response);
    // A new random UUID in upper case.
    static QString newIdempotencyKey();

private:
    struct TokenFlight;
    QUrl requireURL(const QString& path, const QList<std::pair<QString, QString>>& query = {}) const;
    std::optional<QString> reusableAccessToken() const;
    QString readOrCreateInstallationId();
    QCoro::Task<void> runTokenFlight(std::shared_ptr<TokenFlight> flight, bool forceRefresh);
    QCoro::Task<QString> acquireToken(CancelToken cancel);
    QString storeTokens(const TokenReply& reply);
    QCoro::Task<CloudResponse> sendAuthorized(QUrl url, QByteArray method, std::optional<QByteArray> body,
                                              std::optional<QString> filePath, std::optional<QByteArray> contentType,
                                              std::optional<QString> idempotencyKey, CloudRequestPolicy policy,
                                              bool retryOnAuthFailure, CancelToken cancel,
                                              std::optional<TelemetryContext> trace);

    Dependencies m_deps;
    std::shared_ptr<TokenFlight> m_flight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
