#include "cloud/CloudRequest.h"
#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

CloudHttpRequest getRequest(const FakeHttpServer& server, const QString& path = QStringLiteral("/check"))
{
    CloudHttpRequest r(QUrl(server.baseUrl().toString() + path));
    r.timeout = 5s;
    return r;
}

CloudRequestPolicy policyWith(int attempts, double jitter = 0.0)
{
    CloudRequestPolicy p = CloudRequestPolicy::transcription();
    p.maxAttempts = attempts;
    p.jitter = jitter;
    return p;
}

CloudTransportErrorCode transportCode(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const CloudTransportError& t) {
        return t.code();
    } catch (...) {
        ADD_FAILURE() << "not a transport error: " << errorMessage(e).toStdString();
        return CloudTransportErrorCode::unknown;
    }
}

TelemetryAttributeValue attr(const RecordingTelemetryRecorder::SpanSummary& span, const QString& key)
{
    return span.allAttributes().value(key);
}

// Every value an attribute took while the span was open, in order.
QList<TelemetryAttributeValue> addedValues(const RecordingTelemetryRecorder& recorder, const QString& key)
{
    QList<TelemetryAttributeValue> out;
    for (const auto& a : recorder.attributesAdded()) {
        if (a.attributes.contains(key)) {
            out.append(a.attributes.value(key));
        }
    }
    return out;
}

} // namespace

TEST(CloudRequestPolicyTest, PresetsMatchTheirTrafficKinds)
{
    struct Row {
        const CloudRequestPolicy& policy;
        const char* label;
        int attempts;
        double base, max, jitter;
    } rows[] = {
        {CloudRequestPolicy::transcription(), "transcription", 3, 0.6, 4.0, 0.2},
        {CloudRequestPolicy::validation(), "validation", 2, 0.4, 2.0, 0.1},
        {CloudRequestPolicy::aiTransform(), "ai_transform", 2, 0.5, 3.0, 0.2},
    };
    const QSet<int> statuses{408, 425, 429, 500, 502, 503, 504};
    const QSet<CloudTransportErrorCode> transport{
        CloudTransportErrorCode::timedOut, CloudTransportErrorCode::cannotConnectToHost,
        CloudTransportErrorCode::networkConnectionLost, CloudTransportErrorCode::notConnectedToInternet,
        CloudTransportErrorCode::dnsLookupFailed};
    for (const auto& row : rows) {
        EXPECT_EQ(row.policy.label, QString::fromLatin1(row.label));
        EXPECT_EQ(row.policy.maxAttempts, row.attempts);
        EXPECT_DOUBLE_EQ(row.policy.baseDelay, row.base);
        EXPECT_DOUBLE_EQ(row.policy.maxDelay, row.max);
        EXPECT_DOUBLE_EQ(row.policy.jitter, row.jitter);
        EXPECT_EQ(row.policy.retryableStatusCodes, statuses);
        EXPECT_EQ(row.policy.retryableTransportErrors, transport);
    }
}

