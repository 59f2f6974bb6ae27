#include "cloud/CloudRequest.h"

#include "cloud/CloudHttpConnection.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velka {

VELKA_DEFINE_LOG(lcCloudRequest, "CloudRequest")

namespace {

QSet<int> retryableStatuses()
{
    return {408, 425, 429, 500, 502, 503, 504};
}

QSet<CloudTransportErrorCode> retryableTransport()
{
    return {CloudTransportErrorCode::timedOut, CloudTransportErrorCode::cannotConnectToHost,
            CloudTransportErrorCode::networkConnectionLost, CloudTransportErrorCode::notConnectedToInternet,
            CloudTransportErrorCode::dnsLookupFailed};
}

CloudRequestPolicy makePolicy(const char* label, int attempts, double base, double max, double jitter)
{
    CloudRequestPolicy p;
    p.label = QString::fromLatin1(label);
    p.maxAttempts = attempts;
    p.baseDelay = base;
    p.maxDelay = max;
    p.retryableStatusCodes = retryableStatuses();
    p.retryableTransportErrors = retryableTransport();
    p.jitter = jitter;
    return p;
}

QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

// Runs one HTTP exchange on a connection of its own, sent exactly once. `device` (may be null)
// is the upload body; the connection owns it from here on.
QCoro::Task<CloudResponse> runExchange(CloudSession& session, CloudHttpRequest request, QIODevice* device,
                                       CancelToken cancel)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        delete device;
        throw CloudTransportError(CloudTransportErrorCode::badURL);
    }
    auto headers = request.headers;
    if (device && findHeader(headers, "Content-Length").isNull()) {
        headers.append({"Content-Length", QByteArray::number(device->size())});
    }
    const QNetworkProxy proxy = session.network() ? session.network()->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy);
    auto connection = std::make_shared<CloudHttpConnection>(request.url, request.method, std::move(headers),
                                                            request.body, device, session.maxResponseBytes(), proxy);
    std::weak_ptr<CloudHttpConnection> weak = connection;
    auto idle = std::make_shared<TimerHandle>();
    Clock* clock = &session.clock();
    const auto timeout = request.timeout;

    auto restartIdle = [weak, idle, clock, timeout] {
        idle->cancel();
        *idle = clock->singleShot(timeout, [weak] {
            if (auto c = weak.lock()) {
                c->abort(CloudTransportErrorCode::timedOut);
            }
        });
    };
    auto trigger = std::make_shared<detail::Trigger>();
    std::weak_ptr<detail::Trigger> weakTrigger = trigger;
    connection->setProgressHandler(restartIdle);
    connection->setFinishedHandler([weakTrigger] {
        if (auto t = weakTrigger.lock()) {
            t->fire();
        }
    });
    restartIdle();
    const quint64 cancelId = cancel.onCancel([weak] {
        if (auto c = weak.lock()) {
            c->abort(CloudTransportErrorCode::cancelled);
        }
    });
    connection->start();

    if (!trigger->fired()) {
        // Named: GCC 12 may destroy temporaries of an awaited expression twice.
        detail::Trigger::Awaiter waiting{trigger};
        co_await waiting;
    }

    cancel.removeCallback(cancelId);
    idle->cancel();
    if (cancel.isCancelled()) {
        throw CancelledError();
    }
    CloudHttpConnection::Outcome outcome = connection->takeOutcome();
    if (outcome.error) {
        throw CloudTransportError(*outcome.error, outcome.detail);
    }
    CloudResponse response;
    response.statusCode = outcome.statusCode;
    response.url = outcome.url;
    response.headers = std::move(outcome.headers);
    response.body = std::move(outcome.body);
    co_return response;
}

QString formatSeconds(double seconds)
{
    return QString::number(seconds, 'f', 6);
}

qint64 delayMillis(double seconds)
{
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

} // namespace

// ---- errors ----------------------------------------------------------------------------------

CloudTransportError::CloudTransportError(CloudTransportErrorCode code, QString detail)
    : Error(describe(code), QStringLiteral("CloudTransportError")), m_code(code), m_detail(std::move(detail))
{
}

