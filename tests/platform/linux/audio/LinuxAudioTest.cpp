#include "audio/AudioInputDeviceManager.h"
#include "platform/linux/audio/LinuxLidState.h"
#include "platform/linux/audio/PulseAudioDeviceSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;

TEST(LinuxLidState, ParsesAcpiStateLines)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"state:      closed\n", true}, {"state:      open\n", false}, {"state: OPEN", false},
        {"", std::nullopt},          {"garbage", std::nullopt},       {"state:   unknown", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(LinuxLidStateReader::parseAcpiLidState(QString::fromUtf8(text)), expected) << text;
    }
}

TEST(LinuxLidState, ReadsTheFirstReadableLidFolderElseCountsAsOpen)
{
    QTemporaryDir root;
    LinuxLidStateReader reader(root.path(), false);
    EXPECT_FALSE(reader.lidClosed().has_value()); // no lid: a desktop
    QDir(root.path()).mkpath("LID0");
    EXPECT_FALSE(reader.lidClosed().has_value()); // unreadable
    QFile state(root.filePath("LID0/state"));
    state.open(QIODevice::WriteOnly);
    state.write("state:      closed\n");
    state.close();
    EXPECT_EQ(reader.lidClosed(), true);
    state.open(QIODevice::WriteOnly | QIODevice::Truncate);
    state.write("state:      open\n");
    state.close();
    EXPECT_EQ(reader.lidClosed(), false);
    EXPECT_FALSE(LinuxLidStateReader(root.filePath("missing"), false).lidClosed().has_value());
}

TEST(PulseAudioDeviceSystem, ServerPropertiesRefineTransportAndHideMonitors)
{
    std::vector<RawAudioSource> sources(4);
    sources[0].uid = "alsa_input.pci-0000_00_1f.3.analog-stereo";
    sources[1].uid = "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor";
    sources[2].uid = "bluez_input.AA_BB";
    sources[3].uid = "alsa_input.usb-Mic";
    for (auto& s : sources) {
        s.name = s.uid;
        s.inputChannels = 2;
        s.transportType = AudioTransport::fromSourceProperties(s.uid, {}, {});
    }
    std::map<QString, PulseSourceInfo> info;
    info[sources[0].uid] = {"pci", "internal", "sound", false, 2};
    info[sources[1].uid] = {"pci", "", "monitor", true, 2};
    info[sources[2].uid] = {"bluetooth", "headset", "sound", false, 1};
    applyPulseSourceInfo(sources, info);
    EXPECT_EQ(sources[0].transportType, AudioTransport::builtIn);
    EXPECT_TRUE(sources[1].isMonitor);
    EXPECT_EQ(sources[2].transportType, AudioTransport::bluetooth);
    EXPECT_EQ(sources[3].transportType, AudioTransport::usb); // not described: its name decides

    const auto snapshot = AudioInputDeviceManager::makeSnapshot(sources, QString(sources[2].uid));
    ASSERT_EQ(snapshot.devices.size(), 3u);
    EXPECT_EQ(snapshot.devices[0].id, sources[2].uid);
    EXPECT_TRUE(snapshot.devices[1].isBuiltIn);
}

TEST(PulseAudioDeviceSystem, UnreachableServerAnswersQuickly)
{
    // CI has no sound server: the query must give up within its deadline, never autospawn.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/velka-test-socket");
    EXPECT_FALSE(queryPulseSources(300).has_value());
    if (previous.isNull()) {
        qunsetenv("PULSE_SERVER");
    } else {
        qputenv("PULSE_SERVER", previous);
    }
}