TEST(CloudRequestPolicyTest, DelayFollowsBackoffJitterAndRetryAfterCap)
{
    const auto& t = CloudRequestPolicy::transcription();
    const auto& v = CloudRequestPolicy::validation();
    const auto& a = CloudRequestPolicy::aiTransform();
    struct Row {
        const CloudRequestPolicy* policy;
        int attempt;
        std::optional<double> retryAfter;
        double unit;
        double expected;
    } rows[] = {
        {&t, 1, std::nullopt, 0.0, 0.6},  {&t, 1, std::nullopt, 1.0, 0.72}, {&t, 2, std::nullopt, 0.0, 1.2},
        {&t, 2, std::nullopt, 1.0, 1.44}, {&t, 5, std::nullopt, 0.0, 4.0},  {&t, 0, std::nullopt, 0.0, 0.6},
        {&v, 1, std::nullopt, 0.0, 0.4},  {&v, 1, std::nullopt, 1.0, 0.44}, {&a, 1, std::nullopt, 1.0, 0.6},
        {&t, 1, 2.0, 0.7, 2.0},           {&t, 1, 120.0, 0.0, 4.0},         {&v, 1, 10.0, 0.0, 2.0},
        {&t, 1, 0.0, 0.0, 0.6}, // zero falls back to the backoff
        {&t, 1, 2.5, 0.0, 2.5},           {&a, 1, 0.25, 1.0, 0.25},
        {&t, 1, std::numeric_limits<double>::max(), 0.0, 4.0},
        {&t, 1, std::numeric_limits<double>::infinity(), 0.0, 4.0},
        {&t, 1, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.6},
    };
    for (const auto& row : rows) {
        EXPECT_NEAR(CloudRequest::retryDelay(row.attempt, *row.policy, row.retryAfter, row.unit), row.expected, 1e-9)
            << "attempt " << row.attempt << " unit " << row.unit;
    }
    CloudRequestPolicy noJitter = t;
    noJitter.jitter = 0;
    EXPECT_DOUBLE_EQ(CloudRequest::retryDelay(2, noJitter, std::nullopt, 1.0), 1.2);
}

TEST(CloudRequestPolicyTest, RetryAfterReadsSecondsAndHttpDates)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(9, 0, 0), Qt::UTC);
    struct Row {
        const char* header; // nullptr: absent
        std::optional<double> expected;
    } rows[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" 2 ", 2.0},
        {"0", 0.0},
        {"007", 7.0},
        {"12345678901234567890", 12345678901234567890.0},
        // Decimals and exponents are numbers of seconds too.
        {"1.5", 1.5},
        {"2.", 2.0},
        {".25", 0.25},
        {"+5", 5.0},
        {"1e3", 1000.0},
        {"2.5E-1", 0.25},
        // Below zero, or not a number: no wait, so the backoff applies.
        {"-3", 0.0},
        {"-0.5", 0.0},
        {"nan", 0.0},
        {"-NaN", 0.0},
        {"1e-400", 0.0},
        // Endless or beyond a double: the longest wait, which the policy's cap bounds.
        {"inf", std::numeric_limits<double>::max()},
        {"Infinity", std::numeric_limits<double>::max()},
        {"1e400", std::numeric_limits<double>::max()},
        {"-inf", 0.0},
        {"-1e400", 0.0},
        // Neither a number nor a date.
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5.2", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"infinite", std::nullopt},
        {"5 s", std::nullopt},
        {"soon", std::nullopt},
        {"Thu, 15 Jan 2026 09:00:10 GMT", 10.0},
        {"Thu, 15 Jan 2026 08:59:00 GMT", 0.0},
        {"Thu, 15 Jan 2026 09:00:10 +0100", std::nullopt},
    };
    for (const auto& row : rows) {
        CloudResponse response;
        if (row.header) {
            response.headers.append(qMakePair(QByteArray("retry-after"), QByteArray(row.header)));
        }
        const auto got = CloudRequest::retryAfterSeconds(response, now);
        ASSERT_EQ(got.has_value(), row.expected.has_value()) << (row.header ? row.header : "(absent)");
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *row.expected) << row.header;
        }
    }
}

TEST(CloudRequestPolicyTest, StatusCategories)
{
    const std::pair<int, const char*> rows[] = {{401, "auth"}, {403, "auth"}, {408, "timeout"}, {429, "quota"},
                                                {404, "validation"}, {422, "validation"}, {500, "provider"},
                                                {503, "provider"}, {302, "unknown"}, {600, "unknown"}};
    for (const auto& [status, category] : rows) {
        EXPECT_EQ(CloudRequest::httpErrorCategory(status), QString::fromLatin1(category)) << status;
    }
}

