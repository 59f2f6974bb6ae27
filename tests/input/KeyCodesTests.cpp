#include "input/KeyCodes.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velka;
using A = KeyboardStateTracker::Action;

TEST(KeyCodes, TranslationTable)
{
    struct Case {
        quint16 evdev;
        quint16 vk;
        const char* name;
    };
    const Case cases[] = {
        {57, 49, "Space"},   {50, 46, "M"},        {1, 53, "Escape"},    {2, 18, "1"},        {3, 19, "2"},
        {4, 20, "3"},        {30, 0, "A"},         {18, 14, "E"},        {6, 23, "5"},        {7, 22, "6"},
        {28, 36, "Return"},  {14, 51, "Backspace"}, {111, 117, "Delete"}, {59, 122, "F1"},     {63, 96, "F5"},
        {88, 111, "F12"},    {183, 105, "F13"},    {187, 64, "F17"},     {105, 123, "Left"},  {103, 126, "Up"},
        {56, 58, "Left Alt"}, {100, 61, "Right Alt"}, {125, 55, "Left Super"}, {29, 59, "Left Ctrl"},
        {97, 62, "Right Ctrl"}, {42, 56, "Left Shift"}, {0x1d0, 63, "Fn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keycodes::virtualFromEvdev(c.evdev), c.vk) << c.name;
        EXPECT_EQ(keycodes::evdevFromVirtual(c.vk), c.evdev) << c.name;
        EXPECT_EQ(keycodes::virtualFromX11(c.evdev + 8u), c.vk) << c.name;
    }
    for (quint16 unknown : {0, 84, 240, 0x2ff}) {
        EXPECT_FALSE(keycodes::virtualFromEvdev(unknown).has_value()) << unknown;
    }
    EXPECT_FALSE(keycodes::virtualFromX11(3).has_value());
    EXPECT_FALSE(keycodes::virtualFromX11(70000).has_value());
    EXPECT_FALSE(keycodes::evdevFromVirtual(999).has_value());
}

TEST(KeyCodes, TrackerTurnsPressesIntoHotkeyEvents)
{
    struct Step {
        quint16 evdev;
        A action;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList expected; // "down:46:0x0", "up:..", "flags:58:0x80000", "repeat:..", "-" for nothing
    };
    auto describe = [](const std::optional<HotkeyKeyEvent>& e) {
        if (!e) {
            return QStringLiteral("-");
        }
        const char* t = e->type == KeyEventType::flagsChanged ? "flags"
                        : e->type == KeyEventType::keyUp      ? "up"
                        : e->isRepeat                         ? "repeat"
                                                              : "down";
        return QStringLiteral("%1:%2:0x%3").arg(QLatin1String(t)).arg(e->keyCode).arg(e->flags, 0, 16);
    };
    const Case cases[] = {
        {"ctrl+alt+space", {{29, A::press}, {56, A::press}, {57, A::press}, {57, A::repeat}, {57, A::release},
                            {56, A::release}, {29, A::release}},
         {"flags:59:0x40000", "flags:58:0xc0000", "down:49:0xc0000", "repeat:49:0xc0000", "up:49:0xc0000",
          "flags:58:0x40000", "flags:59:0x0"}},
        {"right ctrl is control and fn", {{97, A::press}, {97, A::release}},
         {"flags:62:0x840000", "flags:62:0x0"}},
        {"both shifts: releasing one keeps shift", {{42, A::press}, {54, A::press}, {42, A::release}, {54, A::release}},
         {"flags:56:0x20000", "-", "-", "flags:60:0x0"}},
        {"two keyboards holding the same key: one down, repeat, one up",
         {{50, A::press}, {50, A::press}, {50, A::release}, {50, A::release}},
         {"down:46:0x0", "repeat:46:0x0", "-", "up:46:0x0"}},
        {"unknown keys are ignored", {{240, A::press}, {240, A::release}}, {"-", "-"}},
        {"release of a key pressed before listening still reports up", {{1, A::release}}, {"up:53:0x0"}},
    };
    for (const auto& c : cases) {
        KeyboardStateTracker tracker;
        QStringList got;
        for (const auto& s : c.steps) {
            got << describe(tracker.handle(s.evdev, s.action));
        }
        EXPECT_EQ(got.join(u' ').toStdString(), c.expected.join(u' ').toStdString()) << c.name;
    }

    KeyboardStateTracker tracker;
    tracker.handle(0x1d0, A::press);
    tracker.handle(50, A::press);
    EXPECT_EQ(describe(tracker.releaseAll()), QStringLiteral("flags:63:0x0"));
    EXPECT_FALSE(tracker.isDown(50));
    EXPECT_FALSE(tracker.releaseAll().has_value());
}
