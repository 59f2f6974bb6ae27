// The hotkey service over the desktop's GlobalShortcuts portal, against a fake portal on a
// private session bus: what is bound, how Activated and Deactivated become hotkey events, and
// what happens when the portal refuses, is absent or closes the session.

#include "input/HotkeyService.h"
#include "platform/linux/input/GlobalShortcutsPortal.h"

#include "support/RunTask.h"
#include "support/portal/FakeGlobalShortcutsPortal.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

using M = HotkeyModifierFlags;
const HotkeyShortcut kCtrlAltSpace{49, QStringLiteral("Space"), M{M::control, M::option}};
const HotkeyShortcut kCtrlAltM{46, QStringLiteral("M"), M{M::control, M::option}};

class PortalHotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty()) {
            FAIL() << bus.error().toStdString();
        }
    }

    // A Wayland session whose keyboards cannot be read: the portal when it is offered.
    std::unique_ptr<HotkeyService> makeService()
    {
        const QString address = bus.address();
        HotkeyListenerSource source;
        source.sessionFacts = [] { return HotkeySessionFacts{true, true, false, true}; };
        source.factoryFor = [address](HotkeyListenerKind kind) -> HotkeyListenerBackendFactory {
            if (kind != HotkeyListenerKind::globalShortcutsPortal) {
                return {};
            }
            return [address] { return std::make_unique<linux_input::PortalHotkeyListener>(address); };
        };
        // The listener reports its start as soon as the portal has answered; the limit only ends a hang.
        return std::make_unique<HotkeyService>(source, Clock::system(), kPatience);
    }

    HotkeyService::StartResult start(HotkeyService& service, HotkeyConfiguration configuration,
                                     std::optional<HotkeyShortcut> switcher, bool inbox)
    {
        return service.start(configuration, LanguageHotkeyScheme::off, switcher, inbox,
                             [this](const HotkeyServiceEvent& e) { events << e.description(); });
    }

    // Waits for the events seen so far to read `expected`.
    bool eventsRead(const QStringList& expected)
    {
        return waitUntil([&] { return events == expected; });
    }

    PrivateSessionBus bus;
    QStringList events;
};

