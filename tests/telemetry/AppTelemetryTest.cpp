#include "telemetry/AppTelemetry.h"
#include "telemetry/LocalTelemetryStore.h"

#include "core/runtime/Error.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace velka;
using velka::test::ManualClock;
using velka::test::RecordingTelemetryRecorder;
using velka::test::ScopedTelemetryRecorder;
namespace Key = velka::TelemetryAttributeKey;

namespace {

class CloudRequestError : public Error {
public:
    explicit CloudRequestError(QString message) : Error(std::move(message), QStringLiteral("CloudRequestError")) {}
};

class AppTelemetryTest : public ::testing::Test {
protected:
    void SetUp() override { AppTelemetry::setClock(&clock); }
    void TearDown() override { AppTelemetry::setClock(nullptr); }

    ManualClock clock;
    std::shared_ptr<RecordingTelemetryRecorder> recorder = std::make_shared<RecordingTelemetryRecorder>();
    ScopedTelemetryRecorder installed{recorder};
};

} // namespace

TEST_F(AppTelemetryTest, SpansWithoutContextStartTracesOfTheirOwn)
{
    const TelemetrySpan a = AppTelemetry::startSpan(TelemetrySpanName::textInsertion, std::nullopt);
    const TelemetrySpan b = AppTelemetry::startSpan(TelemetrySpanName::textInsertion, std::nullopt);
    EXPECT_NE(a.traceID, b.traceID);
    EXPECT_NE(a.spanID, b.spanID);
    EXPECT_FALSE(a.parentSpanID.has_value());
    EXPECT_FALSE(a.jobID.has_value());
    EXPECT_FALSE(a.generation.has_value());
    EXPECT_EQ(a.startedAt, clock.now());
    EXPECT_EQ(a.traceID.rawValue().size(), 36);

    // A context whose trace id was never set gets a trace of its own rather than an empty one,
    // but keeps what else it carries.
    TelemetryContext unset;
    unset.generation = 9;
    const TelemetrySpan c = AppTelemetry::startSpan(TelemetrySpanName::textInsertion, unset);
    EXPECT_EQ(c.traceID.rawValue().size(), 36);
    EXPECT_EQ(c.generation, 9);
}

TEST_F(AppTelemetryTest, ParentChildChainFollowsTheDictationTrace)
{
    const QUuid job = QUuid::createUuid();
    TelemetryContext root = TelemetryContext::forJob(job, 4);
    root.attributes.insert(Key::destination, "inbox"); // never inherited by children

    const TelemetrySpan stack = AppTelemetry::startSpan(TelemetrySpanName::stackSession, root,
                                                        {{Key::phase, TelemetryPhase::stack}});
    const TelemetryContext child = stack.childContext();
    const TelemetrySpan segment = AppTelemetry::startSpan(TelemetrySpanName::stackSegment, child);
    const TelemetrySpan sibling = AppTelemetry::startSpan(TelemetrySpanName::stackSegment, child);
    const TelemetrySpan pipeline =
        AppTelemetry::startSpan(TelemetrySpanName::transcriptionPipeline, segment.childContext());

    const TelemetryTraceID jobTrace(job.toString(QUuid::WithoutBraces).toUpper());
    for (const auto* span : {&stack, &segment, &sibling, &pipeline}) {
        EXPECT_EQ(span->traceID, jobTrace) << span->name.toStdString();
        EXPECT_EQ(span->jobID, job);
        EXPECT_EQ(span->generation, 4);
        EXPECT_TRUE(span->attributes.isEmpty());
        EXPECT_TRUE(span->links.isEmpty());
    }
    EXPECT_FALSE(stack.parentSpanID.has_value()); // the root context has no parent
    EXPECT_EQ(child.parentSpanID, stack.spanID);
    EXPECT_TRUE(child.attributes.isEmpty());
    EXPECT_EQ(segment.parentSpanID, stack.spanID);
    EXPECT_EQ(sibling.parentSpanID, stack.spanID);
    EXPECT_NE(segment.spanID, sibling.spanID);
    EXPECT_EQ(pipeline.parentSpanID, segment.spanID);

    // The recorder saw the spans as opened, start attributes apart from the span's own map.
    const auto spans = recorder->spans();
    ASSERT_EQ(spans.size(), 4);
    EXPECT_EQ(spans[0].span.spanID, stack.spanID);
    EXPECT_EQ(spans[0].startAttributes, (TelemetryAttributes{{Key::phase, "stack"}}));
    EXPECT_EQ(spans[3].span.parentSpanID, segment.spanID);
}

