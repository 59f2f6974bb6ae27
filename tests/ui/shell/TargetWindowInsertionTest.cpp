#include "ui/shell/TargetWindowInsertion.h"

#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

using namespace std::chrono_literals;
using velka::test::ManualClock;

// The target application's windows: found or not, activatable or not, taking the focus after a
// delay on the manual clock (or never).
class FakeTargetWindows final : public TargetWindows {
public:
    explicit FakeTargetWindows(ManualClock& clock) : m_clock(clock) {}

    std::optional<quint64> window;
    bool activationRequestWorks = true;
    std::optional<std::chrono::milliseconds> focusAfter;
    QStringList calls;

    std::optional<quint64> findWindow(const QString& applicationId) override
    {
        calls << QStringLiteral("find ") + applicationId;
        return window;
    }
    bool activate(quint64 id) override
    {
        calls << QStringLiteral("activate %1").arg(id);
        m_activatedAt = m_clock.monotonic();
        return activationRequestWorks;
    }
    bool isActive(quint64 id) override
    {
        return m_activatedAt && focusAfter && id == window && m_clock.monotonic() - *m_activatedAt >= *focusAfter;
    }

private:
    ManualClock& m_clock;
    std::optional<std::chrono::milliseconds> m_activatedAt;
};

struct Case {
    const char* name;
    std::optional<quint64> window;
    bool activationRequestWorks;
    std::optional<std::chrono::milliseconds> focusAfter;
    TargetInsertionResult expected;
};

// Text is typed only after the target's own window has the focus, and at most a second is spent
// waiting for it; otherwise nothing is typed anywhere and the caller falls back to the clipboard.
TEST(TargetWindowInsertion, TypesOnlyOnceTheTargetWindowHasTheFocus)
{
    const Case cases[] = {
        {"focus at once", 7, true, 0ms, TargetInsertionResult::inserted},
        {"focus after 0.6 s", 7, true, 600ms, TargetInsertionResult::inserted},
        {"focus just in time", 7, true, 975ms, TargetInsertionResult::inserted},
        {"focus too late", 7, true, 1200ms, TargetInsertionResult::targetUnavailable},
        {"never focused", 7, true, std::nullopt, TargetInsertionResult::targetUnavailable},
        {"no window", std::nullopt, true, 0ms, TargetInsertionResult::targetUnavailable},
        {"activation refused", 7, false, 0ms, TargetInsertionResult::targetUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        FakeTargetWindows windows(clock);
        windows.window = c.window;
        windows.activationRequestWorks = c.activationRequestWorks;
        windows.focusAfter = c.focusAfter;
        QStringList typed;
        std::optional<bool> focusedWhenTyping;
        TargetWindowInsertion insertion(
            windows, clock,
            [&](QString text) -> QCoro::Task<void> {
                focusedWhenTyping = windows.isActive(7);
                typed << text;
                co_return;
            },
            nullptr);
        const auto start = clock.monotonic();
        const TargetInsertionResult result = test::runTask(
            insertion.insertIntoTarget(QStringLiteral("hello"), {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}),
            5s, [&] { clock.advance(TargetWindowInsertion::kFocusPoll); });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(windows.calls.value(0), QStringLiteral("find org.gnome.TextEditor"));
        if (c.expected == TargetInsertionResult::inserted) {
            EXPECT_EQ(typed, QStringList{QStringLiteral("hello")});
            EXPECT_EQ(focusedWhenTyping, true);
        } else {
            EXPECT_TRUE(typed.isEmpty());
        }
        EXPECT_LE(clock.monotonic() - start, TargetWindowInsertion::kFocusTimeout + 2 * TargetWindowInsertion::kFocusPoll);
    }
}

TEST(TargetWindowInsertion, TransformsGoToTheGivenHandler)
{
    ManualClock clock;
    FakeTargetWindows windows(clock);
    QList<AITextTransform> seen;
    TargetWindowInsertion insertion(windows, clock, nullptr, [&](AITextTransform t) { seen << t; });
    insertion.postTransformLatestTranscript(AITextTransform::summarize);
    EXPECT_EQ(seen, QList<AITextTransform>{AITextTransform::summarize});
}

} // namespace
} // namespace velka::ui