std::optional<int> CloudTransportError::transportErrorCode() const noexcept
{
    switch (m_code) {
    case CloudTransportErrorCode::timedOut: return UrlErrorCode::timedOut;
    case CloudTransportErrorCode::cannotConnectToHost: return UrlErrorCode::cannotConnectToHost;
    case CloudTransportErrorCode::networkConnectionLost: return UrlErrorCode::networkConnectionLost;
    case CloudTransportErrorCode::notConnectedToInternet: return UrlErrorCode::notConnectedToInternet;
    case CloudTransportErrorCode::dnsLookupFailed: return UrlErrorCode::dnsLookupFailed;
    case CloudTransportErrorCode::cannotFindHost: return UrlErrorCode::cannotFindHost;
    case CloudTransportErrorCode::secureConnectionFailed: return UrlErrorCode::secureConnectionFailed;
    case CloudTransportErrorCode::badServerResponse: return UrlErrorCode::badServerResponse;
    case CloudTransportErrorCode::badURL: return UrlErrorCode::badURL;
    case CloudTransportErrorCode::responseTooLarge: return UrlErrorCode::unknown;
    case CloudTransportErrorCode::cancelled: return UrlErrorCode::cancelled;
    case CloudTransportErrorCode::unknown: return UrlErrorCode::unknown;
    }
    return UrlErrorCode::unknown;
}

QString CloudTransportError::describe(CloudTransportErrorCode code)
{
    switch (code) {
    case CloudTransportErrorCode::timedOut:
        return QStringLiteral("The request timed out.");
    case CloudTransportErrorCode::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case CloudTransportErrorCode::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case CloudTransportErrorCode::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case CloudTransportErrorCode::dnsLookupFailed:
        return QStringLiteral("The DNS lookup of the server failed.");
    case CloudTransportErrorCode::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case CloudTransportErrorCode::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case CloudTransportErrorCode::badServerResponse:
        return QStringLiteral("The server returned a response that is not HTTP.");
    case CloudTransportErrorCode::badURL:
        return QStringLiteral("The request address is invalid.");
    case CloudTransportErrorCode::responseTooLarge:
        return QStringLiteral("The server's response is too large.");
    case CloudTransportErrorCode::cancelled:
        return QStringLiteral("The request was cancelled.");
    case CloudTransportErrorCode::unknown:
        break;
    }
    return QStringLiteral("The network request failed.");
}

// ---- value types -----------------------------------------------------------------------------

const CloudRequestPolicy& CloudRequestPolicy::transcription()
{
    static const CloudRequestPolicy p = makePolicy("transcription", 3, 0.6, 4.0, 0.2);
    return p;
}

const CloudRequestPolicy& CloudRequestPolicy::validation()
{
    static const CloudRequestPolicy p = makePolicy("validation", 2, 0.4, 2.0, 0.1);
    return p;
}

const CloudRequestPolicy& CloudRequestPolicy::aiTransform()
{
    static const CloudRequestPolicy p = makePolicy("ai_transform", 2, 0.5, 3.0, 0.2);
    return p;
}

void CloudHttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray CloudHttpRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QByteArray CloudResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

CloudSession::CloudSession(QNetworkAccessManager* network, Clock& clock) : m_network(network), m_clock(&clock) {}

void CloudSession::recordEvent(const OperationalEvent& event) const
{
    if (m_eventSink) {
        m_eventSink(event);
    } else {
        OperationalEventStore::record(event);
    }
}

double CloudSession::nextRandom() const
{
    if (m_random) {
        return std::clamp(m_random(), 0.0, 1.0);
    }
    return QRandomGenerator::global()->generateDouble();
}

// ---- building blocks -------------------------------------------------------------------------