TEST_F(PortalHotkeys, BindsTheHotkeysAndTurnsActivationsIntoHotkeyEvents)
{
    struct Case {
        const char* name;
        HotkeyConfiguration configuration;
        std::optional<HotkeyShortcut> switcher;
        QStringList ids;
        QStringList preferred;
        QStringList afterDownUp;      // one activation and deactivation of the dictation shortcut
        QStringList afterSecondDownUp; // and a second one
    };
    const Case cases[] = {
        {"custom hold-to-talk with the switcher; Alt is part of the hotkey, so no Inbox shortcut",
         {HotkeyMode::holdToTalk, HotkeyBinding::custom, kCtrlAltSpace}, kCtrlAltM,
         {QStringLiteral("dictation"), QStringLiteral("model-switcher")},
         {QStringLiteral("CTRL+ALT+space"), QStringLiteral("CTRL+ALT+m")},
         {QStringLiteral("hotkeyDown"), QStringLiteral("hotkeyUp")},
         {QStringLiteral("hotkeyDown"), QStringLiteral("hotkeyUp"), QStringLiteral("hotkeyDown"), QStringLiteral("hotkeyUp")}},
        {"Fn toggle without the switcher: the desktop chooses the keys; the Inbox shortcut is bound",
         {HotkeyMode::toggle, HotkeyBinding::fnKey, kCtrlAltSpace}, std::nullopt,
         {QStringLiteral("dictation"), QStringLiteral("inbox")}, {QString(), QString()},
         {QStringLiteral("hotkeyDown")}, {QStringLiteral("hotkeyDown"), QStringLiteral("hotkeyUp")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGlobalShortcutsPortal portal(bus.address());
        ASSERT_TRUE(portal.start());
        events.clear();
        auto service = makeService();
        const HotkeyService::StartResult result = start(*service, c.configuration, c.switcher, true);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.kind, HotkeyListenerKind::globalShortcutsPortal);
        ASSERT_TRUE(waitUntil([&] { return portal.boundShortcuts().size() == c.ids.size(); }));
        QStringList ids;
        QStringList preferred;
        for (const auto& shortcut : portal.boundShortcuts()) {
            ids << shortcut.id;
            preferred << shortcut.preferredTrigger;
            EXPECT_FALSE(shortcut.description.isEmpty()) << shortcut.id.toStdString();
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(preferred, c.preferred);
        // The triggers the desktop reports reach the status.
        ASSERT_TRUE(waitUntil([&] { return service->status().shortcuts.size() == size_t(c.ids.size()); }));
        EXPECT_EQ(service->status().shortcuts.front().trigger, c.preferred.front());
        EXPECT_TRUE(service->status().canConfigureShortcuts);

        ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
        ASSERT_TRUE(portal.deactivate(QStringLiteral("dictation")));
        EXPECT_TRUE(eventsRead(c.afterDownUp)) << events.join(u' ').toStdString();
        ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
        ASSERT_TRUE(portal.deactivate(QStringLiteral("dictation")));
        EXPECT_TRUE(eventsRead(c.afterSecondDownUp)) << events.join(u' ').toStdString();

        // Stopping ends the session at the portal.
        service->stop();
        EXPECT_TRUE(waitUntil([&] { return portal.openSessions().isEmpty(); }));
    }
}

TEST_F(PortalHotkeys, TheInboxAndSwitcherShortcutsAreHeldAsTheirKeysWouldBe)
{
    FakeGlobalShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.start());
    auto service = makeService();
    ASSERT_TRUE(start(*service, {HotkeyMode::holdToTalk, HotkeyBinding::fnKey, kCtrlAltSpace}, kCtrlAltM, true).started);
    ASSERT_TRUE(waitUntil([&] { return portal.boundShortcuts().size() == 3; }));

    ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
    ASSERT_TRUE(eventsRead({QStringLiteral("hotkeyDown")}));
    ASSERT_TRUE(portal.activate(QStringLiteral("inbox")));
    ASSERT_TRUE(eventsRead({QStringLiteral("hotkeyDown"), QStringLiteral("inboxModifierDown")}));
    ASSERT_TRUE(portal.deactivate(QStringLiteral("inbox")));
    ASSERT_TRUE(portal.deactivate(QStringLiteral("dictation")));
    EXPECT_TRUE(eventsRead({QStringLiteral("hotkeyDown"), QStringLiteral("inboxModifierDown"),
                            QStringLiteral("inboxModifierUp"), QStringLiteral("hotkeyUp")}))
        << events.join(u' ').toStdString();

    events.clear();
    ASSERT_TRUE(portal.activate(QStringLiteral("model-switcher")));
    ASSERT_TRUE(eventsRead({QStringLiteral("modelSwitcherHoldTriggered")}));
    ASSERT_TRUE(portal.deactivate(QStringLiteral("model-switcher")));
    // An id the portal did not get from us is ignored.
    ASSERT_TRUE(portal.activate(QStringLiteral("something-else")));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, QStringList{QStringLiteral("modelSwitcherHoldTriggered")});
}