// Scripted statuses on one route: how many attempts, which status comes back, which events.
TEST(CloudRequestTest, StatusRetryTable)
{
    struct Row {
        QList<int> statuses;
        int maxAttempts;
        int expectedAttempts;
        int expectedStatus;
        QStringList expectedEvents;
    };
    const QList<Row> rows = {
        {{200}, 3, 1, 200, {}},
        {{404}, 3, 1, 404, {"cloudFailure|Cloud request failed (404)|category=validation"}},
        {{401}, 3, 1, 401, {"cloudFailure|Cloud request failed (401)|category=auth"}},
        {{403}, 3, 1, 403, {"cloudFailure|Cloud request failed (403)|category=auth"}},
        {{500, 200}, 3, 2, 200, {"cloudRetry|Cloud retry 2/3 (500)|status=500"}},
        {{503, 503, 503},
         3,
         3,
         503,
         {"cloudRetry|Cloud retry 2/3 (503)|status=503", "cloudRetry|Cloud retry 3/3 (503)|status=503",
          "cloudFailure|Cloud request failed (503)|category=provider"}},
        {{429, 429}, 2, 2, 429,
         {"cloudRetry|Cloud retry 2/2 (429)|status=429", "cloudFailure|Cloud request failed (429)|category=quota"}},
        {{503}, 0, 1, 503, {"cloudFailure|Cloud request failed (503)|category=provider"}},
        {{202}, 3, 1, 202, {}},
    };
    for (const auto& row : rows) {
        FakeHttpServer server;
        CloudTestHarness h;
        for (int status : row.statuses) {
            server.enqueue("GET", "/check", FakeHttpReply::text(status, "body " + QByteArray::number(status)));
        }
        const auto response = h.run(CloudRequest::perform(getRequest(server), h.session, policyWith(row.maxAttempts)));
        EXPECT_EQ(response.statusCode, row.expectedStatus);
        EXPECT_EQ(response.body, "body " + QByteArray::number(row.expectedStatus));
        EXPECT_EQ(server.requestCount(), row.expectedAttempts);
        EXPECT_EQ(h.eventLines(), row.expectedEvents) << row.statuses.first();
        for (const auto& e : h.events) {
            EXPECT_EQ(e.source, std::optional<QString>(QStringLiteral("127.0.0.1")));
        }
        const auto spans = h.requestSpans();
        ASSERT_EQ(spans.size(), 1);
        EXPECT_EQ(spans[0].endCount, 1);
        EXPECT_EQ(attr(spans[0], "velka.retry.max_attempts").intValue(), std::max(1, row.maxAttempts));
        EXPECT_EQ(attr(spans[0], "http.response.status_code").intValue(), row.expectedStatus);
        EXPECT_EQ(spans[0].end->status.kind(),
                  row.expectedStatus >= 400 ? TelemetryStatus::Kind::error : TelemetryStatus::Kind::ok);
    }
}

TEST(CloudRequestTest, SpanCarriesStartRetryAndEndAttributes)
{
    FakeHttpServer server;
    CloudTestHarness h;
    h.randomDraw = 0.5;
    server.enqueue("GET", "/check", FakeHttpReply::text(500, "x"));
    server.enqueue("GET", "/check", FakeHttpReply::text(200, "ok"));
    h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::transcription()));

    const auto span = h.requestSpans().at(0);
    const TelemetryAttributes expectedStart{{"velka.phase", "cloud"},
                                            {"server.address", "127.0.0.1"},
                                            {"http.request.method", "GET"},
                                            {"velka.cloud.policy", "transcription"},
                                            {"velka.retry.max_attempts", 3}};
    EXPECT_EQ(span.startAttributes, expectedStart);
    // 0.6 s + 0.6 × (0.5 × 0.2) = 0.66 s
    EXPECT_EQ(addedValues(*h.recorder, "velka.retry.delay_ms"), QList<TelemetryAttributeValue>{660});
    EXPECT_EQ(addedValues(*h.recorder, "velka.retry.attempt"), QList<TelemetryAttributeValue>{1});
    EXPECT_EQ(addedValues(*h.recorder, "velka.retry.next_attempt"), QList<TelemetryAttributeValue>{2});
    EXPECT_EQ(addedValues(*h.recorder, "http.response.status_code"), (QList<TelemetryAttributeValue>{500, 200}));
    EXPECT_EQ(attr(span, "velka.retry.count").intValue(), 1);
    EXPECT_EQ(span.end->status, TelemetryStatus::ok());

    // A trace context makes the request a child of the caller's span.
    TelemetryContext context;
    context.traceID = TelemetryTraceID(QStringLiteral("trace-1"));
    context.parentSpanID = TelemetrySpanID(QStringLiteral("parent-1"));
    server.enqueue("GET", "/check", FakeHttpReply::text(200, "ok"));
    h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::transcription(),
                                CancelToken::none(), context));
    const auto child = h.requestSpans().at(1);
    EXPECT_EQ(child.span.traceID, context.traceID);
    EXPECT_EQ(child.span.parentSpanID, context.parentSpanID);
}

