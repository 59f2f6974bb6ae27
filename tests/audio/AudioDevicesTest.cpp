#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioInputDeviceObserver.h"
#include "core/PreferenceEnums.h"
#include "support/audio/FakeAudio.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;

namespace {

AudioInputDevice dev(const QString& uid, const QString& name, std::uint32_t transport)
{
    return AudioInputDevice{uid, name, audioDeviceNumber(uid), transport, transport == AudioTransport::builtIn};
}

QStringList names(const AudioInputDeviceSnapshot& s)
{
    QStringList out;
    for (const auto& d : s.devices) {
        out << d.name;
    }
    return out;
}

} // namespace

TEST(AudioInputDevice, TransportLabelsAndDescriptions)
{
    using namespace AudioTransport;
    const std::pair<std::uint32_t, const char*> cases[] = {
        {builtIn, "Built-in"}, {usb, "USB"}, {bluetooth, "Bluetooth"}, {bluetoothLE, "Bluetooth"}, {airPlay, "AirPlay"},
        {hdmi, "HDMI"}, {displayPort, "DisplayPort"}, {aggregate, "Aggregate"}, {autoAggregate, "Aggregate"},
        {virtualDevice, "Virtual"}, {pci, "PCI"}, {fireWire, "FireWire"}, {avb, "AVB"}, {thunderbolt, nullptr}, {0, nullptr}};
    for (const auto& [transport, label] : cases) {
        const AudioInputDevice d = dev("x", "Studio Mic", transport);
        if (label) {
            EXPECT_EQ(d.transportLabel(), QString::fromUtf8(label));
            EXPECT_EQ(d.description(), QStringLiteral("Studio Mic (%1)").arg(QString::fromUtf8(label)));
        } else {
            EXPECT_FALSE(d.transportLabel().has_value()) << transport;
            EXPECT_EQ(d.description(), QStringLiteral("Studio Mic"));
            EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(d), 3);
        }
    }
}

TEST(AudioInputDevice, TransportFromSourcePropertiesThenNamePrefix)
{
    using namespace AudioTransport;
    struct Case {
        const char* source;
        const char* bus;
        const char* formFactor;
        const char* deviceClass;
        std::uint32_t transport;
    } cases[] = {
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", "pci", "internal", "sound", builtIn},
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", "pci", "", "sound", pci},
        {"alsa_input.pci-0000_01_00.1.hdmi-stereo", "pci", "", "sound", hdmi},
        {"alsa_input.usb-Blue_Yeti-00.analog-stereo", "usb", "microphone", "sound", usb},
        {"bluez_input.00_11_22_33_44_55.0", "bluetooth", "headset", "sound", bluetooth},
        {"alsa_input.firewire-xyz", "firewire", "", "", fireWire},
        {"echo-cancel-source", "", "", "filter", virtualDevice},
        // No properties: the conventional prefixes.
        {"alsa_input.usb-Blue_Yeti-00.analog-stereo", "", "", "", usb},
        {"bluez_source.00_11_22_33_44_55.headset_head_unit", "", "", "", bluetooth},
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", "", "", "", pci},
        {"null-sink-input", "", "", "", virtualDevice},
        {"something_else", "", "", "", unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromSourceProperties(c.source, c.bus, c.formFactor, c.deviceClass), c.transport) << c.source << " " << c.bus;
    }
}

TEST(AudioInputDeviceManager, SnapshotFiltersAndOrdersDevices)
{
    using namespace AudioTransport;
    std::vector<RawAudioSource> sources = {
        rawSource("usb.b", "Beta USB", usb),
        rawSource("internal.beta", "Beta", builtIn),
        rawSource("usb.default", "Zed Default", usb),
        rawSource("internal.alpha", "alpha", builtIn),
        rawSource("output.monitor", "Monitor of Speakers", 0),
        rawSource("silent", "No channels", usb, 0),
        rawSource("", "No UID", usb),
        rawSource("noname", "", usb),
        rawSource("usb.a", "aardvark USB", usb),
    };
    sources[4].isMonitor = true;
    const auto snapshot = AudioInputDeviceManager::makeSnapshot(sources, QStringLiteral("usb.default"));
    EXPECT_EQ(names(snapshot), (QStringList{"Zed Default", "alpha", "Beta", "aardvark USB", "Beta USB", "noname"}));
    EXPECT_EQ(snapshot.defaultDeviceUID, QStringLiteral("usb.default"));
    EXPECT_TRUE(snapshot.devices[1].isBuiltIn);
    EXPECT_EQ(snapshot.devices[5].name, QStringLiteral("noname")); // unreadable name falls back to the UID

    const auto noDefault = AudioInputDeviceManager::makeSnapshot(sources, QStringLiteral("gone"));
    EXPECT_FALSE(noDefault.defaultDeviceUID.has_value());
    EXPECT_EQ(noDefault.devices.front().name, QStringLiteral("alpha"));

    const auto empty = AudioInputDeviceManager::makeSnapshot({}, std::nullopt);
    EXPECT_TRUE(empty.devices.empty());
    for (auto mode : allCases<MicrophoneSelectionMode>()) {
        EXPECT_FALSE(AudioInputDeviceManager::preferredRecordingDevice(mode, "x", empty, true).has_value());
        EXPECT_FALSE(AudioInputDeviceManager::preferredRecordingDevice(mode, "x", empty, false).has_value());
    }
}

