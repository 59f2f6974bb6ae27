#include "input/HotkeyKeyDecisions.h"

#include "support/ManualClock.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velka;
using namespace std::chrono_literals;
using M = HotkeyModifierFlags;

namespace {

constexpr quint64 kShift = KeyFlags::shift;
constexpr quint64 kCtrl = KeyFlags::control;
constexpr quint64 kOpt = KeyFlags::option;
constexpr quint64 kCmd = KeyFlags::command;
constexpr quint64 kFn = KeyFlags::function;
constexpr quint16 kEsc = KeyCode::escape;
constexpr quint16 kSpace = KeyCode::space;
constexpr quint16 kM = 46;
constexpr quint16 kF5 = 96;
constexpr quint16 kA = 0;
constexpr quint16 kOptionKey = 58;
constexpr quint16 kFnKey = 63;

struct Step {
    enum class What { key, wait, resetToggle, tapDisabled } what = What::key;
    HotkeyKeyEvent event{};
    std::chrono::milliseconds delay{0};
};

Step down(quint16 code, quint64 flags = 0) { return {Step::What::key, {KeyEventType::keyDown, code, flags, false}}; }
Step rep(quint16 code, quint64 flags = 0) { return {Step::What::key, {KeyEventType::keyDown, code, flags, true}}; }
Step up(quint16 code, quint64 flags = 0) { return {Step::What::key, {KeyEventType::keyUp, code, flags, false}}; }
Step mods(quint64 flags, quint16 code = kOptionKey) { return {Step::What::key, {KeyEventType::flagsChanged, code, flags, false}}; }
Step fnDown(quint64 extra = 0) { return mods(kFn | extra, kFnKey); }
Step fnUp(quint64 extra = 0) { return mods(extra, kFnKey); }
Step wait(std::chrono::milliseconds d) { return {Step::What::wait, {}, d}; }
Step resetToggle() { return {Step::What::resetToggle}; }
Step tapDisabled() { return {Step::What::tapDisabled}; }

HotkeyMonitorSettings fnSettings(HotkeyMode mode = HotkeyMode::holdToTalk)
{
    HotkeyMonitorSettings s;
    s.configuration = {mode, HotkeyBinding::fnKey, {49, QStringLiteral("Space"), M{M::control, M::option}}};
    return s;
}

HotkeyMonitorSettings customSettings(HotkeyShortcut shortcut, HotkeyMode mode = HotkeyMode::holdToTalk)
{
    HotkeyMonitorSettings s;
    s.configuration = {mode, HotkeyBinding::custom, std::move(shortcut)};
    return s;
}

const HotkeyShortcut kCtrlOptSpace{kSpace, QStringLiteral("Space"), M{M::control, M::option}};
const HotkeyShortcut kPlainF5{kF5, QStringLiteral("F5"), M{}};
const HotkeyShortcut kSwitcher{kM, QStringLiteral("M"), M{M::control, M::option}};

struct Case {
    const char* name;
    HotkeyMonitorSettings settings;
    bool canSuppress;
    std::vector<Step> steps;
    // Events in order, each with the time it was posted: "hotkeyDown@0".
    QStringList events;
    // One letter per key step: S swallowed, P passed.
    QString swallow;
    quint64 modifiersAtStart = 0;
};

struct Run {
    QStringList events;
    QString swallow;
};

Run run(const Case& c)
{
    test::ManualClock clock;
    Run out;
    HotkeyKeyDecisions decisions(
        c.settings, clock,
        [&](const HotkeyServiceEvent& e) {
            out.events << QStringLiteral("%1@%2").arg(e.description()).arg(clock.monotonic().count());
        },
        [&] { return c.modifiersAtStart; });
    decisions.setCanSuppressEvents(c.canSuppress);
    for (const auto& step : c.steps) {
        switch (step.what) {
        case Step::What::key:
            out.swallow += decisions.handleKeyEvent(step.event) ? u'S' : u'P';
            break;
        case Step::What::wait:
            clock.advance(step.delay);
            break;
        case Step::What::resetToggle:
            decisions.resetToggleState();
            break;
        case Step::What::tapDisabled:
            decisions.resetHotkeyStateAfterTapDisabled();
            break;
        }
    }
    clock.advance(5s); // anything still pending would show up here
    return out;
}

void check(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const Run r = run(c);
        EXPECT_EQ(r.events.join(u' ').toStdString(), c.events.join(u' ').toStdString()) << c.name;
        EXPECT_EQ(r.swallow.toStdString(), c.swallow.toStdString()) << c.name;
    }
}

} // namespace