TEST(CloudRequestTest, RetryAfterHeaderSetsTheWait)
{
    struct Row {
        QByteArray header;
        qint64 expectedMs;
    } rows[] = {{"2", 2000},   {"2.5", 2500}, {"0.25", 250}, {"120", 4000}, {"+5", 4000},     {"1e9", 4000},
                {"inf", 4000}, {"0", 660},    {"-1", 660},   {"-2.5", 660}, {"nan", 660},     {"later", 660},
                {"0x10", 660}};
    for (const auto& row : rows) {
        FakeHttpServer server;
        CloudTestHarness h;
        server.enqueue("GET", "/check", FakeHttpReply::text(429, "slow down", {{"Retry-After", row.header}}));
        server.enqueue("GET", "/check", FakeHttpReply::text(200, "ok"));
        h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::transcription()));
        EXPECT_EQ(h.retryDelaysMs(), QList<qint64>{row.expectedMs}) << row.header.constData();
        EXPECT_EQ(h.clock.monotonic(), std::chrono::milliseconds(row.expectedMs));
    }
}

// Transport failures: which are retried and what is finally thrown.
TEST(CloudRequestTest, TransportErrorTable)
{
    using A = FakeHttpReply::Action;
    struct Row {
        const char* name;
        std::optional<A> action; // nullopt: nothing listens on the port
        QByteArray raw;
        int expectedServerRequests;
        int expectedRetries;
        CloudTransportErrorCode expected;
    };
    const Row rows[] = {
        {"refused", std::nullopt, {}, 0, 1, CloudTransportErrorCode::cannotConnectToHost},
        // Each attempt sends the request once: nothing re-sends it behind the retry policy.
        {"closed without reply", A::closeWithoutReply, {}, 2, 1, CloudTransportErrorCode::networkConnectionLost},
        {"truncated body", A::truncated, {}, 2, 1, CloudTransportErrorCode::networkConnectionLost},
        // A server speaking another protocol is a bad server response, and asking again is futile.
        {"not HTTP", A::sendRaw, "SSH-2.0-OpenSSH_9.2\r\n", 1, 0, CloudTransportErrorCode::badServerResponse},
        {"garbage without a line end", A::sendRaw, "\x16\x03\x01", 1, 0, CloudTransportErrorCode::badServerResponse},
        {"status line not HTTP/1.x", A::sendRaw, "HTTP/9 200 OK\r\n\r\n", 1, 0, CloudTransportErrorCode::badServerResponse},
        {"status outside the HTTP classes", A::sendRaw, "HTTP/1.1 020 OK\r\nContent-Length: 0\r\n\r\n", 1, 0,
         CloudTransportErrorCode::badServerResponse},
        {"malformed header", A::sendRaw, "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", 1, 0,
         CloudTransportErrorCode::badServerResponse},
        {"malformed chunk", A::sendRaw, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 1, 0,
         CloudTransportErrorCode::badServerResponse},
    };
    for (const auto& row : rows) {
        FakeHttpServer server;
        CloudTestHarness h;
        CloudHttpRequest request = getRequest(server);
        if (!row.action) {
            request.url.setPort(FakeHttpServer::refusedPort());
        } else {
            // More replies than attempts: a re-send would be answered, and counted.
            for (int i = 0; i < 6; ++i) {
                FakeHttpReply reply = FakeHttpReply::withAction(*row.action, row.raw);
                reply.body = QByteArray(2000, 'x');
                server.enqueue("GET", "/check", reply);
            }
        }
        std::exception_ptr error;
        try {
            h.run(CloudRequest::perform(request, h.session, CloudRequestPolicy::validation()));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(transportCode(error), row.expected) << row.name;
        EXPECT_EQ(server.requestCount(), row.expectedServerRequests) << row.name;
        EXPECT_EQ(h.retryDelaysMs().size(), row.expectedRetries) << row.name;
        ASSERT_FALSE(h.events.isEmpty());
        EXPECT_EQ(h.eventLines().last(), "cloudFailure|Cloud request failed|category=network") << row.name;
        EXPECT_EQ(attr(h.requestSpans().at(0), "error.type").stringValue(), "CloudTransportError");
    }
}

// The framings a server may choose for its reply are all read whole.
TEST(CloudRequestTest, ReplyFramingsAreReadWhole)
{
    using A = FakeHttpReply::Action;
    struct Row {
        const char* name;
        QByteArray raw;
        int status;
        QByteArray body;
    };
    const Row rows[] = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"chunked with extension and trailer",
         "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nX-T: 1\r\n\r\n",
         201, "hello!"},
        {"until the connection closes", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it", 200, "all of it"},
        {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", 404, "no"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
    };
    for (const auto& row : rows) {
        FakeHttpServer server;
        CloudTestHarness h;
        server.enqueue("GET", "/check", FakeHttpReply::withAction(A::sendRaw, row.raw));
        const auto response = h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::validation()));
        EXPECT_EQ(response.statusCode, row.status) << row.name;
        EXPECT_EQ(response.body, row.body) << row.name;
        EXPECT_EQ(server.requestCount(), 1) << row.name;
    }
}

