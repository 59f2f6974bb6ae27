#include "support/app/FakeAppServices.h"

#include "cloud/CloudProviderRegistry.h"
#include "cloud/VelkaBackendTypes.h"
#include "input/HotkeyService.h"

namespace velka::test {

InputPermissionStatus FakePermissionProbe::allGranted()
{
    InputPermissionStatus s;
    s.globalHotkeys.granted = true;
    s.syntheticKeys.granted = true;
    s.accessibilityBus.granted = true;
    return s;
}

InputPermissionStatus FakePermissionProbe::noneGranted()
{
    InputPermissionStatus s;
    s.globalHotkeys.instruction = QStringLiteral("Join the input group.");
    s.syntheticKeys.instruction = QStringLiteral("Allow /dev/uinput.");
    s.accessibilityBus.instruction = QStringLiteral("Enable the accessibility bus.");
    return s;
}

QCoro::Task<void> FakeLocalModels::refreshAll()
{
    requests << QStringLiteral("refreshAll");
    co_return;
}

QCoro::Task<void> FakeLocalModels::download(LocalModelDescriptor descriptor)
{
    requests << QStringLiteral("download ") + descriptor.id;
    co_return;
}

QCoro::Task<void> FakeLocalModels::cancel(LocalModelDescriptor descriptor)
{
    requests << QStringLiteral("cancel ") + descriptor.id;
    co_return;
}

QCoro::Task<void> FakeLocalModels::remove(LocalModelDescriptor descriptor)
{
    requests << QStringLiteral("remove ") + descriptor.id;
    co_return;
}

std::optional<QString> FakeLocalModels::installedWhisperKitPath(const QString& modelId) const
{
    if (installedWhisper.contains(modelId)) {
        return QStringLiteral("/models/whisper/") + modelId;
    }
    return std::nullopt;
}

std::optional<QString> FakeLocalModels::installedParakeetPath(const QString& modelId) const
{
    if (installedParakeet.contains(modelId)) {
        return QStringLiteral("/models/parakeet/") + modelId;
    }
    return std::nullopt;
}

void FakeLocalModels::publish(const LocalModelStatuses& statuses)
{
    current = statuses;
    if (m_handler) {
        m_handler(statuses);
    }
}

LocalModelDescriptor FakeLocalModels::whisper(const QString& modelId)
{
    for (const LocalModelDescriptor& d : LocalModelDescriptor::whisperKitCatalog()) {
        if (d.modelId == modelId) {
            return d;
        }
    }
    return {};
}

LocalModelStatus FakeLocalModels::status(LocalModelState::Kind kind)
{
    LocalModelStatus s;
    s.state.kind = kind;
    return s;
}

QCoro::Task<void> FakeWhisperKitEngine::loadWhisperKitIfNeeded(QString localModelId, bool)
{
    loads << localModelId;
    co_return;
}

void FakeLaunchAtLogin::registerItem()
{
    ++registers;
    if (failure) {
        throw Error(*failure);
    }
    state = LaunchAtLoginState::enabled;
}

void FakeLaunchAtLogin::unregisterItem()
{
    ++unregisters;
    if (failure) {
        throw Error(*failure);
    }
    state = LaunchAtLoginState::disabled;
}

FakeAppEnvironment::FakeAppEnvironment()
    : hotkeyService(std::make_shared<HotkeyService>(listener.factory()))
{
    addDevice(QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"), QStringLiteral("Built-in Audio"),
              AudioTransport::builtIn, true);
}

FakeAppEnvironment::~FakeAppEnvironment()
{
    hotkeyService->stop();
}

AppServices FakeAppEnvironment::services()
{
    AppServices s;
    s.clock = &clock;
    s.hotkeyService = hotkeyService;
    s.overlayController = overlay;
    s.modelSwitcherOverlayController = switcher;
    s.setupWindowController = setupWindow;
    s.settingsWindowController = settingsWindow;
    s.whisperKitEngine = whisperKit;
    s.localModelDownloadManager = localModels;
    s.keychain = keychain;
    s.keyValidator = keyValidator;
    s.permissions = permissions;
    s.launchAtLogin = launchAtLogin;
    s.settingsOpener = settingsOpener;
    s.historyInbox = historyInbox;
    auto fakeCoordinator = coordinator;
    s.makeRecordingCoordinator = [fakeCoordinator](AppModel&) { return fakeCoordinator; };
    s.submitFeedback = [this](FeedbackSubmission submission) -> QCoro::Task<void> {
        if (feedbackFailure) {
            throw Error(*feedbackFailure);
        }
        feedback.append(submission);
        co_return;
    };
    s.applicationName = [](const QString& id) -> std::optional<QString> {
        if (id == QStringLiteral("org.gnome.TextEditor")) {
            return QStringLiteral("Text Editor");
        }
        return std::nullopt;
    };
    s.velkaBackendConfigured = [this] { return velkaBackendConfigured; };
    s.launchedAtLogin = launchedAtLogin;
    return s;
}

std::unique_ptr<AppModel> FakeAppEnvironment::makeModel(AppModelOptions options)
{
    return std::make_unique<AppModel>(services(), defaults, options);
}

void FakeAppEnvironment::storeKey(TranscriptionMode mode, const QString& key)
{
    const std::optional<APIKeyStore> store = CloudProviderRegistry::apiKeyStore(mode);
    if (store) {
        keychain->upsertPassword(key, *store);
    }
}

void FakeAppEnvironment::addDevice(const QString& uid, const QString& name, std::uint32_t transport, bool makeDefault)
{
    devices->list.push_back(rawSource(uid, name, transport));
    if (makeDefault) {
        devices->defaultUID = uid;
    }
}

} // namespace velka::test