TEST(HotkeyKeyDecisions, DictationHotkeyHoldToggleAndRepeats)
{
    check({
        {"custom hold: one down for a held key, repeats and key-up swallowed",
         customSettings(kCtrlOptSpace), true,
         {down(kSpace, kCtrl | kOpt), wait(100ms), rep(kSpace, kCtrl | kOpt), rep(kSpace, kCtrl | kOpt), wait(400ms),
          up(kSpace, kCtrl | kOpt)},
         {"hotkeyDown@0", "hotkeyUp@500"}, "SSSS"},
        {"custom hold: wrong modifiers start nothing, but the key-up still posts hotkeyUp",
         customSettings(kCtrlOptSpace), true, {down(kSpace, kCtrl), up(kSpace, kCtrl)}, {"hotkeyUp@0"}, "PP"},
        {"custom hold: releasing the modifiers first does not end, releasing the key does",
         customSettings(kCtrlOptSpace), true,
         {down(kSpace, kCtrl | kOpt), mods(kCtrl), mods(0), wait(50ms), up(kSpace)},
         {"hotkeyDown@0", "hotkeyUp@50"}, "SPPS"},
        {"custom hold: caps lock and fn bits are ignored when matching", customSettings(kCtrlOptSpace), true,
         {down(kSpace, kCtrl | kOpt | 0x10000 | kFn), up(kSpace)}, {"hotkeyDown@0", "hotkeyUp@0"}, "SS"},
        {"custom hold without suppression passes everything", customSettings(kCtrlOptSpace), false,
         {down(kSpace, kCtrl | kOpt), up(kSpace, kCtrl | kOpt)}, {"hotkeyDown@0", "hotkeyUp@0"}, "PP"},
        {"custom toggle: each press flips, repeats ignored", customSettings(kPlainF5, HotkeyMode::toggle), true,
         {down(kF5), rep(kF5), up(kF5), wait(1s), down(kF5), up(kF5), down(kF5)},
         {"hotkeyDown@0", "hotkeyUp@1000", "hotkeyDown@1000"}, "SSSSSS"},
        {"fn hold: other modifiers while fn is held post nothing", fnSettings(), false,
         {fnDown(kShift), mods(kFn | kShift | kCmd, 55), mods(kFn, 55), wait(2s), fnUp()},
         {"hotkeyDown@0", "hotkeyUp@2000"}, "PPPP"},
        {"fn toggle: down flips, up does nothing", fnSettings(HotkeyMode::toggle), false,
         {fnDown(), fnUp(), fnDown(), fnUp()}, {"hotkeyDown@0", "hotkeyUp@0"}, "PPPP"},
        {"fn binding ignores key events", fnSettings(), false, {down(kFnKey, kFn), up(kFnKey)}, {}, "PP"},
    });
}

