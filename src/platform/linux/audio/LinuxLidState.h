#pragma once

#include "audio/AudioInputDeviceObserver.h"

#include <QString>

#include <optional>

namespace velka {

// The lid: logind's LidClosed over the system bus, else the ACPI button files
// (/proc/acpi/button/lid/*/state), else unknown (counted as open).
class LinuxLidStateReader final : public LidStateReader {
public:
    explicit LinuxLidStateReader(QString acpiLidRoot = QStringLiteral("/proc/acpi/button/lid"), bool useLogind = true);
    std::optional<bool> lidClosed() override;

    static std::optional<bool> fromLogind();
    // The state from the ACPI lid folders under `root`; none without a readable one.
    static std::optional<bool> fromAcpi(const QString& root);
    // "state:      closed" -> true, "state:      open" -> false, anything else -> none.
    static std::optional<bool> parseAcpiLidState(const QString& text);

private:
    QString m_acpiRoot;
    bool m_useLogind;
};

} // namespace velka
