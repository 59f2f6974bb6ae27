#include "platform/linux/input/EvdevHotkeyListener.h"
#include "platform/linux/input/LinuxInputPlatform.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::linux_input;

TEST(EvdevHotkeyListener, WithoutReadableKeyboardsItDoesNotStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile notADevice(dir.filePath(QStringLiteral("event0")));
        ASSERT_TRUE(notADevice.open(QIODevice::WriteOnly));
        notADevice.write("plain file");
    }
    struct Case {
        const char* name;
        QString directory;
        std::vector<HotkeySuppressedCombination> suppress;
    };
    const Case cases[] = {
        {"missing directory", dir.filePath(QStringLiteral("missing")), {}},
        {"a file that is no input device", dir.path(), {}},
        {"asked to swallow keys", dir.path(), {{49, KeyFlags::control, false}}},
    };
    for (const auto& c : cases) {
        EvdevHotkeyListener listener(c.directory);
        EXPECT_FALSE(listener.start(c.suppress, {})) << c.name;
        EXPECT_EQ(listener.deviceCount(), 0) << c.name;
        EXPECT_FALSE(listener.canSuppressEvents()) << c.name;
    }
    EXPECT_FALSE(EvdevHotkeyListener::hasReadableKeyboard(dir.path()));
}

TEST(LinuxInputPermissions, EveryMissingPermissionSaysWhatToDo)
{
    const InputPermissionStatus status = checkInputPermissions();
    for (const auto& [name, check] : {std::pair{"global hotkeys", status.globalHotkeys},
                                      std::pair{"synthetic keys", status.syntheticKeys},
                                      std::pair{"accessibility bus", status.accessibilityBus}}) {
        EXPECT_EQ(check.granted, check.instruction.isEmpty()) << name;
    }
    EXPECT_TRUE(instructions::joinInputGroup.contains(QStringLiteral("usermod -aG input")));
    EXPECT_TRUE(instructions::allowUinput.contains(QStringLiteral("/dev/uinput")));
    EXPECT_TRUE(instructions::enableAccessibilityBus.contains(QStringLiteral("toolkit-accessibility true")));
}