TEST(HotkeyKeyDecisions, SpaceLockAndToggleSteps)
{
    check({
        {"space locks a held dictation; release posts nothing; next press ends it", fnSettings(), true,
         {fnDown(), down(kSpace, kFn), up(kSpace, kFn), rep(kSpace, kFn), fnUp(), wait(3s), fnDown(), fnUp()},
         {"hotkeyDown@0", "hotkeyModeOverride(toggle)@0", "hotkeyUp@3000", "hotkeyModeOverride(nil)@3000",
          "hotkeyUp@3000"},
         "PSSPPPP"},
        {"space lock with a custom F5 hotkey", customSettings(kPlainF5), true,
         {down(kF5), down(kSpace), up(kSpace), up(kF5), down(kF5), up(kF5), down(kF5), up(kF5)},
         {"hotkeyDown@0", "hotkeyModeOverride(toggle)@0", "hotkeyUp@0", "hotkeyModeOverride(nil)@0",
          "hotkeyUp@0", "hotkeyDown@0", "hotkeyUp@0"},
         "SSSSSSSS"},
        {"a custom shortcut on space itself never locks", customSettings(kCtrlOptSpace), true,
         {down(kSpace, kCtrl | kOpt), down(kSpace, kCtrl | kOpt), up(kSpace, kCtrl | kOpt)},
         {"hotkeyDown@0", "hotkeyUp@0"}, "SSS"},
        {"space while idle or in toggle mode passes and locks nothing", fnSettings(HotkeyMode::toggle), true,
         {down(kSpace), up(kSpace), fnDown(), down(kSpace), up(kSpace)}, {"hotkeyDown@0"}, "PPPPP"},
        {"resetToggleState ends a locked dictation and clears the override", fnSettings(), true,
         {fnDown(), down(kSpace, kFn), fnUp(), resetToggle(), fnDown(), fnUp()},
         {"hotkeyDown@0", "hotkeyModeOverride(toggle)@0", "hotkeyModeOverride(nil)@0", "hotkeyDown@0",
          "hotkeyUp@0"},
         "PSPPP"},
        {"resetToggleState in toggle mode: next press starts anew", fnSettings(HotkeyMode::toggle), false,
         {fnDown(), fnUp(), resetToggle(), fnDown()}, {"hotkeyDown@0", "hotkeyDown@0"}, "PPP"},
        {"resetToggleState does nothing to a hold", fnSettings(), false, {fnDown(), resetToggle(), fnUp()},
         {"hotkeyDown@0", "hotkeyUp@0"}, "PP"},
        {"tap disabled ends a hold; toggle survives", fnSettings(), false,
         {fnDown(), tapDisabled(), fnUp()}, {"hotkeyDown@0", "hotkeyUp@0"}, "PP"},
        {"tap disabled keeps a toggle dictation", fnSettings(HotkeyMode::toggle), false,
         {fnDown(), tapDisabled(), fnDown()}, {"hotkeyDown@0", "hotkeyUp@0"}, "PP"},
    });
}

