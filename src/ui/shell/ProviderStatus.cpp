#include "ui/shell/ProviderStatus.h"

#include "cloud/CloudProviderRegistry.h"

namespace velka::ui {

namespace {

const QString kDownloadInModels = QStringLiteral("Download a local model in Models settings.");
const QString kChangeModel = QStringLiteral("Change Model\u2026");

QString statusSubtitle(const LocalModelStatus& status, const LocalModelDescriptor& descriptor)
{
    return LocalModelStatusPresentation{status, descriptor}.subtitle().value_or(kDownloadInModels);
}

} // namespace

LocalModelStatus defaultLocalModelStatus(const LocalModelDescriptor& descriptor, const QDateTime& now)
{
    LocalModelStatus status;
    status.state = LocalModelState::notInstalled();
    status.expectedBytes = descriptor.sizeBytes;
    status.lastUpdated = now;
    return status;
}

ProviderStatusInputs ProviderStatusInputs::capture(const AppModel& model)
{
    ProviderStatusInputs in;
    in.isSetupComplete = model.isSetupComplete();
    in.effectiveMode = model.localOnlyMode() ? TranscriptionMode::local : model.transcriptionMode();
    if (isCloudMode(in.effectiveMode)) {
        in.hasProviderDescriptor = CloudProviderRegistry::descriptor(in.effectiveMode).has_value();
        if (in.hasProviderDescriptor) {
            in.configurationHint = model.configurationHint(in.effectiveMode);
        }
    } else {
        in.localEngineReady = model.isLocalEngineReady(model.localEngine());
        in.selectedDescriptor = model.selectedLocalModelDescriptor();
        if (in.selectedDescriptor) {
            const auto it = model.localModelStatuses().constFind(*in.selectedDescriptor);
            if (it != model.localModelStatuses().constEnd()) {
                in.storedStatus = it.value();
            }
        }
    }
    in.now = model.clock().now();
    return in;
}

ProviderStatus providerStatus(const ProviderStatusInputs& in)
{
    using S = ProviderStatus::State;
    using T = ProviderStatus::Tint;
    using A = ProviderStatus::Action;
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString check = QStringLiteral("checkmark.circle.fill");
    const QString arrow = QStringLiteral("arrow.down.circle.fill");

    if (!in.isSetupComplete) {
        return {S::setup, warning, QStringLiteral("Setup required"), T::orange,
                QStringLiteral("Finish setup before using this provider."), QStringLiteral("Complete Setup"), A::openSetup};
    }
    if (isCloudMode(in.effectiveMode)) {
        if (in.hasProviderDescriptor && in.configurationHint) {
            return {S::cloudNeedsConfiguration, warning, QStringLiteral("Needs configuration"), T::orange,
                    *in.configurationHint, kChangeModel, A::openModels};
        }
        return {S::cloudReady, check, QStringLiteral("Ready"), T::green,
                QStringLiteral("Configured for cloud dictation and ready to go."), kChangeModel, A::openModels};
    }
    if (in.localEngineReady) {
        // The title offers to change the model, so the action opens the Models settings; it
        // never starts a download of a model the engine does not need.
        return {S::localReady, check, QStringLiteral("Ready"), T::green,
                QStringLiteral("On-device dictation with no cloud round-trip."), kChangeModel, A::openModels};
    }
    if (!in.selectedDescriptor) {
        return {S::noLocalModel, arrow, QStringLiteral("Model not installed"), T::orange, kDownloadInModels, kChangeModel,
                A::openModels};
    }
    const LocalModelDescriptor& descriptor = *in.selectedDescriptor;
    const LocalModelStatus status = in.storedStatus.value_or(defaultLocalModelStatus(descriptor, in.now));
    const QString message = statusSubtitle(status, descriptor);
    const QString download = QStringLiteral("Download ") + descriptor.displayName;
    using K = LocalModelState::Kind;
    switch (status.state.kind) {
    case K::downloading:
        return {S::downloading, arrow, QStringLiteral("Downloading model"), T::orange, message,
                QStringLiteral("Open Models"), A::openModels};
    case K::failed:
        return {S::failed, warning, QStringLiteral("Download failed"), T::orange, message,
                QStringLiteral("Retry Download"), A::download};
    case K::notInstalled:
        return {S::notInstalled, arrow, QStringLiteral("Model not installed"), T::orange, message, download, A::download};
    case K::queued:
        return {S::queued, QStringLiteral("hourglass"), QStringLiteral("Download queued"), T::gray, message,
                QStringLiteral("Open Models"), A::openModels};
    case K::installed:
        return {S::installed, check, QStringLiteral("Installed"), T::green, message, kChangeModel, A::openModels};
    }
    return {};
}

} // namespace velka::ui