TEST_F(AppTelemetryTest, AttributesFlowToTheRecorderAndTheSpanEndsOnce)
{
    const TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::cloudRequest, std::nullopt,
                                                       {{Key::phase, "cloud"}, {Key::retryCount, 0}});
    const TelemetrySpan copy = span;
    span.addAttributes({{Key::retryAttempt, 1}, {Key::httpResponseStatusCode, 503}});
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(copy.end(TelemetryStatus::ok(), {{Key::result, "inserted"}}));
    EXPECT_TRUE(span.isEnded());
    EXPECT_FALSE(span.end(TelemetryStatus::cancelled()));                  // already ended
    EXPECT_FALSE(span.endWithError(std::make_exception_ptr(CancelledError())));
    span.addAttributes({{Key::retryAttempt, 2}});                          // dropped after the end

    const auto summary = recorder->span(TelemetrySpanName::cloudRequest);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->endCount, 1);
    EXPECT_EQ(summary->end->status, TelemetryStatus::ok());
    EXPECT_EQ(summary->end->endedAt, span.startedAt.addMSecs(1500));
    EXPECT_EQ(recorder->attributesAdded().size(), 1);
    EXPECT_EQ(summary->allAttributes(),
              (TelemetryAttributes{{Key::phase, "cloud"},
                                   {Key::retryCount, 0},
                                   {Key::retryAttempt, 1},
                                   {Key::httpResponseStatusCode, 503},
                                   {Key::result, "inserted"}}));
}

TEST_F(AppTelemetryTest, EndingForAFailureRecordsOnlyTheCategoryAndType)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        TelemetryStatus status;
        TelemetryAttributes endAttributes;
    };
    const Case cases[] = {
        {"cancellation", std::make_exception_ptr(CancelledError()), TelemetryStatus::cancelled(), {}},
        {"own error",
         std::make_exception_ptr(CloudRequestError(QStringLiteral("Request failed with status 429."))),
         TelemetryStatus::error(QStringLiteral("quota")),
         {{Key::errorCategory, "quota"}, {Key::errorType, "CloudRequestError"}, {Key::retryCount, 2}}},
        {"standard exception", std::make_exception_ptr(std::runtime_error("disk said no")),
         TelemetryStatus::error(QStringLiteral("unknown")),
         {{Key::errorCategory, "unknown"}, {Key::errorType, "std::exception"}, {Key::retryCount, 2}}},
    };
    for (const auto& c : cases) {
        const TelemetrySpan span = AppTelemetry::startSpan(QString::fromUtf8(c.name), std::nullopt);
        EXPECT_TRUE(span.endWithError(c.error, {{Key::retryCount, 2}}));
        const auto summary = recorder->span(QString::fromUtf8(c.name));
        ASSERT_TRUE(summary && summary->end) << c.name;
        EXPECT_EQ(summary->end->status, c.status) << c.name;
        EXPECT_FALSE(summary->end->status.message().has_value()) << c.name;
        EXPECT_EQ(summary->end->attributes, c.endAttributes) << c.name;
    }
}

