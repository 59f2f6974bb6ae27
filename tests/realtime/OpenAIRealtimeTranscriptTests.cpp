#include "realtime/OpenAIRealtimeTranscript.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velka;

namespace {

TEST(OpenAIRealtimeTranscript, ItemsArePlacedAfterTheirPreviousItemAndNeverMove)
{
    OpenAIRealtimeTranscript t;
    t.insertCommittedItem(QStringLiteral("A"), std::nullopt);
    t.insertCommittedItem(QStringLiteral("B"), QStringLiteral("A"));
    t.insertCommittedItem(QStringLiteral("C"), QStringLiteral("A"));
    t.insertCommittedItem(QStringLiteral("D"), QStringLiteral("unknown"));
    t.insertCommittedItem(QStringLiteral("B"), std::nullopt); // already placed: stays
    EXPECT_EQ(t.committedItemOrder(), (QStringList{"A", "C", "B", "D"}));

    // Text for an unseen item puts it first; its later committed message does not move it.
    OpenAIRealtimeTranscript early;
    early.insertCommittedItem(QStringLiteral("A"), std::nullopt);
    early.appendPartialTranscript(QStringLiteral("X"), QStringLiteral("x"));
    early.insertCommittedItem(QStringLiteral("X"), QStringLiteral("A"));
    early.addPending(QStringLiteral("X"));
    EXPECT_EQ(early.committedItemOrder(), (QStringList{"X", "A"}));
    EXPECT_TRUE(early.hasPending());
}

TEST(OpenAIRealtimeTranscript, DeltasAppendOrReplaceAndFinalTextWins)
{
    OpenAIRealtimeTranscript incremental;
    incremental.appendPartialTranscript(QStringLiteral("a"), QStringLiteral("Hel"));
    incremental.appendPartialTranscript(QStringLiteral("a"), QStringLiteral("lo"));
    EXPECT_EQ(incremental.currentTranscriptSnapshot(), QStringLiteral("Hello"));
    incremental.finalizeTranscript(QStringLiteral("a"), QStringLiteral("Hello."));
    incremental.appendPartialTranscript(QStringLiteral("a"), QStringLiteral(" late"));
    EXPECT_EQ(incremental.currentTranscriptSnapshot(), QStringLiteral("Hello."));

    OpenAIRealtimeTranscript whole;
    whole.usesIncrementalDeltas = false;
    whole.appendPartialTranscript(QStringLiteral("a"), QStringLiteral("Hel"));
    whole.appendPartialTranscript(QStringLiteral("a"), QStringLiteral("Hello"));
    EXPECT_EQ(whole.currentTranscriptSnapshot(), QStringLiteral("Hello"));
}

TEST(OpenAIRealtimeTranscript, BlankFinalTextEndsPendingButKeepsTheTextInProgress)
{
    OpenAIRealtimeTranscript t;
    t.insertCommittedItem(QStringLiteral("a"), std::nullopt);
    t.addPending(QStringLiteral("a"));
    t.appendPartialTranscript(QStringLiteral("a"), QStringLiteral("partial"));
    t.finalizeTranscript(QStringLiteral("a"), QStringLiteral(" \n"));
    EXPECT_FALSE(t.hasPending());
    EXPECT_EQ(t.currentTranscriptSnapshot(), QStringLiteral("partial"));
}

TEST(OpenAIRealtimeTranscript, SnapshotJoinsUntrimmedTextsWithOneSpaceAndTrimsTheEnds)
{
    OpenAIRealtimeTranscript t;
    t.finalizeTranscript(QStringLiteral("b"), QStringLiteral("world "));
    t.finalizeTranscript(QStringLiteral("a"), QStringLiteral(" Hello"));
    t.appendPartialTranscript(QStringLiteral("blank"), QStringLiteral("   "));
    t.insertCommittedItem(QStringLiteral("blank"), std::nullopt);
    // Order: blank, a, b (each new item without a previous one goes first).
    EXPECT_EQ(t.committedItemOrder(), (QStringList{"blank", "a", "b"}));
    EXPECT_EQ(t.currentTranscriptSnapshot(), QStringLiteral("Hello world"));

    OpenAIRealtimeTranscript fallback;
    fallback.appendPartialTranscript(OpenAIRealtimeTranscript::fallbackTranscriptItemID(), QStringLiteral("first"));
    fallback.insertCommittedItem(QStringLiteral("later"), OpenAIRealtimeTranscript::fallbackTranscriptItemID());
    fallback.finalizeTranscript(QStringLiteral("later"), QStringLiteral("second"));
    EXPECT_EQ(fallback.currentTranscriptSnapshot(), QStringLiteral("first second"));
}

TEST(OpenAIRealtimeTranscript, ResponseOutputIsWalkedToAnyDepth)
{
    OpenAIRealtimeTranscript t;
    QStringList events;
    const auto sink = [&](const RealtimeTranscriptionEvent& e) {
        events << (e.kind == RealtimeTranscriptionEvent::Kind::completed ? "completed:" : "delta:") + e.text;
    };
    const auto output = QJsonDocument::fromJson(R"({"items":[{"id":"x","delta":"one"},
        {"items":[{"id":"y","transcript":"two"},{"id":"z","text":"  "}]}]})").object();
    t.parseResponseOutput(output, sink);
    EXPECT_EQ(events, (QStringList{"delta:one", "completed:two one"}));
}

} // namespace