TEST(HotkeyKeyDecisions, EscapeHoldCancels)
{
    check({
        {"short escape: started then ended, both swallowed", fnSettings(), true,
         {fnDown(), wait(100ms), down(kEsc, kFn), wait(200ms), up(kEsc, kFn), wait(1s), fnUp()},
         {"hotkeyDown@0", "cancelHoldStarted@100", "cancelHoldEnded@300", "hotkeyUp@1300"}, "PSSP"},
        {"held escape cancels at 0.5 s; its key-up then passes", fnSettings(), true,
         {fnDown(), down(kEsc, kFn), rep(kEsc, kFn), wait(700ms), up(kEsc, kFn), fnUp()},
         {"hotkeyDown@0", "cancelHoldStarted@0", "cancel@500", "hotkeyUp@700"}, "PSSPP"},
        {"escape with no dictation is neither posted nor swallowed", fnSettings(), true,
         {down(kEsc), wait(1s), up(kEsc)}, {}, "PP"},
        {"hotkey released during the escape hold: the hold ends, no late cancel", fnSettings(), true,
         {fnDown(), down(kEsc, kFn), wait(100ms), fnUp(), wait(100ms), up(kEsc)},
         {"hotkeyDown@0", "cancelHoldStarted@0", "hotkeyUp@100", "cancelHoldEnded@100"}, "PSPP"},
        {"cancel while locked: the next press posts hotkeyUp and clears the override", fnSettings(), true,
         {fnDown(), down(kSpace, kFn), up(kSpace, kFn), fnUp(), down(kEsc), wait(500ms), up(kEsc), fnDown(),
          fnUp()},
         {"hotkeyDown@0", "hotkeyModeOverride(toggle)@0", "cancelHoldStarted@0", "cancel@500", "hotkeyUp@500",
          "hotkeyModeOverride(nil)@500", "hotkeyUp@500"},
         "PSSPSPPP"},
        {"toggle dictation ended elsewhere during the hold: the hold ends, no late cancel", fnSettings(HotkeyMode::toggle),
         true, {fnDown(), down(kEsc, kFn), wait(100ms), resetToggle(), up(kEsc)},
         {"hotkeyDown@0", "cancelHoldStarted@0", "cancelHoldEnded@100"}, "PSP"},
        {"events lost during the hold: the hold ends with the dictation", fnSettings(), true,
         {fnDown(), down(kEsc, kFn), wait(100ms), tapDisabled(), up(kEsc)},
         {"hotkeyDown@0", "cancelHoldStarted@0", "hotkeyUp@100", "cancelHoldEnded@100"}, "PSP"},
        {"listen-only: escape hold still reported, nothing swallowed", fnSettings(), false,
         {fnDown(), down(kEsc, kFn), wait(600ms), up(kEsc, kFn)},
         {"hotkeyDown@0", "cancelHoldStarted@0", "cancel@500"}, "PPP"},
    });
}

TEST(HotkeyKeyDecisions, LanguageKeys)
{
    auto optCmd = fnSettings();
    optCmd.languageRequiredFlags = kOpt | kCmd;
    auto ctrlOptCmd = fnSettings();
    ctrlOptCmd.languageRequiredFlags = kCtrl | kOpt | kCmd;
    check({
        {"option-command-2 with extra modifiers, repeats and key-up swallowed", optCmd, true,
         {down(KeyCode::digit2, kOpt | kCmd | kCtrl | kShift), rep(KeyCode::digit2, kOpt | kCmd),
          up(KeyCode::digit2, kOpt | kCmd)},
         {"languageHotkey(2)@0"}, "SSS"},
        {"language keys work during a dictation too", optCmd, true,
         {fnDown(), down(KeyCode::digit1, kOpt | kCmd | kFn), up(KeyCode::digit1), fnUp()},
         {"hotkeyDown@0", "languageHotkey(1)@0", "hotkeyUp@0"}, "PSSP"},
        {"option-command-4 and option-3 do nothing", optCmd, true,
         {down(21, kOpt | kCmd), up(21), down(KeyCode::digit3, kOpt), up(KeyCode::digit3)}, {}, "PPPP"},
        {"control scheme needs control", ctrlOptCmd, true,
         {down(KeyCode::digit3, kOpt | kCmd), up(KeyCode::digit3), down(KeyCode::digit3, kCtrl | kOpt | kCmd),
          up(KeyCode::digit3)},
         {"languageHotkey(3)@0"}, "PPSS"},
        {"listen-only still posts", optCmd, false, {down(KeyCode::digit1, kOpt | kCmd), up(KeyCode::digit1)},
         {"languageHotkey(1)@0"}, "PP"},
        {"off: nothing", fnSettings(), true, {down(KeyCode::digit1, kOpt | kCmd), up(KeyCode::digit1)}, {}, "PP"},
    });
}

