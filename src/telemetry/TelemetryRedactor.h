#pragma once

// Reduces any error to one of eight category words for telemetry:
//   "cancelled", "timeout", "auth", "network", "quota", "validation", "provider", "unknown".
// Only the word leaves the redactor; the error's text never does. Callers put the word in the
// "error.category" attribute (beside "error.type" = velka::errorTypeName) and in
// TelemetryStatus::error(word) with no message.
//
// The rules run in this order; the first that applies decides:
//   1. velka::CancelledError                                    -> "cancelled"
//   2. a transport failure (an error whose TelemetryErrorTraits::transportErrorCode() returns a
//      code): decided by the code alone, the description is never searched:
//        cancelled -999 -> "cancelled"; timed out -1001 -> "timeout";
//        user authentication required -1013, client certificate rejected -1205,
//        client certificate required -1206 -> "auth"; every other code -> "network".
//   3. the error's description, lower-cased, searched for these substrings in order:
//        "cancel" -> cancelled; "timeout", "timed out" -> timeout;
//        "unauthorized", "forbidden", "api key", "auth" -> auth;
//        "quota", "rate limit", "429" -> quota; "network", "offline", "connection" -> network;
//        "validation", "invalid" -> validation; "provider" -> provider.
//   4. otherwise "unknown" (also for an empty description and for a null exception_ptr).
//
// The description of an error:
//   - an error deriving from TelemetryErrorTraits whose telemetryDescription() returns a text:
//     that text (use it to give the diagnostic rendering of an error, e.g. `invalidURL`);
//   - a velka::Error: its type name followed by its message in parentheses and double quotes,
//     e.g. `CloudRequestError("Request failed with status 429.")`;
//   - any other std::exception: what();
//   - anything else: empty.
//
// How another area classifies its errors: derive the error class from velka::Error and from
// TelemetryErrorTraits, and override
//   - transportErrorCode() for failures of the HTTP/WebSocket transport (no HTTP response was
//     received). urlErrorCodeFor(QNetworkReply::NetworkError) maps Qt's codes onto the codes
//     above; an error that carries an HTTP status is not a transport failure and should leave
//     this at its default so its message decides;
//   - telemetryDescription() where the user-facing message alone would not carry the words
//     that should decide (for example a timeout whose message says "took too long").
//
// Pure, stateless and thread-safe: call it from any thread.

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

namespace velka {

// URL error codes of the transport. The named ones are those the rules single out or that the
// transport commonly reports; any other int is accepted too and counts as "network".
namespace UrlErrorCode {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int badServerResponse = -1011;
inline constexpr int userCancelledAuthentication = -1012;
inline constexpr int userAuthenticationRequired = -1013;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int clientCertificateRejected = -1205;
inline constexpr int clientCertificateRequired = -1206;
} // namespace UrlErrorCode

// Optional second base of an error class; see the header comment.
class TelemetryErrorTraits {
public:
    virtual ~TelemetryErrorTraits();

    // The transport failure's URL error code, or nullopt when the error is not one.
    virtual std::optional<int> transportErrorCode() const noexcept { return std::nullopt; }
    // The diagnostic rendering searched for category words, or nullopt for the default.
    virtual std::optional<QString> telemetryDescription() const { return std::nullopt; }
};

// Qt's transport failure codes as URL error codes: OperationCanceledError -> cancelled,
// TimeoutError -> timedOut, (Proxy)AuthenticationRequiredError -> userAuthenticationRequired,
// host/connection/session failures to their nearest codes, anything else -> unknown (-1).
int urlErrorCodeFor(QNetworkReply::NetworkError error) noexcept;

namespace TelemetryRedactor {

inline const QString cancelled = QStringLiteral("cancelled");
inline const QString timeout = QStringLiteral("timeout");
inline const QString auth = QStringLiteral("auth");
inline const QString network = QStringLiteral("network");
inline const QString quota = QStringLiteral("quota");
inline const QString validation = QStringLiteral("validation");
inline const QString provider = QStringLiteral("provider");
inline const QString unknown = QStringLiteral("unknown");

// The category word of `error`. Never throws.
QString errorCategory(const std::exception_ptr& error) noexcept;
QString errorCategory(const std::exception& error) noexcept;

// The word for a transport failure's URL error code (rule 2 alone).
QString categoryForUrlErrorCode(int code);
// The word for a description (rules 3 and 4 alone).
QString categoryForDescription(const QString& description);
// The description searched for `error` (see the header comment), before lower-casing.
QString errorDescription(const std::exception& error);

} // namespace TelemetryRedactor

} // namespace velka