TEST(AudioInputDeviceManager, RecordingDeviceChoice)
{
    using namespace AudioTransport;
    using M = MicrophoneSelectionMode;
    const auto builtInMic = dev("internal", "MacBook Microphone", builtIn);
    const auto usbMic = dev("usb.desk", "Desk Mic", usb);
    const auto headset = dev("bt.headset", "Headset", bluetooth);
    const auto phone = dev("bt.phone", "Anna’s iPhone Microphone", bluetooth);
    const auto continuity = dev("cont", "Continuity Camera", 0);

    auto snap = [](std::vector<AudioInputDevice> devices, std::optional<QString> def) {
        return AudioInputDeviceSnapshot{std::move(devices), std::move(def)};
    };
    struct Case {
        const char* name;
        M mode;
        QString selected;
        AudioInputDeviceSnapshot snapshot;
        bool lidClosed;
        std::optional<QString> expected;
    } cases[] = {
        {"default", M::systemDefault, "", snap({builtInMic, usbMic}, "usb.desk"), false, "usb.desk"},
        {"default missing", M::systemDefault, "", snap({builtInMic, usbMic}, std::nullopt), false, std::nullopt},
        {"specific present", M::specificDevice, "bt.headset", snap({builtInMic, headset}, "internal"), false, "bt.headset"},
        {"specific unplugged", M::specificDevice, "gone", snap({builtInMic, headset}, "bt.headset"), false, "bt.headset"},
        {"specific empty uid", M::specificDevice, "", snap({builtInMic}, "internal"), false, "internal"},
        {"specific and default gone", M::specificDevice, "gone", snap({builtInMic}, std::nullopt), false, std::nullopt},
        {"built-in wins with lid open", M::preferBuiltIn, "", snap({usbMic, builtInMic}, "usb.desk"), false, "internal"},
        {"lid closed: external default", M::preferBuiltIn, "", snap({usbMic, builtInMic, headset}, "usb.desk"), true, "usb.desk"},
        {"lid closed: best external", M::preferBuiltIn, "", snap({builtInMic, phone, usbMic, headset}, "internal"), true, "bt.headset"},
        {"lid closed: phone before unknown transport", M::preferBuiltIn, "", snap({builtInMic, continuity, phone}, "internal"), true, "bt.phone"},
        {"lid closed: only built-in", M::preferBuiltIn, "", snap({builtInMic}, "internal"), true, "internal"},
        {"desktop without built-in", M::preferBuiltIn, "", snap({usbMic, headset}, "bt.headset"), false, "bt.headset"},
    };
    for (const auto& c : cases) {
        const auto chosen = AudioInputDeviceManager::preferredRecordingDevice(c.mode, c.selected, c.snapshot, c.lidClosed);
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.expected) << c.name;
    }
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(headset), 0);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(usbMic), 1);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(phone), 10);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(dev("h", "Screen", hdmi)), 4);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(dev("a", "Agg", aggregate)), 2);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(dev("p", "Ïphone Mic", usb)), 11);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(continuity), 13);
    EXPECT_EQ(AudioInputDeviceManager::externalInputPriority(dev("p", "IPHÖNE", usb)), 11);
}