std::optional<double> CloudRequest::retryAfterSeconds(const CloudResponse& response, const QDateTime& now)
{
    const QByteArray raw = response.header("Retry-After");
    if (raw.isNull()) {
        return std::nullopt;
    }
    const QString text = QString::fromLatin1(raw).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // A number of seconds, decimals and exponents included ("2.5", "1e3"). A negative number or
    // NaN asks for no wait (so the backoff applies); infinity, or more than a double holds, asks
    // for the longest wait, which the policy's cap bounds.
    static const QRegularExpression secondsPattern(
        QStringLiteral("^[+-]?(?:(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?|(inf(?:inity)?)|(nan))$"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto seconds = secondsPattern.match(text); seconds.hasMatch()) {
        if (seconds.hasCaptured(2)) {
            return 0.0;
        }
        constexpr double infinity = std::numeric_limits<double>::infinity();
        // Out of range, the conversion gives an infinity of the number's sign, or 0 when the
        // number is too small to tell from it.
        const double number = !seconds.hasCaptured(1) ? text.toDouble() : text.startsWith(u'-') ? -infinity : infinity;
        if (!(number > 0)) {
            return 0.0;
        }
        return std::isfinite(number) ? number : std::numeric_limits<double>::max();
    }
    // HTTP date: "Wed, 21 Oct 2015 07:28:00 GMT".
    static const QRegularExpression datePattern(
        QStringLiteral("^([A-Za-z]{3}, \\d{2} [A-Za-z]{3} \\d{4} \\d{2}:\\d{2}:\\d{2}) (GMT|UTC|Z)$"));
    const auto match = datePattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QDateTime date = QLocale::c().toDateTime(match.captured(1), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!date.isValid()) {
        return std::nullopt;
    }
    date.setTimeZone(QTimeZone::utc());
    const double seconds = static_cast<double>(now.msecsTo(date)) / 1000.0;
    return seconds >= 0 ? seconds : 0.0;
}

double CloudRequest::retryDelay(int attempt, const CloudRequestPolicy& policy, std::optional<double> retryAfter,
                                double unit)
{
    if (retryAfter && *retryAfter > 0) {
        return std::min(policy.maxDelay, *retryAfter);
    }
    const double exponential = policy.baseDelay * std::pow(2.0, std::max(0, attempt - 1));
    const double jitter = std::clamp(unit, 0.0, 1.0) * std::max(0.0, policy.jitter);
    const double delay = exponential + exponential * jitter;
    return policy.maxDelay <= delay ? policy.maxDelay : delay;
}

QString CloudRequest::httpErrorCategory(int statusCode)
{
    if (statusCode == 401 || statusCode == 403) {
        return QStringLiteral("auth");
    }
    if (statusCode == 408) {
        return QStringLiteral("timeout");
    }
    if (statusCode == 429) {
        return QStringLiteral("quota");
    }
    if (statusCode >= 400 && statusCode <= 499) {
        return QStringLiteral("validation");
    }
    if (statusCode >= 500 && statusCode <= 599) {
        return QStringLiteral("provider");
    }
    return QStringLiteral("unknown");
}

bool CloudRequest::shouldRetry(const std::exception_ptr& error, const CloudRequestPolicy& policy)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudTransportError& e) {
        return policy.retryableTransportErrors.contains(e.code());
    } catch (...) {
        return false;
    }
}

// ---- the attempt loop ------------------------------------------------------------------------