// Absent, refusing at once, or refusing the shortcuts: the service takes the command line and
// says so; the portal is not tried again.
TEST_F(PortalHotkeys, RefusalAndAbsenceFallBackToTheCommandLine)
{
    struct Case {
        const char* name;
        bool portalRuns;
        FakeGlobalShortcutsPortal::Options options;
        bool startsOnThePortal;
    };
    FakeGlobalShortcutsPortal::Options refuseSession;
    refuseSession.refuseSession = true;
    FakeGlobalShortcutsPortal::Options refuseBind;
    refuseBind.refuseBind = true;
    const Case cases[] = {
        {"no portal on the bus", false, {}, false},
        {"the portal refuses a session", true, refuseSession, false},
        {"the user declines the shortcuts", true, refuseBind, true},
    };
    const HotkeyConfiguration configuration{HotkeyMode::holdToTalk, HotkeyBinding::custom, kCtrlAltSpace};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGlobalShortcutsPortal portal(bus.address(), c.options);
        if (c.portalRuns) {
            ASSERT_TRUE(portal.start());
        }
        auto service = makeService();
        QSignalSpy lost(service.get(), &HotkeyService::listenerLost);
        HotkeyService::StartResult result = start(*service, configuration, std::nullopt, false);
        EXPECT_EQ(result.kind, c.startsOnThePortal ? HotkeyListenerKind::globalShortcutsPortal
                                                   : HotkeyListenerKind::commandLine);
        EXPECT_EQ(result.started, c.startsOnThePortal);
        if (c.startsOnThePortal) {
            ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
            EXPECT_EQ(lost.at(0).at(0).value<HotkeyListenerLoss>(), HotkeyListenerLoss::refused);
            result = start(*service, configuration, std::nullopt, false);
            EXPECT_EQ(result.kind, HotkeyListenerKind::commandLine);
            EXPECT_FALSE(result.started);
        }
        EXPECT_EQ(service->status().kind, HotkeyListenerKind::commandLine);
        EXPECT_LE(portal.sessionsCreated(), 1);
        // A refused session is closed by the client.
        EXPECT_TRUE(waitUntil([&] { return portal.openSessions().isEmpty(); }));
    }
}

TEST_F(PortalHotkeys, AClosedSessionReleasesTheHotkeyAndTheNextStartMakesANewOne)
{
    FakeGlobalShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.start());
    auto service = makeService();
    QSignalSpy lost(service.get(), &HotkeyService::listenerLost);
    const HotkeyConfiguration configuration{HotkeyMode::holdToTalk, HotkeyBinding::custom, kCtrlAltSpace};
    ASSERT_TRUE(start(*service, configuration, std::nullopt, false).started);
    ASSERT_TRUE(waitUntil([&] { return portal.bindCalls() == 1; }));
    ASSERT_TRUE(portal.activate(QStringLiteral("dictation")));
    ASSERT_TRUE(eventsRead({QStringLiteral("hotkeyDown")}));

    // No key-up will come from a closed session: the held hotkey is let go.
    ASSERT_TRUE(portal.closeSession());
    ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
    EXPECT_EQ(lost.at(0).at(0).value<HotkeyListenerLoss>(), HotkeyListenerLoss::closed);
    EXPECT_TRUE(eventsRead({QStringLiteral("hotkeyDown"), QStringLiteral("hotkeyUp")}));

    const HotkeyService::StartResult again = start(*service, configuration, std::nullopt, false);
    EXPECT_TRUE(again.started);
    EXPECT_EQ(again.kind, HotkeyListenerKind::globalShortcutsPortal);
    EXPECT_EQ(portal.sessionsCreated(), 2);
    EXPECT_TRUE(waitUntil([&] { return portal.bindCalls() == 2 && portal.openSessions().size() == 1; }));
}

TEST_F(PortalHotkeys, TheDesktopsShortcutSettingsOpenWhereThePortalOffersThem)
{
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        FakeGlobalShortcutsPortal::Options options;
        options.version = version;
        FakeGlobalShortcutsPortal portal(bus.address(), options);
        ASSERT_TRUE(portal.start());
        auto service = makeService();
        ASSERT_TRUE(start(*service, {HotkeyMode::holdToTalk, HotkeyBinding::fnKey, kCtrlAltSpace}, std::nullopt, false)
                        .started);
        EXPECT_EQ(service->status().canConfigureShortcuts, version >= 2);
        service->configureShortcuts();
        if (version >= 2) {
            EXPECT_TRUE(waitUntil([&] { return portal.configureCalls() == 1; }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_EQ(portal.configureCalls(), 0);
        }
    }
}

} // namespace
} // namespace velka::test
