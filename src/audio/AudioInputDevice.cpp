#include "audio/AudioInputDevice.h"

namespace velka {

std::uint32_t AudioTransport::fromSourceProperties(const QString& sourceName, const QString& bus,
                                                   const QString& formFactor, const QString& deviceClass)
{
    const QString ff = formFactor.toLower();
    const QString b = bus.toLower();
    const QString name = sourceName.toLower();
    if (ff == u"internal") {
        return builtIn;
    }
    if (deviceClass.compare(u"filter", Qt::CaseInsensitive) == 0 || deviceClass.compare(u"abstract", Qt::CaseInsensitive) == 0) {
        return virtualDevice;
    }
    if (b == u"usb") {
        return usb;
    }
    if (b == u"bluetooth") {
        return bluetooth;
    }
    if (b == u"firewire") {
        return fireWire;
    }
    if (b == u"pci" || b == u"isa") {
        if (name.contains(u"hdmi")) {
            return hdmi;
        }
        if (name.contains(u"displayport")) {
            return displayPort;
        }
        return pci;
    }
    if (!b.isEmpty()) {
        return unknown;
    }
    // No bus property: the conventional source-name prefixes of ALSA and BlueZ nodes.
    if (name.startsWith(u"bluez_")) {
        return bluetooth;
    }
    if (name.startsWith(u"alsa_input.usb-")) {
        return usb;
    }
    if (name.startsWith(u"alsa_input.pci-") || name.startsWith(u"alsa_input.platform-")) {
        if (name.contains(u"hdmi")) {
            return hdmi;
        }
        return name.startsWith(u"alsa_input.pci-") ? pci : unknown;
    }
    if (name.startsWith(u"alsa_input.firewire-")) {
        return fireWire;
    }
    if (name.startsWith(u"null") || name.startsWith(u"virtual") || name.contains(u"echo-cancel")) {
        return virtualDevice;
    }
    return unknown;
}

std::optional<QString> AudioInputDevice::transportLabel() const
{
    using namespace AudioTransport;
    switch (transportType) {
    case builtIn: return QStringLiteral("Built-in");
    case usb: return QStringLiteral("USB");
    case bluetooth:
    case bluetoothLE: return QStringLiteral("Bluetooth");
    case airPlay: return QStringLiteral("AirPlay");
    case hdmi: return QStringLiteral("HDMI");
    case displayPort: return QStringLiteral("DisplayPort");
    case aggregate:
    case autoAggregate: return QStringLiteral("Aggregate");
    case virtualDevice: return QStringLiteral("Virtual");
    case pci: return QStringLiteral("PCI");
    case fireWire: return QStringLiteral("FireWire");
    case avb: return QStringLiteral("AVB");
    default: return std::nullopt;
    }
}

QString AudioInputDevice::description() const
{
    const auto label = transportLabel();
    return label ? QStringLiteral("%1 (%2)").arg(name, *label) : name;
}

AudioInputDeviceError::AudioInputDeviceError(Code code, std::int32_t status, QString message)
    : Error(std::move(message), QStringLiteral("AudioInputDeviceError")), m_code(code), m_status(status)
{
}

AudioInputDeviceError AudioInputDeviceError::selectionFailed(std::int32_t status)
{
    return {Code::selectionFailed, status,
            QStringLiteral("Failed to select input device (OSStatus %1).").arg(status)};
}

AudioInputDeviceError AudioInputDeviceError::defaultSelectionFailed(std::int32_t status)
{
    return {Code::defaultSelectionFailed, status,
            QStringLiteral("Failed to set default input device (OSStatus %1).").arg(status)};
}

AudioInputDeviceError AudioInputDeviceError::audioUnitUnavailable()
{
    return {Code::audioUnitUnavailable, 0, QStringLiteral("Audio input unit is unavailable.")};
}

std::uint32_t audioDeviceNumber(const QString& uid)
{
    std::uint32_t hash = 2166136261u;
    for (QChar c : uid) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

} // namespace velka
