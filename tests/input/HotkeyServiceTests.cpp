#include "input/HotkeyService.h"
#include "input/HotkeyTapRecovery.h"

#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/input/FakeHotkeyListener.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

using namespace velka;
using namespace std::chrono_literals;
using M = HotkeyModifierFlags;

namespace {

const HotkeyConfiguration kFnHold{HotkeyMode::holdToTalk, HotkeyBinding::fnKey, {49, "Space", M{M::control, M::option}}};
const HotkeyConfiguration kFnToggle{HotkeyMode::toggle, HotkeyBinding::fnKey, {49, "Space", M{M::control, M::option}}};
const HotkeyConfiguration kCustomF5{HotkeyMode::holdToTalk, HotkeyBinding::custom, {96, "F5", M{M::control}}};

HotkeyKeyEvent fn(bool down) { return {KeyEventType::flagsChanged, 63, down ? KeyFlags::function : 0, false}; }

struct Recorder {
    QStringList events;
    HotkeyService::Handler handler()
    {
        return [this](const HotkeyServiceEvent& e) { events << e.description(); };
    }
    std::string waitFor(qsizetype count)
    {
        test::waitUntil([&] { return events.size() >= count; });
        QCoreApplication::processEvents();
        return events.join(u' ').toStdString();
    }
};

} // namespace

TEST(HotkeyService, StartsDeliversInOrderAndReportsSuppression)
{
    struct Case {
        const char* name;
        HotkeyConfiguration config;
        LanguageHotkeyScheme scheme;
        bool suppressionWorks;
        bool expectSuppress;
        size_t expectedPlanSize;
    };
    const Case cases[] = {
        {"fn alone listens only", kFnHold, LanguageHotkeyScheme::off, true, false, 0},
        {"custom shortcut swallows", kCustomF5, LanguageHotkeyScheme::off, true, true, 1},
        {"language keys swallow", kFnHold, LanguageHotkeyScheme::optionCommand123, true, true, 3},
        {"grabs refused: falls back to listening only", kCustomF5, LanguageHotkeyScheme::off, false, false, 0},
    };
    for (const auto& c : cases) {
        test::FakeHotkeyListener fake;
        fake.suppressionWorks = c.suppressionWorks;
        HotkeyService service(fake.factory());
        Recorder rec;
        const auto result = service.start(c.config, c.scheme, std::nullopt, false, rec.handler());
        EXPECT_TRUE(result.started) << c.name;
        EXPECT_EQ(result.canSuppressEvents, c.expectSuppress) << c.name;
        ASSERT_FALSE(fake.startPlans().empty());
        EXPECT_EQ(fake.startPlans().back().size(), c.expectedPlanSize) << c.name;
        service.stop();
        EXPECT_EQ(fake.liveBackends(), 0) << c.name;
    }

    test::FakeHotkeyListener fake;
    HotkeyService service(fake.factory());
    Recorder rec;
    ASSERT_TRUE(service.start(kFnHold, LanguageHotkeyScheme::optionCommand123, std::nullopt, false, rec.handler()).started);
    EXPECT_EQ(fake.send(fn(true)), false);
    EXPECT_EQ(fake.send({KeyEventType::keyDown, 19, KeyFlags::option | KeyFlags::command | KeyFlags::function, false}),
              true);
    EXPECT_EQ(fake.send(fn(false)), false);
    EXPECT_EQ(rec.waitFor(3), "hotkeyDown languageHotkey(2) hotkeyUp");
}

TEST(HotkeyService, CreationFailureLeavesNothingRunning)
{
    test::FakeHotkeyListener fake;
    fake.failingStarts = 2;
    HotkeyService service(fake.factory());
    Recorder rec;
    const auto result = service.start(kCustomF5, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler());
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.canSuppressEvents);
    EXPECT_FALSE(service.isRunning());
    ASSERT_EQ(fake.startPlans().size(), 2u);
    EXPECT_EQ(fake.startPlans()[0].size(), 1u) << "first the swallowing kind";
    EXPECT_TRUE(fake.startPlans()[1].empty()) << "then listen-only";
    EXPECT_EQ(fake.liveBackends(), 0);
    EXPECT_FALSE(fake.send(fn(true)).has_value());

    fake.failingStarts = 1; // the second try succeeds, listen-only
    const auto retry = service.start(kCustomF5, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler());
    EXPECT_TRUE(retry.started);
    EXPECT_FALSE(retry.canSuppressEvents);
}

