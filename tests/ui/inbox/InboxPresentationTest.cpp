#include "ui/inbox/InboxRowPresentation.h"

#include "support/ui/FakeUiPorts.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::ui;
using velka::test::makeInboxItem;
using S = InboxItem::TranscriptStatus;

namespace {

struct RowCase {
    const char* name;
    InboxItem item;
    bool playing;
    QString primary;
    std::optional<QString> metadataStatus;
    QString icon;
    std::optional<QString> badge;
};

TEST(InboxRowPresentation, RowTable)
{
    const RowCase cases[] = {
        {"completed with padded text", makeInboxItem("1", S::completed, " \n hello \n", false, "Notes"), false,
         "hello", "Ready", "completed", std::nullopt},
        {"pending bare", makeInboxItem("2", S::pending), false, "Waiting to transcribe...", std::nullopt, "pending", "Pending"},
        {"pending with app", makeInboxItem("3", S::pending, std::nullopt, false, "Mail"), false, "Mail",
         "Waiting to transcribe...", "pending", "Pending"},
        {"completed empty archived", makeInboxItem("4", S::completed, "", true), false, "No speech detected",
         std::nullopt, "completed", "Archived"},
        {"completed spaces", makeInboxItem("5", S::completed, "   "), false, "Ready", std::nullopt, "completed", std::nullopt},
        {"blank app name counts as none", makeInboxItem("6", S::failed, std::nullopt, false, "  "), false,
         "Transcription failed", std::nullopt, "failed", "Failed"},
        {"playing completed", makeInboxItem("7", S::completed, "hi"), true, "hi", "Ready", "playing", std::nullopt},
        {"playing failed keeps its icon", makeInboxItem("8", S::failed, "x"), true, "x", "Transcription failed",
         "failed", "Failed"},
        {"transcribing archived shows its status badge", makeInboxItem("9", S::transcribing, std::nullopt, true), false,
         "Transcribing...", std::nullopt, "transcribing", "Transcribing"},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const InboxRowPresentation row{c.item};
        EXPECT_EQ(row.primaryText(), c.primary);
        EXPECT_EQ(row.metadataStatusText(), c.metadataStatus);
        EXPECT_EQ(row.iconKind(c.playing), c.icon);
        EXPECT_EQ(row.badgeText(), c.badge);
    }
}

TEST(InboxRowPresentation, DetailStatusTexts)
{
    EXPECT_EQ(inboxBodyPlaceholder(S::pending), "This recording is waiting to be transcribed.");
    EXPECT_EQ(inboxBodyPlaceholder(S::transcribing), "Velka is transcribing this inbox item.");
    EXPECT_EQ(inboxBodyPlaceholder(S::completed), "No speech was detected in this recording.");
    EXPECT_EQ(inboxBodyPlaceholder(S::failed), "Transcription failed. Retry or delete this item.");
    EXPECT_EQ(inboxStatusValue(makeInboxItem("a", S::completed)), "Ready");
    EXPECT_EQ(inboxStatusValue(makeInboxItem("a", S::completed, "t", true)), "Archived");
    EXPECT_EQ(inboxStatusValue(makeInboxItem("a", S::failed, "t", true)), "Failed");
    EXPECT_EQ(inboxFilesText(0), "No audio files found");
    EXPECT_EQ(inboxFilesText(1), "1 audio file");
    EXPECT_EQ(inboxFilesText(2), "2 audio files");
}

} // namespace
