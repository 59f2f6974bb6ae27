#include "telemetry/TelemetryRedactor.h"

#include "core/runtime/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace velka;

namespace {

// A transport failure as the cloud layer reports it: a URL error code plus a message that must
// never be searched.
class FakeTransportError : public Error, public TelemetryErrorTraits {
public:
    FakeTransportError(int code, QString message)
        : Error(std::move(message), QStringLiteral("TransportError")), m_code(code)
    {
    }
    std::optional<int> transportErrorCode() const noexcept override { return m_code; }

private:
    int m_code;
};

// An error that renders its own diagnostic description (the case name and its values).
class FakeDescribedError : public Error, public TelemetryErrorTraits {
public:
    FakeDescribedError(QString description, QString message)
        : Error(std::move(message), QStringLiteral("CloudError")), m_description(std::move(description))
    {
    }
    std::optional<QString> telemetryDescription() const override { return m_description; }

private:
    QString m_description;
};

template<typename E, typename... Args>
std::exception_ptr make(Args&&... args)
{
    return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

std::exception_ptr plain(const char* message)
{
    return make<Error>(QString::fromUtf8(message), QStringLiteral("CloudRequestError"));
}

} // namespace

TEST(TelemetryRedactorTest, OrderedRules)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* expected;
    };
    const Case cases[] = {
        // 1. the cancellation error, whatever else it says
        {"cancellation", make<CancelledError>(), "cancelled"},
        // 2. transport failures: the code alone decides
        {"url cancelled", make<FakeTransportError>(UrlErrorCode::cancelled, QStringLiteral("x")), "cancelled"},
        {"url timed out", make<FakeTransportError>(UrlErrorCode::timedOut, QString()), "timeout"},
        {"url auth required", make<FakeTransportError>(-1013, QString()), "auth"},
        {"url cert rejected", make<FakeTransportError>(-1205, QString()), "auth"},
        {"url cert required", make<FakeTransportError>(-1206, QString()), "auth"},
        {"url user cancelled auth", make<FakeTransportError>(-1012, QString()), "network"},
        {"url bad server response", make<FakeTransportError>(-1011, QString()), "network"},
        {"url not connected", make<FakeTransportError>(-1009, QString()), "network"},
        {"url unnamed code", make<FakeTransportError>(-4242, QString()), "network"},
        {"url text never searched",
         make<FakeTransportError>(-1004, QStringLiteral("quota exceeded: invalid key, cancel")), "network"},
        // 3. description substrings, in order
        {"status 429", plain("Request failed with status 429."), "quota"},
        {"status 401", plain("Request failed with status 401."), "unknown"},
        {"status 403", plain("Request failed with status 403."), "unknown"},
        {"status 500", plain("Request failed with status 500."), "unknown"},
        {"quota exceeded", plain("ElevenLabs quota exceeded."), "quota"},
        {"rate limit", plain("ElevenLabs rate limit reached. Please try again later."), "quota"},
        {"invalid api key is auth", plain("INVALID API KEY"), "auth"},
        {"cancel before timeout", plain("timeout after cancel"), "cancelled"},
        {"cancellation word", plain("Cancellation requested"), "cancelled"},
        {"upper-case timeout", plain("TIMEOUT"), "timeout"},
        {"timed out", plain("The request timed out."), "timeout"},
        {"timedout needs blank", plain("timedout"), "unknown"},
        {"author", plain("Unknown author"), "auth"},
        {"oauth", plain("OAuth refresh failed"), "auth"},
        {"forbidden", plain("Forbidden"), "auth"},
        {"unauthorized", plain("Unauthorized"), "auth"},
        {"quota before network", plain("network quota"), "quota"},
        {"offline", plain("You appear to be offline."), "network"},
        {"connection", plain("Connection reset"), "network"},
        {"validation", plain("Validation failed"), "validation"},
        {"invalid", plain("The file is invalid."), "validation"},
        {"provider", plain("The provider returned an error."), "provider"},
        {"network before validation", plain("invalid network"), "network"},
        // 4. nothing matched
        {"nothing", plain("Something odd happened."), "unknown"},
        {"empty", make<Error>(QString(), QString()), "unknown"},
        // descriptions of other kinds of error
        {"own rendering: missingAPIKey", make<FakeDescribedError>(QStringLiteral("missingAPIKey"),
                                                                   QStringLiteral("Add your API key.")),
         "unknown"},
        {"own rendering: invalidURL", make<FakeDescribedError>(QStringLiteral("invalidURL"), QString()),
         "validation"},
        {"type name is part of the description", make<Error>(QStringLiteral("Took too long."),
                                                             QStringLiteral("TimeoutError")),
         "timeout"},
        {"std::exception what()", std::make_exception_ptr(std::runtime_error("connection refused")), "network"},
        {"non-standard exception", std::make_exception_ptr(42), "unknown"},
        {"null", std::exception_ptr(), "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelemetryRedactor::errorCategory(c.error), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(TelemetryRedactorTest, ReferenceOverloadAndDescriptionNeverLeakBeyondTheWord)
{
    const Error error(QStringLiteral("secret transcript words about quota"), QStringLiteral("X"));
    EXPECT_EQ(TelemetryRedactor::errorCategory(error), QStringLiteral("quota"));
    EXPECT_EQ(TelemetryRedactor::errorDescription(error),
              QStringLiteral("X(\"secret transcript words about quota\")"));
    // Every result is one of the eight words.
    const QStringList words{"cancelled", "timeout", "auth", "network", "quota", "validation", "provider", "unknown"};
    for (const char* text : {"", "a", "cancel", "429", "provider", "ünïcödé"}) {
        EXPECT_TRUE(words.contains(TelemetryRedactor::categoryForDescription(QString::fromUtf8(text)))) << text;
    }
}

TEST(TelemetryRedactorTest, QtNetworkErrorsMapToUrlCodes)
{
    struct Case {
        QNetworkReply::NetworkError qt;
        const char* expected;
    };
    const Case cases[] = {
        {QNetworkReply::OperationCanceledError, "cancelled"},
        {QNetworkReply::TimeoutError, "timeout"},
        {QNetworkReply::ProxyTimeoutError, "timeout"},
        {QNetworkReply::AuthenticationRequiredError, "auth"},
        {QNetworkReply::ProxyAuthenticationRequiredError, "auth"},
        {QNetworkReply::HostNotFoundError, "network"},
        {QNetworkReply::ConnectionRefusedError, "network"},
        {QNetworkReply::RemoteHostClosedError, "network"},
        {QNetworkReply::SslHandshakeFailedError, "network"},
        {QNetworkReply::UnknownNetworkError, "network"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelemetryRedactor::categoryForUrlErrorCode(urlErrorCodeFor(c.qt)), QString::fromUtf8(c.expected))
            << int(c.qt);
    }
}