QCoro::Task<CloudResponse> CloudRequest::performInternal(CloudRequestPolicy policy, std::optional<QString> label,
                                                         QString requestMethod, Attempt execute,
                                                         CloudSession& session, CancelToken cancel,
                                                         std::optional<TelemetryContext> trace)
{
    namespace Key = TelemetryAttributeKey;
    const int maxAttempts = policy.effectiveMaxAttempts();
    const TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::cloudRequest, trace,
                                                       {{Key::phase, TelemetryPhase::cloud},
                                                        {Key::serverAddress, label.value_or(QStringLiteral("unknown"))},
                                                        {Key::httpRequestMethod, requestMethod},
                                                        {Key::cloudPolicy, policy.label},
                                                        {Key::retryMaxAttempts, maxAttempts}});
    qint64 retryCount = 0;

    const auto endCancelled = [&] {
        span.addAttributes({{Key::retryCount, retryCount}});
        span.end(TelemetryStatus::cancelled());
    };
    const auto event = [&](OperationalEventKind kind, OperationalEventSeverity severity, QString message,
                           QString detail) {
        session.recordEvent(OperationalEvent::make(kind, severity, std::move(message), label, std::move(detail),
                                                   session.clock()));
    };
    const auto retryAttributes = [&](TelemetryAttributes attributes, int attempt, double delay) {
        attributes.insert(Key::retryAttempt, attempt);
        attributes.insert(Key::retryNextAttempt, attempt + 1);
        attributes.insert(Key::retryMaxAttempts, maxAttempts);
        attributes.insert(Key::retryDelayMs, delayMillis(delay));
        return attributes;
    };

    for (int attempt = 1;; ++attempt) {
        if (cancel.isCancelled()) {
            endCancelled();
            throw CancelledError();
        }
        std::exception_ptr failure;
        std::optional<CloudResponse> response;
        try {
            response = co_await execute();
        } catch (...) {
            failure = std::current_exception();
        }

        if (response) {
            const int status = response->statusCode;
            const bool retryable = policy.retryableStatusCodes.contains(status);
            if (retryable && attempt < maxAttempts) {
                ++retryCount;
                const auto retryAfter = retryAfterSeconds(*response, session.clock().now());
                const double delay = retryDelay(attempt, policy, retryAfter, session.nextRandom());
                span.addAttributes(retryAttributes({{Key::httpResponseStatusCode, status}}, attempt, delay));
                qCCritical(lcCloudRequest).noquote()
                    << QStringLiteral("[CloudRequest] status %1 — retrying in %2s").arg(status).arg(formatSeconds(delay));
                event(OperationalEventKind::cloudRetry, OperationalEventSeverity::warning,
                      QStringLiteral("Cloud retry %1/%2 (%3)").arg(attempt + 1).arg(maxAttempts).arg(status),
                      QStringLiteral("status=%1").arg(status));
                try {
                    co_await session.clock().sleep(std::chrono::milliseconds(delayMillis(delay)), cancel);
                } catch (...) {
                    if (cancel.isCancelled()) {
                        endCancelled();
                        throw CancelledError();
                    }
                    throw;
                }
                continue;
            }
            if (retryable || status >= 400) {
                const QString category = httpErrorCategory(status);
                span.addAttributes({{Key::httpResponseStatusCode, status},
                                    {Key::retryAttempt, attempt},
                                    {Key::retryCount, retryCount},
                                    {Key::errorCategory, category}});
                span.end(TelemetryStatus::error(category));
                event(OperationalEventKind::cloudFailure, OperationalEventSeverity::error,
                      QStringLiteral("Cloud request failed (%1)").arg(status), QStringLiteral("category=%1").arg(category));
                co_return std::move(*response);
            }
            span.addAttributes({{Key::httpResponseStatusCode, status}, {Key::retryCount, retryCount}});
            span.end(TelemetryStatus::ok());
            co_return std::move(*response);
        }

        // The attempt threw.
        if (cancel.isCancelled()) {
            endCancelled();
            throw CancelledError();
        }
        const bool retryable = shouldRetry(failure, policy);
        const QString category = TelemetryRedactor::errorCategory(failure);
        if (retryable && attempt < maxAttempts) {
            ++retryCount;
            const double delay = retryDelay(attempt, policy, std::nullopt, session.nextRandom());
            span.addAttributes(retryAttributes(
                {{Key::errorCategory, category}, {Key::errorType, errorTypeName(failure)}}, attempt, delay));
            qCCritical(lcCloudRequest).noquote() << QStringLiteral("[CloudRequest] error %1 — retrying in %2s")
                                                        .arg(errorMessage(failure), formatSeconds(delay));
            event(OperationalEventKind::cloudRetry, OperationalEventSeverity::warning,
                  QStringLiteral("Cloud retry %1/%2").arg(attempt + 1).arg(maxAttempts),
                  QStringLiteral("category=%1").arg(category));
            try {
                co_await session.clock().sleep(std::chrono::milliseconds(delayMillis(delay)), cancel);
            } catch (...) {
                if (isCancellation(std::current_exception())) {
                    endCancelled();
                }
                throw;
            }
            continue;
        }
        if (isCancellation(failure)) {
            span.end(TelemetryStatus::cancelled());
            std::rethrow_exception(failure);
        }
        span.addAttributes({{Key::errorCategory, category},
                            {Key::errorType, errorTypeName(failure)},
                            {Key::retryAttempt, attempt},
                            {Key::retryCount, retryCount}});
        span.end(TelemetryStatus::error(category));
        event(OperationalEventKind::cloudFailure, OperationalEventSeverity::error, QStringLiteral("Cloud request failed"),
              QStringLiteral("category=%1").arg(category));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<CloudResponse> CloudRequest::perform(CloudHttpRequest request, CloudSession& session,
                                                 CloudRequestPolicy policy, CancelToken cancel,
                                                 std::optional<TelemetryContext> trace)
{
    std::optional<QString> label;
    if (!request.url.host().isEmpty()) {
        label = request.url.host();
    }
    const QString method = request.method.isEmpty() ? QStringLiteral("GET") : QString::fromLatin1(request.method);
    if (request.method.isEmpty()) {
        request.method = "GET";
    }
    CloudSession* s = &session;
    Attempt execute = [request, s, cancel]() { return runExchange(*s, request, nullptr, cancel); };
    co_return co_await performInternal(std::move(policy), std::move(label), method, std::move(execute), session,
                                       cancel, std::move(trace));
}

QCoro::Task<CloudResponse> CloudRequest::performUpload(CloudHttpRequest request, QString bodyPath,
                                                       CloudSession& session, CloudRequestPolicy policy,
                                                       CancelToken cancel, std::optional<TelemetryContext> trace)
{
    std::optional<QString> label;
    if (!request.url.host().isEmpty()) {
        label = request.url.host();
    }
    if (request.method.isEmpty()) {
        request.method = "POST";
    }
    CloudSession* s = &session;
    Attempt execute = [request, bodyPath, s, cancel]() -> QCoro::Task<CloudResponse> {
        auto file = std::make_unique<QFile>(bodyPath);
        if (!file->open(QIODevice::ReadOnly)) {
            throw Error(QStringLiteral("Could not read the upload body: %1").arg(file->errorString()),
                        QStringLiteral("CloudUploadFileError"));
        }
        co_return co_await runExchange(*s, request, file.release(), cancel);
    };
    QString method = QStringLiteral("upload");
    co_return co_await performInternal(std::move(policy), std::move(label), std::move(method), std::move(execute),
                                       session, cancel, std::move(trace));
}

} // namespace velka