// One transcription costs the server at most one request per attempt of the policy.
TEST(CloudRequestTest, TranscriptionSendsOncePerAttempt)
{
    using A = FakeHttpReply::Action;
    struct Row {
        const char* name;
        A action;
        QByteArray raw;
        int expectedServerRequests;
        CloudTransportErrorCode expected;
    };
    const Row rows[] = {
        {"closed without reply", A::closeWithoutReply, {}, 3, CloudTransportErrorCode::networkConnectionLost},
        {"not HTTP", A::sendRaw, "SSH-2.0-OpenSSH_9.2\r\n", 1, CloudTransportErrorCode::badServerResponse},
    };
    for (const auto& row : rows) {
        FakeHttpServer server;
        CloudTestHarness h;
        for (int i = 0; i < 10; ++i) {
            server.enqueue("POST", "/v1/audio/transcriptions", FakeHttpReply::withAction(row.action, row.raw));
        }
        CloudHttpRequest request(QUrl(server.baseUrl().toString() + "/v1/audio/transcriptions"), "POST");
        request.body = "audio";
        std::exception_ptr error;
        try {
            h.run(CloudRequest::perform(request, h.session, CloudRequestPolicy::transcription()));
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(transportCode(error), row.expected) << row.name;
        EXPECT_EQ(server.requestCount(), row.expectedServerRequests) << row.name;
    }
}

TEST(CloudRequestTest, StalledServerTimesOutOnTheIdleTimer)
{
    using A = FakeHttpReply::Action;
    for (A action : {A::stall, A::headersThenStall}) {
        FakeHttpServer server;
        CloudTestHarness h;
        CloudRequestPolicy once = CloudRequestPolicy::validation();
        once.maxAttempts = 1;
        FakeHttpReply reply = FakeHttpReply::withAction(action);
        reply.body = "{}";
        server.enqueue("GET", "/check", reply);
        CloudHttpRequest request = getRequest(server);
        request.timeout = 12s;
        std::exception_ptr error;
        bool finished = false;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                co_await CloudRequest::perform(request, h.session, once);
            } catch (...) {
                error = std::current_exception();
            }
            finished = true;
        };
        auto task = body();
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
        waitUntil([] { return false; }, 50ms); // let the headers arrive
        h.clock.advance(11s);
        waitUntil([] { return false; }, 20ms);
        EXPECT_FALSE(finished);
        h.clock.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_EQ(transportCode(error), CloudTransportErrorCode::timedOut);
        EXPECT_EQ(h.requestSpans().at(0).end->status, TelemetryStatus::error("timeout"));
        EXPECT_EQ(h.eventLines().last(), "cloudFailure|Cloud request failed|category=timeout");
    }
}