TEST(HotkeyKeyDecisions, ModelSwitcherTapAndHold)
{
    auto s = fnSettings();
    s.modelSwitcherShortcut = kSwitcher;
    check({
        {"tap under 0.2 s", s, true, {down(kM, kCtrl | kOpt), wait(150ms), up(kM, kCtrl | kOpt)},
         {"modelSwitcherTap@150"}, "SS"},
        {"hold fires at 0.2 s, release posts nothing", s, true,
         {down(kM, kCtrl | kOpt), rep(kM, kCtrl | kOpt), wait(300ms), up(kM)},
         {"modelSwitcherHoldTriggered@200"}, "SSS"},
        {"during a dictation: nothing posted, key-down still swallowed", s, true,
         {fnDown(), down(kM, kCtrl | kOpt | kFn), wait(300ms), up(kM, kFn), fnUp()},
         {"hotkeyDown@0", "hotkeyUp@300"}, "PSPP"},
        {"wrong modifiers: plain M passes", s, true, {down(kM), up(kM)}, {}, "PP"},
        {"listen-only: tap reported, nothing swallowed", s, false, {down(kM, kCtrl | kOpt), up(kM)},
         {"modelSwitcherTap@0"}, "PP"},
    });
}

TEST(HotkeyKeyDecisions, InboxModifier)
{
    auto s = fnSettings();
    s.inboxHotkeyEnabled = true;
    auto optionShortcut = customSettings({kA, QStringLiteral("A"), M{M::option}});
    optionShortcut.inboxHotkeyEnabled = true;
    Case startedWithOption{"dictation started with option held goes to the inbox after 0.2 s", s, false,
                           {fnDown(kOpt), wait(300ms), fnUp(kOpt)},
                           {"hotkeyDown@0", "inboxModifierDown@200", "hotkeyUp@300"}, "PP", kOpt};
    check({
        {"option tap during a dictation", s, false, {fnDown(), mods(kFn | kOpt), wait(100ms), mods(kFn), fnUp()},
         {"hotkeyDown@0", "inboxModifierTap@100", "hotkeyUp@100"}, "PPPP"},
        {"option hold during a dictation", s, false,
         {fnDown(), mods(kFn | kOpt), wait(300ms), mods(kFn), fnUp()},
         {"hotkeyDown@0", "inboxModifierDown@200", "inboxModifierUp@300", "hotkeyUp@300"}, "PPPP"},
        {"option outside a dictation does nothing", s, false, {mods(kOpt), wait(300ms), mods(0)}, {}, "PP"},
        startedWithOption,
        {"hotkey up while the inbox hold is timed: the timer never fires late", s, false,
         {fnDown(), mods(kFn | kOpt), wait(100ms), fnUp(kOpt), wait(500ms), mods(0)},
         {"hotkeyDown@0", "hotkeyUp@100"}, "PPPP"},
        {"hotkey up while option held after the hold: no inboxModifierUp", s, false,
         {fnDown(), mods(kFn | kOpt), wait(300ms), fnUp(kOpt), mods(0)},
         {"hotkeyDown@0", "inboxModifierDown@200", "hotkeyUp@300"}, "PPPP"},
        {"custom shortcut containing option: option does nothing", optionShortcut, true,
         {down(kA, kOpt), mods(0), mods(kOpt), wait(300ms), mods(0), up(kA)},
         {"hotkeyDown@0", "hotkeyUp@300"}, "SPPPS"},
        {"disabled: nothing", fnSettings(), false, {fnDown(), mods(kFn | kOpt), wait(300ms), mods(kFn), fnUp()},
         {"hotkeyDown@0", "hotkeyUp@300"}, "PPPP"},
    });
}

TEST(HotkeyKeyDecisions, NeedsSuppression)
{
    EXPECT_FALSE(fnSettings().needsEventSuppression());
    EXPECT_TRUE(customSettings(kPlainF5).needsEventSuppression());
    auto lang = fnSettings();
    lang.languageRequiredFlags = kOpt | kCmd;
    EXPECT_TRUE(lang.needsEventSuppression());
    auto sw = fnSettings();
    sw.modelSwitcherShortcut = kSwitcher;
    EXPECT_TRUE(sw.needsEventSuppression());
}
