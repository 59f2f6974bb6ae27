#pragma once

#include "core/runtime/Error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velka {

// Transport types as four-character codes.
namespace AudioTransport {
constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16)
        | (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t builtIn = fourCC('b', 'l', 't', 'n');
inline constexpr std::uint32_t usb = fourCC('u', 's', 'b', ' ');
inline constexpr std::uint32_t bluetooth = fourCC('b', 'l', 'u', 'e');
inline constexpr std::uint32_t bluetoothLE = fourCC('b', 'l', 'e', 'a');
inline constexpr std::uint32_t airPlay = fourCC('a', 'i', 'r', 'p');
inline constexpr std::uint32_t hdmi = fourCC('h', 'd', 'm', 'i');
inline constexpr std::uint32_t displayPort = fourCC('d', 'p', 'r', 't');
inline constexpr std::uint32_t aggregate = fourCC('g', 'r', 'u', 'p');
inline constexpr std::uint32_t autoAggregate = fourCC('f', 'g', 'r', 'p');
inline constexpr std::uint32_t virtualDevice = fourCC('v', 'i', 'r', 't');
inline constexpr std::uint32_t pci = fourCC('p', 'c', 'i', ' ');
inline constexpr std::uint32_t fireWire = fourCC('1', '3', '9', '4');
inline constexpr std::uint32_t avb = fourCC('e', 'a', 'v', 'b');
inline constexpr std::uint32_t thunderbolt = fourCC('t', 'h', 'u', 'n');

// The transport of a PulseAudio/PipeWire source from its properties ("device.bus",
// "device.form_factor", "device.class"), falling back to the prefix of its source name
// ("alsa_input.usb-...", "bluez_input...."). Internal form factors are built in.
std::uint32_t fromSourceProperties(const QString& sourceName, const QString& bus, const QString& formFactor,
                                   const QString& deviceClass = {});
} // namespace AudioTransport

// One audio input device. `id` is the sound server's source name (the durable handle);
// `deviceID` is a number valid while the device is present.
struct AudioInputDevice {
    QString id;
    QString name;
    std::uint32_t deviceID = 0;
    std::uint32_t transportType = 0;
    bool isBuiltIn = false;

    // The short label shown beside a device name ("USB", "Bluetooth"...), or none.
    std::optional<QString> transportLabel() const;
    // "Studio Mic (USB)", or the name alone without a label.
    QString description() const;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

struct AudioInputDeviceSnapshot {
    std::vector<AudioInputDevice> devices;
    std::optional<QString> defaultDeviceUID;
};

class AudioInputDeviceError : public Error {
public:
    enum class Code { selectionFailed, defaultSelectionFailed, audioUnitUnavailable };
    static AudioInputDeviceError selectionFailed(std::int32_t status);
    static AudioInputDeviceError defaultSelectionFailed(std::int32_t status);
    static AudioInputDeviceError audioUnitUnavailable();

    Code code() const { return m_code; }
    std::int32_t status() const { return m_status; }

private:
    AudioInputDeviceError(Code code, std::int32_t status, QString message);
    Code m_code;
    std::int32_t m_status;
};

// Status of a request naming a device that does not exist ('!obj').
inline constexpr std::int32_t kAudioBadObjectStatus = 560947818;

// What the sound server reports about one source, before filtering.
struct RawAudioSource {
    QString uid;              // source name; empty when unreadable
    QString name;             // human name; empty when unreadable
    std::uint32_t inputChannels = 0;
    std::uint32_t transportType = 0;
    bool isMonitor = false;   // the monitor of an output: never an input
};

// The sound server as the device manager sees it. Implementations: QMediaDevices (with libpulse
// properties on Linux) and hand-built lists in tests.
class AudioDeviceSystem {
public:
    virtual ~AudioDeviceSystem() = default;
    virtual std::vector<RawAudioSource> sources() = 0;
    // The source name of the default input, or none.
    virtual std::optional<QString> defaultSourceUID() = 0;
    // Registers a callback run (on the main thread) when the device list or the default input
    // changes; returns an id for removeChangeListener.
    virtual int addChangeListener(std::function<void()> callback) = 0;
    virtual void removeChangeListener(int id) = 0;
};

// The capture side of an engine as the manager binds devices to it.
class AudioCaptureUnit {
public:
    virtual ~AudioCaptureUnit() = default;
    virtual std::optional<std::uint32_t> currentDeviceID() = 0;
    // 0 on success, else a status code.
    virtual std::int32_t setCurrentDevice(const AudioInputDevice& device) = 0;
};

// The device number of a source name: stable while the name is, never 0.
std::uint32_t audioDeviceNumber(const QString& uid);

} // namespace velka
