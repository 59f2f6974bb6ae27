#pragma once

// A started application model over the fake services, with the knobs the shell tests turn.

#include "support/app/FakeAppServices.h"
#include "support/ui/FakeShellPorts.h"

#include <QStringList>

namespace velka::test {

struct ShellRig {
    ShellRig()
    {
        env.velkaBackendConfigured = false;
        model = env.makeModel();
        env.clock.runDue();
    }
    ~ShellRig() { model.reset(); }

    void settle() { env.clock.runDue(); }
    void installWhisper()
    {
        env.localModels->installedWhisper.insert(QStringLiteral("base"));
        model->refreshLocalModels();
        settle();
    }
    void configureCloud()
    {
        env.storeKey(TranscriptionMode::groq, QStringLiteral("key"));
        model->refreshAPIKeyStatus(TranscriptionMode::groq);
        settle();
    }
    void setGrants(PermissionState microphone, bool accessibility)
    {
        env.permissions->microphoneState = microphone;
        env.permissions->grantAccessibility(accessibility);
        model->refreshPermissions();
        settle();
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    FakeShellWindows windows;
};

} // namespace velka::test