TEST(CloudRequestTest, ResponseBodyIsCapped)
{
    FakeHttpServer server;
    CloudTestHarness h;
    h.session.setMaxResponseBytes(1024);
    server.enqueue("GET", "/check", FakeHttpReply::text(200, QByteArray(64 * 1024, 'a')));
    try {
        h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::validation()));
        FAIL() << "expected responseTooLarge";
    } catch (const CloudTransportError& e) {
        EXPECT_EQ(e.code(), CloudTransportErrorCode::responseTooLarge);
    }
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(CloudRequestTest, CancellationBeforeDuringAndBetweenAttempts)
{
    using A = FakeHttpReply::Action;
    // Before: nothing is sent.
    {
        FakeHttpServer server;
        CloudTestHarness h;
        CancelToken token;
        token.cancel();
        EXPECT_THROW(h.run(CloudRequest::perform(getRequest(server), h.session, CloudRequestPolicy::transcription(), token)),
                     CancelledError);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_TRUE(h.events.isEmpty());
        EXPECT_EQ(h.requestSpans().at(0).end->status, TelemetryStatus::cancelled());
    }
    // During an attempt: the reply is aborted.
    {
        FakeHttpServer server;
        CloudTestHarness h;
        server.enqueue("GET", "/check", FakeHttpReply::withAction(A::stall));
        CancelToken token;
        bool cancelled = false;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                CloudHttpRequest request = getRequest(server);
                co_await CloudRequest::perform(std::move(request), h.session, CloudRequestPolicy::transcription(), token);
            } catch (const CancelledError&) {
                cancelled = true;
            }
        };
        auto task = body();
        ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
        token.cancel();
        ASSERT_TRUE(waitUntil([&] { return cancelled; }));
        EXPECT_TRUE(h.events.isEmpty());
        EXPECT_EQ(attr(h.requestSpans().at(0), "velka.retry.count").intValue(), 0);
        EXPECT_EQ(h.requestSpans().at(0).end->status, TelemetryStatus::cancelled());
    }
    // During the wait between attempts.
    {
        FakeHttpServer server;
        CloudTestHarness h;
        server.enqueue("GET", "/check", FakeHttpReply::text(503, "busy"));
        CancelToken token;
        bool cancelled = false;
        auto body = [&]() -> QCoro::Task<void> {
            try {
                CloudHttpRequest request = getRequest(server);
                co_await CloudRequest::perform(std::move(request), h.session, CloudRequestPolicy::transcription(), token);
            } catch (const CancelledError&) {
                cancelled = true;
            }
        };
        auto task = body();
        ASSERT_TRUE(waitUntil([&] { return h.events.size() == 1; }));
        token.cancel();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_EQ(h.events.size(), 1); // the retry event only, no failure
        EXPECT_EQ(attr(h.requestSpans().at(0), "velka.retry.count").intValue(), 1);
        EXPECT_EQ(h.requestSpans().at(0).end->status, TelemetryStatus::cancelled());
    }
}

