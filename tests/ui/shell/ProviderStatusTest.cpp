#include "ui/shell/ProviderStatus.h"

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

LocalModelDescriptor descriptor()
{
    LocalModelDescriptor d;
    d.id = u"whisperKit:base"_qs;
    d.modelId = u"base"_qs;
    d.displayName = u"Base"_qs;
    d.sizeBytes = 145'000'000;
    return d;
}

LocalModelStatus stored(LocalModelState state)
{
    LocalModelStatus s;
    s.state = std::move(state);
    return s;
}

ProviderStatusInputs local(std::optional<LocalModelStatus> status, bool ready = false)
{
    ProviderStatusInputs in;
    in.isSetupComplete = true;
    in.effectiveMode = TranscriptionMode::local;
    in.localEngineReady = ready;
    in.selectedDescriptor = descriptor();
    in.storedStatus = std::move(status);
    return in;
}

TEST(ProviderStatusTable, EveryStateWithBadgeMessageAndAction)
{
    using S = ProviderStatus::State;
    using T = ProviderStatus::Tint;
    using A = ProviderStatus::Action;
    struct Case {
        const char* name;
        ProviderStatusInputs in;
        S state;
        QString icon, title;
        T tint;
        QString message, actionTitle;
        A action;
    };
    ProviderStatusInputs setup = local(std::nullopt, true);
    setup.isSetupComplete = false;
    ProviderStatusInputs cloudHint;
    cloudHint.isSetupComplete = true;
    cloudHint.effectiveMode = TranscriptionMode::groq;
    cloudHint.hasProviderDescriptor = true;
    cloudHint.configurationHint = u"Add API key"_qs;
    ProviderStatusInputs cloudReady = cloudHint;
    cloudReady.configurationHint.reset();
    ProviderStatusInputs cloudUnknown = cloudHint;
    cloudUnknown.hasProviderDescriptor = false;
    ProviderStatusInputs noDescriptor = local(std::nullopt);
    noDescriptor.selectedDescriptor.reset();
    const QString warning = u"exclamationmark.triangle.fill"_qs, check = u"checkmark.circle.fill"_qs,
                  arrow = u"arrow.down.circle.fill"_qs, change = u"Change Model\u2026"_qs;
    const std::vector<Case> cases = {
        {"setup", setup, S::setup, warning, u"Setup required"_qs, T::orange, u"Finish setup before using this provider."_qs,
         u"Complete Setup"_qs, A::openSetup},
        {"cloud hint", cloudHint, S::cloudNeedsConfiguration, warning, u"Needs configuration"_qs, T::orange, u"Add API key"_qs,
         change, A::openModels},
        {"cloud ready", cloudReady, S::cloudReady, check, u"Ready"_qs, T::green,
         u"Configured for cloud dictation and ready to go."_qs, change, A::openModels},
        {"cloud without descriptor", cloudUnknown, S::cloudReady, check, u"Ready"_qs, T::green,
         u"Configured for cloud dictation and ready to go."_qs, change, A::openModels},
        {"local ready, nothing stored", local(std::nullopt, true), S::localReady, check, u"Ready"_qs, T::green,
         u"On-device dictation with no cloud round-trip."_qs, change, A::openModels},
        {"no local descriptor", noDescriptor, S::noLocalModel, arrow, u"Model not installed"_qs, T::orange,
         u"Download a local model in Models settings."_qs, change, A::openModels},
        {"nothing stored", local(std::nullopt), S::notInstalled, arrow, u"Model not installed"_qs, T::orange,
         u"Download size: "_qs + formatModelByteCount(145'000'000), u"Download Base"_qs, A::download},
        {"downloading", local(stored(LocalModelState::downloading())), S::downloading, arrow, u"Downloading model"_qs,
         T::orange, u"Preparing download\u2026"_qs, u"Open Models"_qs, A::openModels},
        {"failed", local(stored(LocalModelState::failed(u"Disk full"_qs))), S::failed, warning, u"Download failed"_qs,
         T::orange, u"Disk full"_qs, u"Retry Download"_qs, A::download},
        {"queued", local(stored(LocalModelState::queued())), S::queued, u"hourglass"_qs, u"Download queued"_qs, T::gray,
         u"Will start after the current download"_qs, u"Open Models"_qs, A::openModels},
        {"installed, engine not ready", local(stored(LocalModelState::installed())), S::installed, check,
         u"Installed"_qs, T::green, u"Installed"_qs, change, A::openModels},
    };
    for (const Case& c : cases) {
        const ProviderStatus status = providerStatus(c.in);
        EXPECT_EQ(status.state, c.state) << c.name;
        EXPECT_EQ(status.iconName, c.icon) << c.name;
        EXPECT_EQ(status.title, c.title) << c.name;
        EXPECT_EQ(status.tint, c.tint) << c.name;
        EXPECT_EQ(status.message, c.message) << c.name;
        EXPECT_EQ(status.actionTitle, c.actionTitle) << c.name;
        EXPECT_EQ(status.action, c.action) << c.name;
    }
}

// "Change Model…" never starts a download, whatever the stored status says.
TEST(ProviderStatusTable, ChangeModelAlwaysOpensModels)
{
    for (auto state : {LocalModelState::notInstalled(), LocalModelState::failed(u"x"_qs), LocalModelState::installed()}) {
        for (bool hasStatus : {false, true}) {
            const ProviderStatus status = providerStatus(local(hasStatus ? std::optional(stored(state)) : std::nullopt, true));
            EXPECT_EQ(status.actionTitle, u"Change Model\u2026"_qs);
            EXPECT_EQ(status.action, ProviderStatus::Action::openModels);
        }
    }
}

TEST(ProviderStatusTable, DescriptorWithoutSizeIsStillCalculating)
{
    ProviderStatusInputs in = local(std::nullopt);
    in.selectedDescriptor->sizeBytes.reset();
    EXPECT_EQ(providerStatus(in).message, u"Download size: Calculating\u2026"_qs);
}

} // namespace
} // namespace velka::ui
