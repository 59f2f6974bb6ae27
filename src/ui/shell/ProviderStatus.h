#pragma once

// The readiness of the engine the user dictates with, as the Now screen's engine badge and its
// popover show it: one classification gives the badge, the sentence, the action title and the
// action, so the action always does what its title says.

#include "app/AppModel.h"

#include <QString>

#include <optional>

namespace velka::ui {

struct ProviderStatusInputs {
    bool isSetupComplete = false;
    TranscriptionMode effectiveMode = TranscriptionMode::local;
    bool hasProviderDescriptor = false;
    std::optional<QString> configurationHint;
    bool localEngineReady = false;
    std::optional<LocalModelDescriptor> selectedDescriptor;
    // The stored status of the selected descriptor; none when the model publishes no entry.
    std::optional<LocalModelStatus> storedStatus;
    QDateTime now;

    static ProviderStatusInputs capture(const AppModel& model);
};

struct ProviderStatus {
    enum class State {
        setup,
        cloudNeedsConfiguration,
        cloudReady,
        localReady,
        noLocalModel,
        downloading,
        failed,
        notInstalled,
        queued,
        installed,
    };
    enum class Tint { orange, green, gray };
    enum class Action { openSetup, openModels, download };

    State state = State::setup;
    QString iconName;
    QString title;
    Tint tint = Tint::orange;
    QString message;
    QString actionTitle;
    Action action = Action::openSetup;
};

ProviderStatus providerStatus(const ProviderStatusInputs& inputs);

// The status the model would publish for a descriptor it has not looked at yet.
LocalModelStatus defaultLocalModelStatus(const LocalModelDescriptor& descriptor, const QDateTime& now);

} // namespace velka::ui
