#include "input/HotkeyRecorder.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace velka;
using F = HotkeyModifierFlags;

namespace {
struct Hooks {
    int suspended = 0;
    int resumed = 0;
    int beeps = 0;
    HotkeyRecorder::Hooks make()
    {
        return {[this] { ++suspended; }, [this] { ++resumed; }, [this] { ++beeps; }};
    }
};
const HotkeyShortcut kStart{49, QStringLiteral("Space"), F{F::control, F::option}};
} // namespace

TEST(HotkeyRecorder, CaptureRecordsRefusesAndCancels)
{
    struct Case {
        const char* name;
        LanguageHotkeyScheme scheme;
        quint16 key;
        HotkeyModifierFlags mods;
        QString chars;
        bool refused;
        QString label; // label after the key (when accepted)
    };
    const Case cases[] = {
        {"option-command-1 reserved", LanguageHotkeyScheme::optionCommand123, 18, F{F::option, F::command}, "1", true, {}},
        {"control-option-command-1 reserved too", LanguageHotkeyScheme::optionCommand123, 18,
         F{F::control, F::option, F::command}, "1", true, {}},
        {"option-1 accepted", LanguageHotkeyScheme::optionCommand123, 18, F{F::option}, "1", false, "Alt+1"},
        {"command-shift-1 accepted", LanguageHotkeyScheme::optionCommand123, 18, F{F::shift, F::command}, "!", false,
         "Shift+Super+!"},
        {"control scheme: option-command-2 accepted", LanguageHotkeyScheme::controlOptionCommand123, 19,
         F{F::option, F::command}, "2", false, "Alt+Super+2"},
        {"off accepts everything", LanguageHotkeyScheme::off, 18, F{F::option, F::command}, "1", false, "Alt+Super+1"},
        {"letter is upper-cased, not the option character", LanguageHotkeyScheme::off, 14, F{F::option}, "e", false,
         "Alt+E"},
        {"named key from the table", LanguageHotkeyScheme::off, 123, F{F::command}, "x", false, "Super+←"},
        {"key without characters", LanguageHotkeyScheme::off, 10, F{F::control}, " ", false, "Ctrl+Key 10"},
    };
    for (const auto& c : cases) {
        Hooks hooks;
        HotkeyRecorder recorder(kStart, c.scheme, hooks.make());
        recorder.startCapture();
        EXPECT_EQ(recorder.statusText(), HotkeyRecorder::capturePrompt);
        EXPECT_EQ(recorder.buttonTitle(), QStringLiteral("Cancel"));
        EXPECT_TRUE(recorder.handleKeyDown(c.key, c.mods, c.chars)) << c.name;
        if (c.refused) {
            EXPECT_TRUE(recorder.isCapturing()) << c.name;
            EXPECT_EQ(recorder.errorMessage(), HotkeyRecorder::reservedError) << c.name;
            EXPECT_EQ(hooks.beeps, 1) << c.name;
            EXPECT_EQ(recorder.shortcut(), kStart) << c.name;
            EXPECT_EQ(hooks.resumed, 0) << c.name;
        } else {
            EXPECT_FALSE(recorder.isCapturing()) << c.name;
            EXPECT_EQ(recorder.label().toStdString(), c.label.toStdString()) << c.name;
            EXPECT_EQ(hooks.resumed, 1) << c.name;
            EXPECT_EQ(recorder.buttonTitle(), QStringLiteral("Record…"));
        }
        EXPECT_EQ(hooks.suspended, 1);
    }

    Hooks hooks;
    {
        HotkeyRecorder recorder(kStart, LanguageHotkeyScheme::optionCommand123, hooks.make());
        recorder.startCapture();
        recorder.handleKeyDown(18, F{F::option, F::command}, "1");
        EXPECT_TRUE(recorder.handleKeyDown(53, F{}, QString())) << "Escape ends the capture";
        EXPECT_FALSE(recorder.isCapturing());
        EXPECT_EQ(recorder.shortcut(), kStart) << "Escape is never recorded";
        EXPECT_EQ(recorder.statusText(), HotkeyRecorder::reservedError) << "the error stays until the next capture";
        recorder.startCapture();
        EXPECT_FALSE(recorder.errorMessage().has_value()) << "a new capture clears the error";
        EXPECT_TRUE(recorder.handleKeyDown(0, F{}, "a"));
        EXPECT_EQ(recorder.label(), QStringLiteral("A"));
        EXPECT_EQ(recorder.statusText(), HotkeyRecorder::conflictWarningText);
        EXPECT_FALSE(recorder.handleKeyDown(1, F{}, "s")) << "keys outside a capture are not taken";
        recorder.startCapture();
        recorder.startCapture(); // starting twice suspends once
    }
    EXPECT_EQ(hooks.suspended, hooks.resumed) << "leaving during a capture resumes the listener";
}

TEST(HotkeyRecorder, ConflictWarning)
{
    struct Case {
        HotkeyModifierFlags mods;
        bool warns;
    };
    const Case cases[] = {{F{}, true}, {F{F::shift}, true}, {F{F::shift, F::option}, false}, {F{F::command}, false},
                          {F{F::control}, false}};
    for (const auto& c : cases) {
        HotkeyRecorder recorder({0, "A", c.mods}, LanguageHotkeyScheme::off, {});
        EXPECT_EQ(recorder.conflictWarning().has_value(), c.warns) << c.mods.rawValue;
        EXPECT_EQ(recorder.statusKind(), c.warns ? QStringLiteral("warning") : QString());
        recorder.startCapture();
        EXPECT_FALSE(recorder.conflictWarning().has_value()) << "no warning while capturing";
        recorder.stopCapture();
    }
}

TEST(HotkeyRecorder, QtKeyEventsUseTheScanCode)
{
    HotkeyRecorder recorder(kStart, LanguageHotkeyScheme::off, {});
    recorder.startCapture();
    QKeyEvent shiftAlone(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 42 + 8, 0, 0);
    EXPECT_TRUE(recorder.handleKeyPress(&shiftAlone));
    EXPECT_TRUE(recorder.isCapturing()) << "a modifier alone records nothing";
    // Alt+E on X11: scan code 26 (evdev 18), Qt key E.
    QKeyEvent altE(QEvent::KeyPress, Qt::Key_E, Qt::AltModifier, 18 + 8, 0, 0, QStringLiteral("é"));
    EXPECT_TRUE(recorder.handleKeyPress(&altE));
    EXPECT_EQ(recorder.shortcut(), (HotkeyShortcut{14, "E", F{F::option}}));
}