TEST_F(AppTelemetryTest, WithSpanPassesResultsAndErrorsThroughAndEndsTheSpan)
{
    const TelemetryContext root = TelemetryContext::forJob(QUuid::createUuid(), 1);

    // Result through, child work under the span, ended ok.
    std::optional<TelemetryContext> seen;
    const int value = AppTelemetry::withSpan(TelemetrySpanName::textTransform, root, {{Key::phase, "transform"}},
                                             [&](const TelemetrySpan& span) {
                                                 seen = span.childContext();
                                                 return 42;
                                             });
    EXPECT_EQ(value, 42);
    auto summary = recorder->span(TelemetrySpanName::textTransform);
    ASSERT_TRUE(summary && summary->end);
    EXPECT_EQ(seen->parentSpanID, summary->span.spanID);
    EXPECT_EQ(summary->span.traceID, root.traceID);
    EXPECT_EQ(summary->end->status, TelemetryStatus::ok());

    // The operation's own end wins.
    AppTelemetry::withSpan(TelemetrySpanName::stackCommit, root, [](const TelemetrySpan& span) {
        span.end(TelemetryStatus::ok(), {{Key::result, "saved_to_inbox"}});
    });
    summary = recorder->span(TelemetrySpanName::stackCommit);
    EXPECT_EQ(summary->endCount, 1);
    EXPECT_EQ(summary->end->attributes.value(Key::result), TelemetryAttributeValue("saved_to_inbox"));

    // The very same error object comes out.
    const CloudRequestError thrown(QStringLiteral("Request failed with status 500."));
    try {
        AppTelemetry::withSpan(TelemetrySpanName::cloudRequest, root, [&](const TelemetrySpan&) -> int {
            throw thrown;
        });
        ADD_FAILURE() << "no error";
    } catch (const CloudRequestError& error) {
        EXPECT_EQ(error.message(), thrown.message());
    }
    summary = recorder->span(TelemetrySpanName::cloudRequest);
    EXPECT_EQ(summary->end->status, TelemetryStatus::error(QStringLiteral("unknown")));
}

TEST_F(AppTelemetryTest, WithSpanAroundCoroutinesKeepsTheOperationAliveAndEndsWithTheTask)
{
    // The operation is a temporary lambda whose captures are used after it suspends.
    auto task = AppTelemetry::withSpan(TelemetrySpanName::realtimeAudioSend, std::nullopt,
                                       [this, text = QStringLiteral("chunks sent")](TelemetrySpan) -> QCoro::Task<QString> {
                                           co_await clock.sleep(std::chrono::seconds(2));
                                           co_return text;
                                       });
    auto summary = recorder->span(TelemetrySpanName::realtimeAudioSend);
    ASSERT_TRUE(summary.has_value());
    EXPECT_FALSE(summary->end.has_value()); // still running
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(velka::test::runTask(std::move(task)), QStringLiteral("chunks sent"));
    summary = recorder->span(TelemetrySpanName::realtimeAudioSend);
    ASSERT_TRUE(summary->end.has_value());
    EXPECT_EQ(summary->end->status, TelemetryStatus::ok());
    EXPECT_EQ(summary->end->endedAt, summary->span.startedAt.addSecs(2));

    // A cancelled operation ends its span cancelled and the cancellation comes out.
    CancelToken token;
    auto cancelled = AppTelemetry::withSpan(TelemetrySpanName::realtimeTranscription, std::nullopt,
                                            [this, token](TelemetrySpan) -> QCoro::Task<void> {
                                                co_await clock.sleep(std::chrono::seconds(5), token);
                                            });
    token.cancel();
    EXPECT_THROW(velka::test::runTask(std::move(cancelled)), CancelledError);
    summary = recorder->span(TelemetrySpanName::realtimeTranscription);
    ASSERT_TRUE(summary && summary->end);
    EXPECT_EQ(summary->end->status, TelemetryStatus::cancelled());
    EXPECT_TRUE(summary->end->attributes.isEmpty());
}

TEST_F(AppTelemetryTest, EventsBelongToTheContextsTraceAndParentSpan)
{
    const TelemetrySpan session = AppTelemetry::startSpan(TelemetrySpanName::realtimeSession, std::nullopt);
    AppTelemetry::recordEvent(TelemetryEventName::audioBufferDrop, session.childContext(), TelemetrySeverity::warning,
                              {{Key::audioDroppedBytes, 3200}});
    AppTelemetry::recordEvent(TelemetryEventName::audioBufferDrop, std::nullopt, TelemetrySeverity::warning);
    const auto events = recorder->events();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].traceID, session.traceID);
    EXPECT_EQ(events[0].spanID, session.spanID);
    EXPECT_EQ(events[0].timestamp, clock.now());
    EXPECT_EQ(events[0].attributes.value(Key::audioDroppedBytes), TelemetryAttributeValue(3200));
    EXPECT_NE(events[1].traceID, session.traceID);
    EXPECT_FALSE(events[1].spanID.has_value());
}

