#pragma once

#include "input/TextInsertionPlatform.h"

#include <QString>

#include <memory>
#include <optional>

namespace velka::linux_input {

// Direct insertion through the desktop accessibility bus (AT-SPI): the focused text control is
// tracked through focus events, with a bounded search of the active window as a fallback. Every
// bus call has a short timeout, so an application that stops answering cannot hang us. Main thread.
class AtspiAccessibility final : public AccessibilityAccess {
public:
    static constexpr int callTimeoutMs = 1500;

    AtspiAccessibility();
    ~AtspiAccessibility() override;

    bool isTrusted() override;
    std::unique_ptr<AccessibleTextElement> focusedElement() override;

    // The application of the focused control: its process id and bus name, when known.
    struct FocusedApplication {
        quint32 pid = 0;
        QString name;
        QString toolkit;
    };
    std::optional<FocusedApplication> focusedApplication();

    // Whether the bus is up and applications are told to expose themselves (org.a11y.Status).
    static bool isBusEnabled();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka::linux_input