TEST(HotkeyService, StopDuringStartEndsTheListenerThread)
{
    test::FakeHotkeyListener fake;
    fake.closeGate();
    HotkeyService service(fake.factory(), Clock::system(), 50ms);
    Recorder rec;
    const auto result = service.start(kFnHold, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler());
    EXPECT_FALSE(result.started) << "the listener did not answer within the start wait";
    service.stop();
    fake.openGate();
    ASSERT_TRUE(test::waitUntil([&] { return fake.created > 0 && fake.liveBackends() == 0; }));
    EXPECT_FALSE(fake.send(fn(true)).has_value()) << "no orphan listener may remain";

    // A new start runs exactly one listener: every event arrives once.
    ASSERT_TRUE(service.start(kFnHold, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler()).started);
    fake.send(fn(true));
    fake.send(fn(false));
    EXPECT_EQ(rec.waitFor(2), "hotkeyDown hotkeyUp");
    EXPECT_EQ(fake.liveBackends(), 1);
}

TEST(HotkeyService, StopAndRestartEndAHeldDictation)
{
    struct Case {
        const char* name;
        HotkeyConfiguration config;
        bool restart;
        std::string expected;
    };
    const Case cases[] = {
        {"stop while held posts hotkeyUp", kFnHold, false, "hotkeyDown hotkeyUp"},
        {"stop during a toggle dictation posts nothing", kFnToggle, false, "hotkeyDown"},
        {"a second start stops the first with hotkeyUp", kFnHold, true, "hotkeyDown hotkeyUp"},
    };
    for (const auto& c : cases) {
        test::FakeHotkeyListener fake;
        HotkeyService service(fake.factory());
        Recorder rec;
        ASSERT_TRUE(service.start(c.config, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler()).started);
        fake.send(fn(true));
        if (c.restart) {
            ASSERT_TRUE(service.start(c.config, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler()).started);
            EXPECT_EQ(fake.created, 2);
            EXPECT_EQ(fake.liveBackends(), 1);
        } else {
            service.stop();
        }
        test::waitUntil([&] { return false; }, 50ms);
        EXPECT_EQ(rec.events.join(u' ').toStdString(), c.expected) << c.name;
    }
}

TEST(HotkeyService, ResetToggleStateAndDisableReachTheListener)
{
    test::FakeHotkeyListener fake;
    HotkeyService service(fake.factory());
    Recorder rec;
    ASSERT_TRUE(service.start(kFnToggle, LanguageHotkeyScheme::off, std::nullopt, false, rec.handler()).started);
    fake.send(fn(true));
    fake.send(fn(false));
    service.resetToggleState();
    fake.send(fn(true)); // starts anew instead of stopping
    EXPECT_EQ(rec.waitFor(2), "hotkeyDown hotkeyDown");

    HotkeyService held(fake.factory());
    Recorder heldRec;
    ASSERT_TRUE(held.start(kFnHold, LanguageHotkeyScheme::off, std::nullopt, false, heldRec.handler()).started);
    fake.send(fn(true));
    EXPECT_TRUE(fake.sendDisabled());
    EXPECT_EQ(heldRec.waitFor(2), "hotkeyDown hotkeyUp") << "a disable ends a held dictation";
    EXPECT_EQ(fake.reenableCount, 1);
}

TEST(HotkeyTapRecovery, ReenablesWithCooldownAndFallsBackToListenOnly)
{
    struct Case {
        const char* name;
        bool suppressing;
        std::vector<int> disablesAtMs;
        std::string expected;
    };
    const Case cases[] = {
        {"each disable re-enables", true, {1000, 2000}, "reset@1000 enable@1000 reset@2000 enable@2000"},
        {"third disable within 3 s of a swallowing source: listen-only", true, {1000, 2000, 3500},
         "reset@1000 enable@1000 reset@2000 enable@2000 reset@3500 listenOnly@3500"},
        {"listen-only source keeps re-enabling", false, {1000, 2000, 3500},
         "reset@1000 enable@1000 reset@2000 enable@2000 reset@3500 enable@3500"},
        {"disables that never fall three into one window keep re-enabling", true, {1000, 2000, 4100, 5000},
         "reset@1000 enable@1000 reset@2000 enable@2000 reset@4100 enable@4100 reset@5000 enable@5000"},
        {"a disable inside the cooldown is re-enabled when the cooldown has passed", false, {1000, 1100},
         "reset@1000 enable@1000 reset@1100 enable@1250"},
    };
    for (const auto& c : cases) {
        test::ManualClock clock;
        QStringList log;
        bool suppressing = c.suppressing;
        auto stamp = [&](const char* what) { log << QStringLiteral("%1@%2").arg(what).arg(clock.monotonic().count()); };
        HotkeyTapRecovery recovery(clock, {[&] { stamp("reset"); }, [&] { stamp("enable"); },
                                           [&] {
                                               stamp("listenOnly");
                                               suppressing = false;
                                               return true;
                                           },
                                           [&] { return suppressing; }});
        std::chrono::milliseconds at{0};
        for (int ms : c.disablesAtMs) {
            clock.advance(std::chrono::milliseconds(ms) - at);
            at = std::chrono::milliseconds(ms);
            recovery.handleTapDisabled();
        }
        clock.advance(10s);
        EXPECT_EQ(log.join(u' ').toStdString(), c.expected) << c.name;
    }
}