TEST(AppTelemetrySegmentLink, LinksASegmentToItsDictation)
{
    const QUuid job = QUuid::createUuid();
    TelemetryContext withJob = TelemetryContext::forJob(job, 2);
    withJob.parentSpanID = TelemetrySpanID(QStringLiteral("DICTATION"));
    TelemetryContext withoutJob;
    withoutJob.traceID = TelemetryTraceID(QStringLiteral("T"));

    const auto link = AppTelemetry::segmentLink(withJob);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->traceID, withJob.traceID);
    EXPECT_EQ(link->spanID, TelemetrySpanID(QStringLiteral("DICTATION")));
    EXPECT_EQ(link->attributes,
              (TelemetryAttributes{{Key::linkType, "dictation_segment"},
                                   {Key::jobID, job.toString(QUuid::WithoutBraces).toUpper()}}));
    EXPECT_EQ(AppTelemetry::segmentLink(withoutJob)->attributes.value(Key::jobID), TelemetryAttributeValue("unknown"));
    EXPECT_FALSE(AppTelemetry::segmentLink(withoutJob)->spanID.has_value());
    EXPECT_FALSE(AppTelemetry::segmentLink(std::nullopt).has_value());
}

namespace {
class ThrowingRecorder final : public TelemetryRecorder {
public:
    void spanStarted(const TelemetrySpan&, const TelemetryAttributes&, const QList<TelemetrySpanLink>&) override
    {
        throw std::runtime_error("recorder broke");
    }
    void spanAttributesAdded(const TelemetrySpanID&, const TelemetryAttributes&) override { throw 1; }
    void spanEnded(const TelemetrySpanID&, const QDateTime&, const TelemetryStatus&, const TelemetryAttributes&) override
    {
        throw std::runtime_error("recorder broke");
    }
    void eventRecorded(const TelemetryEventRecord&) override { throw std::runtime_error("recorder broke"); }
};
} // namespace

TEST(AppTelemetryRecorders, WorkIsTheSameWithNoneOrABrokenRecorder)
{
    for (bool broken : {false, true}) {
        if (broken) {
            AppTelemetry::installRecorder(std::make_shared<ThrowingRecorder>());
        } else {
            AppTelemetry::uninstallRecorder();
        }
        const int result = AppTelemetry::withSpan(TelemetrySpanName::textInsertion, std::nullopt,
                                                  {{Key::phase, "insertion"}}, [](const TelemetrySpan& span) {
                                                      span.addAttributes({{Key::skipReason, "empty_text"}});
                                                      AppTelemetry::recordEvent(QStringLiteral("e"), span.childContext(),
                                                                                TelemetrySeverity::info);
                                                      return 7;
                                                  });
        EXPECT_EQ(result, 7) << broken;
    }
    AppTelemetry::uninstallRecorder();
    EXPECT_EQ(AppTelemetry::installedRecorder(), nullptr);
}

TEST(AppTelemetryRecorders, InstallingWhileOtherThreadsTraceIsSafe)
{
    auto store = std::make_shared<LocalTelemetryStore>();
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                const auto span = AppTelemetry::startSpan(TelemetrySpanName::cloudRequest, std::nullopt,
                                                          {{Key::phase, "cloud"}});
                span.addAttributes({{Key::retryCount, 1}});
                span.end(TelemetryStatus::ok());
                ++opened;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        AppTelemetry::installRecorder(i % 2 ? std::shared_ptr<TelemetryRecorder>(store)
                                            : std::make_shared<RecordingTelemetryRecorder>());
        std::this_thread::yield();
    }
    AppTelemetry::installRecorder(store);
    const int before = opened.load();
    while (opened.load() < before + 100) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
    AppTelemetry::uninstallRecorder();
    // Every span opened and ended while the store stayed installed is complete; spans that
    // straddled a switch are simply unknown to one side.
    EXPECT_GE(store->completedSpans().size(), 100 - 3);
}
