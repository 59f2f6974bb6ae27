#pragma once

// The one retrying path of every cloud HTTP call.
//
// A caller builds a CloudHttpRequest, hands it with a CloudSession and a CloudRequestPolicy to
// CloudRequest::perform (a body in memory) or CloudRequest::performUpload (a body streamed from a
// file, read afresh for every attempt) and gets back the CloudResponse of the last attempt,
// whatever its HTTP status. The runner adds nothing to the request; what a 4xx or 5xx means is
// the caller's business. It throws CancelledError when the token fires, a CloudTransportError for
// transport failures, and passes other errors (e.g. the upload file cannot be opened) unchanged.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"
#include "telemetry/AppTelemetry.h"
#include "telemetry/OperationalEventStore.h"
#include "telemetry/TelemetryRedactor.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velka {

VELKA_DECLARE_LOG(lcCloudRequest)

// Transport failures, named after what went wrong on the wire. Only the codes a policy lists are
// retried.
enum class CloudTransportErrorCode {
    timedOut,
    cannotConnectToHost,
    networkConnectionLost,
    notConnectedToInternet,
    dnsLookupFailed,
    cannotFindHost,
    secureConnectionFailed,
    badServerResponse,
    badURL,
    responseTooLarge,
    cancelled,
    unknown,
};

// A request that did not produce an HTTP response.
class CloudTransportError : public Error, public TelemetryErrorTraits {
public:
    explicit CloudTransportError(CloudTransportErrorCode code, QString detail = {});
    CloudTransportErrorCode code() const noexcept { return m_code; }
    std::optional<int> transportErrorCode() const noexcept override;
    // Diagnostic detail for logs (never shown as the user message; never holds a secret).
    const QString& detail() const noexcept { return m_detail; }
    static QString describe(CloudTransportErrorCode code);

private:
    CloudTransportErrorCode m_code;
    QString m_detail;
};

struct CloudRequestPolicy {
    QString label;
    int maxAttempts = 1;
    double baseDelay = 0;   // seconds
    double maxDelay = 0;    // seconds; caps every wait, Retry-After included
    QSet<int> retryableStatusCodes;
    QSet<CloudTransportErrorCode> retryableTransportErrors;
    double jitter = 0;      // largest extra share added to a backoff wait

    int effectiveMaxAttempts() const { return maxAttempts < 1 ? 1 : maxAttempts; }

    static const CloudRequestPolicy& transcription();
    static const CloudRequestPolicy& validation();
    static const CloudRequestPolicy& aiTransform();
};

// A request exactly as it goes on the wire. `timeout` is the per-attempt idle timeout: an attempt
// during which nothing is sent or received for that long is aborted and fails as timedOut.
struct CloudHttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{60000};

    CloudHttpRequest() = default;
    explicit CloudHttpRequest(QUrl u, QByteArray m = "GET") : url(std::move(u)), method(std::move(m)) {}

    // Replaces any header of the same name (case-insensitive).
    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

struct CloudResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QUrl url;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // First header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
};

// Everything a call needs besides the request: the network access manager (one per client, main
// thread; exchanges run on connections of their own, sent once each, and take its proxy), the clock for waits and idle timeouts, the random source of the jitter and where spans
// events go (spans go to AppTelemetry). Owned by the engine or client; it must outlive every
// call made with it.
class CloudSession {
public:
    explicit CloudSession(QNetworkAccessManager* network, Clock& clock = Clock::system());

    QNetworkAccessManager* network() const { return m_network; }
    Clock& clock() const { return *m_clock; }

    // Uniform number in [0, 1]; the default is the system generator.
    void setRandomSource(std::function<double()> source) { m_random = std::move(source); }
    double nextRandom() const;

    // Where the runner's operational events go; the default is OperationalEventStore::record.
    void setEventSink(std::function<void(const OperationalEvent&)> sink) { m_eventSink = std::move(sink); }
    void recordEvent(const OperationalEvent& event) const;

    // Replies longer than this fail as responseTooLarge (they are never ours to read whole).
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    qint64 maxResponseBytes() const { return m_maxResponseBytes; }

    static constexpr qint64 kDefaultMaxResponseBytes = 64LL * 1024 * 1024;

private:
    QNetworkAccessManager* m_network;
    Clock* m_clock;
    std::function<double()> m_random;
    std::function<void(const OperationalEvent&)> m_eventSink;
    qint64 m_maxResponseBytes = kDefaultMaxResponseBytes;
};

class CloudRequest {
public:
    CloudRequest() = delete;

    static QCoro::Task<CloudResponse> perform(CloudHttpRequest request, CloudSession& session,
                                              CloudRequestPolicy policy,
                                              CancelToken cancel = CancelToken::none(),
                                              std::optional<TelemetryContext> trace = std::nullopt);

    // The body is the file at `bodyPath`, opened anew for each attempt and never changed.
    static QCoro::Task<CloudResponse> performUpload(CloudHttpRequest request, QString bodyPath,
                                                    CloudSession& session, CloudRequestPolicy policy,
                                                    CancelToken cancel = CancelToken::none(),
                                                    std::optional<TelemetryContext> trace = std::nullopt);

    // One attempt: returns the response, or throws. Used by the attempt loop.
    using Attempt = std::function<QCoro::Task<CloudResponse>()>;
    static QCoro::Task<CloudResponse> performInternal(CloudRequestPolicy policy, std::optional<QString> label,
                                                      QString requestMethod, Attempt execute,
                                                      CloudSession& session, CancelToken cancel,
                                                      std::optional<TelemetryContext> trace = std::nullopt);

    // Building blocks, public for tests.
    static std::optional<double> retryAfterSeconds(const CloudResponse& response, const QDateTime& now);
    // `unit` is a uniform number in [0, 1], scaled by the policy's jitter.
    static double retryDelay(int attempt, const CloudRequestPolicy& policy, std::optional<double> retryAfter,
                             double unit);
    static QString httpErrorCategory(int statusCode);
    static bool shouldRetry(const std::exception_ptr& error, const CloudRequestPolicy& policy);
};

} // namespace velka