TEST(AudioInputDeviceManager, DefaultAndBindingOperations)
{
    ScopedDeviceSystem devices;
    devices->list = {rawSource("usb.desk", "Desk Mic", AudioTransport::usb), rawSource("internal", "Mic", AudioTransport::builtIn)};
    devices->defaultUID = "usb.desk";
    EXPECT_EQ(AudioInputDeviceManager::defaultInputDeviceID(), audioDeviceNumber("usb.desk"));
    EXPECT_EQ(AudioInputDeviceManager::device(audioDeviceNumber("internal"))->name, QStringLiteral("Mic"));
    EXPECT_FALSE(AudioInputDeviceManager::device(12345).has_value());

    // The system default is never changed; a present device is accepted, 0 is refused.
    EXPECT_NO_THROW(AudioInputDeviceManager::setDefaultInputDevice(audioDeviceNumber("usb.desk")));
    EXPECT_NO_THROW(AudioInputDeviceManager::setDefaultInputDevice(audioDeviceNumber("internal")));
    EXPECT_EQ(devices->defaultUID, QStringLiteral("usb.desk"));
    try {
        AudioInputDeviceManager::setDefaultInputDevice(0);
        FAIL();
    } catch (const AudioInputDeviceError& e) {
        EXPECT_EQ(e.code(), AudioInputDeviceError::Code::defaultSelectionFailed);
        EXPECT_EQ(e.message(), QStringLiteral("Failed to set default input device (OSStatus 560947818)."));
    }
    try {
        AudioInputDeviceManager::setInputDevice(1, nullptr);
        FAIL();
    } catch (const AudioInputDeviceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Audio input unit is unavailable."));
    }
    auto state = std::make_shared<FakeEngineState>();
    FakeCaptureEngine engine(state);
    AudioInputDeviceManager::setInputDevice(audioDeviceNumber("internal"), &engine);
    EXPECT_EQ(AudioInputDeviceManager::currentInputDeviceID(&engine), audioDeviceNumber("internal"));
    AudioInputDeviceManager::setInputDevice(audioDeviceNumber("internal"), &engine); // already bound: no write
    EXPECT_EQ(state->count("bind"), 1);
    EXPECT_THROW(AudioInputDeviceManager::setInputDevice(777, &engine), AudioInputDeviceError);
}

TEST(AudioInputDeviceObserver, ReportsOnlyDefaultOrDeviceSetChanges)
{
    ScopedDeviceSystem devices;
    devices->list = {rawSource("internal", "Mic", AudioTransport::builtIn), rawSource("bt", "Headset", AudioTransport::bluetooth)};
    devices->defaultUID = "internal";
    std::vector<AudioInputDeviceObserver::Change> changes;
    AudioInputDeviceObserver observer([&](const AudioInputDeviceObserver::Change& c) { changes.push_back(c); });
    devices->fireChange();
    EXPECT_TRUE(changes.empty()); // not started
    observer.start();
    observer.start();
    EXPECT_EQ(devices->listenerCount(), 1u);

    // A USB microphone arrives and becomes the default: one change with both flags.
    devices->list.push_back(rawSource("usb", "Desk Mic", AudioTransport::usb));
    devices->defaultUID = "usb";
    devices->fireChange();
    devices->fireChange(); // the second notification finds nothing new
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].devicesChanged);
    EXPECT_TRUE(changes[0].defaultChanged);
    EXPECT_EQ(changes[0].previous.devices.size(), 2u);
    EXPECT_EQ(changes[0].current.devices.size(), 3u);

    // A rename, or devices swapping places, is no change.
    devices->list[0].name = "Renamed";
    std::swap(devices->list[0], devices->list[1]);
    devices->fireChange();
    EXPECT_EQ(changes.size(), 1u);

    // Only the default changes.
    devices->defaultUID = "bt";
    devices->fireChange();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1].defaultChanged);
    EXPECT_FALSE(changes[1].devicesChanged);

    // The list cannot be read: everything is gone.
    devices->list.clear();
    devices->defaultUID.reset();
    devices->fireChange();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[2].devicesChanged && changes[2].defaultChanged);

    observer.stop();
    observer.stop();
    EXPECT_EQ(devices->listenerCount(), 0u);
    devices->list.push_back(rawSource("usb", "Desk Mic", AudioTransport::usb));
    devices->fireChange();
    EXPECT_EQ(changes.size(), 3u);
}

TEST(ClamshellState, UnreadableOrMissingLidCountsAsOpen)
{
    struct Reader : LidStateReader {
        std::optional<bool> value;
        std::optional<bool> lidClosed() override { return value; }
    };
    auto reader = std::make_shared<Reader>();
    ClamshellState::setReader(nullptr);
    EXPECT_FALSE(ClamshellState::isClosed());
    ClamshellState::setReader(reader);
    EXPECT_FALSE(ClamshellState::isClosed());
    reader->value = true;
    EXPECT_TRUE(ClamshellState::isClosed());
    reader->value = false;
    EXPECT_FALSE(ClamshellState::isClosed());
    ClamshellState::setReader(nullptr);
}