TEST(CloudRequestTest, UploadSendsTheWholeFileOnEveryAttempt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("body.bin");
    QByteArray content;
    for (int i = 0; i < 300000; ++i) {
        content.append(char(i * 7));
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    FakeHttpServer server;
    CloudTestHarness h;
    server.enqueue("POST", "/upload", FakeHttpReply::text(502, "bad gateway"));
    server.enqueue("POST", "/upload", FakeHttpReply::json(200, "{}"));
    CloudHttpRequest request(QUrl(server.baseUrl().toString() + "/upload"), "POST");
    request.setHeader("Content-Type", "application/octet-stream");
    const auto response = h.run(CloudRequest::performUpload(request, path, h.session, CloudRequestPolicy::transcription()));
    EXPECT_EQ(response.statusCode, 200);
    ASSERT_EQ(server.requestCount(), 2);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.body, content);
        EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    }
    EXPECT_EQ(attr(h.requestSpans().at(0), "http.request.method").stringValue(), "upload");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);

    // A missing body file is not a transport error and is not retried.
    CloudTestHarness h2;
    EXPECT_THROW(h2.run(CloudRequest::performUpload(request, dir.filePath("missing"), h2.session,
                                                    CloudRequestPolicy::transcription())),
                 Error);
    EXPECT_EQ(server.requestCount(), 2);
}

TEST(CloudRequestTest, SendsTheRequestExactlyAsBuilt)
{
    FakeHttpServer server;
    CloudTestHarness h;
    server.enqueue("POST", "/v1/things", FakeHttpReply::json(201, R"({"ok":true})"));
    CloudHttpRequest request(QUrl(server.baseUrl().toString() + "/v1/things?a=1&b=two"), "POST");
    request.setHeader("Authorization", "Bearer k");
    request.setHeader("Content-Type", "application/json");
    request.body = R"({"x":1})";
    const auto response = h.run(CloudRequest::perform(request, h.session, CloudRequestPolicy::validation()));
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.header("content-type"), "application/json");
    const auto& got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.query.queryItemValue("b"), "two");
    EXPECT_EQ(got.header("Authorization"), "Bearer k");
    EXPECT_EQ(got.body, R"({"x":1})");

    // A header value holding a line break cannot smuggle another header onto the wire.
    server.enqueue("GET", "/v1/things", FakeHttpReply::json(200, "{}"));
    CloudHttpRequest smuggling(QUrl(server.baseUrl().toString() + "/v1/things"));
    smuggling.setHeader("X-Note", "a\r\nX-Injected: b");
    smuggling.setHeader("X-Plain", "c");
    h.run(CloudRequest::perform(smuggling, h.session, CloudRequestPolicy::validation()));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(1).headerCount("X-Injected"), 0);
    EXPECT_EQ(server.requests().at(1).header("X-Plain"), "c");
}

TEST(CloudRequestRedirectTest, KeysNeverFollowARedirectToAnotherOrigin)
{
    FakeHttpServer server;
    FakeHttpServer elsewhere;
    CloudTestHarness h;
    elsewhere.setFallback(FakeHttpReply::json(200, "{}"));
    server.enqueue("GET", "/check",
                   FakeHttpReply::text(302, "", {{"Location", elsewhere.baseUrl().toEncoded() + "/steal"}}));
    server.enqueue("GET", "/moved", FakeHttpReply::json(200, R"({"same":true})"));
    server.enqueue("GET", "/same", FakeHttpReply::text(301, "", {{"Location", "/moved"}}));

    CloudHttpRequest request = getRequest(server);
    request.setHeader("Authorization", "Bearer secret");
    const auto response = h.run(CloudRequest::perform(request, h.session, CloudRequestPolicy::validation()));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(elsewhere.requestCount(), 0);

    CloudHttpRequest same = getRequest(server, "/same");
    const auto followed = h.run(CloudRequest::perform(same, h.session, CloudRequestPolicy::validation()));
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, R"({"same":true})");
}
