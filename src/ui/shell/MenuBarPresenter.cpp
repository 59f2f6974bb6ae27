#include "ui/shell/MenuBarPresenter.h"

#include "ui/shell/DictationPresentation.h"
#include "ui/shell/ShellPorts.h"

#include <QPointer>

namespace velka::ui {

MenuBarPresenter::MenuBarPresenter(AppModel& model, ShellWindows& windows, QObject* parent)
    : QObject(parent), m_model(model), m_windows(windows)
{
    connect(&m_model, &AppModel::stateChanged, this, &MenuBarPresenter::changed);
    connect(&m_model, &AppModel::recordingStateChanged, this, &MenuBarPresenter::changed);
}

bool MenuBarPresenter::isBusy() const
{
    return m_model.isRecording() || isBusyStatus(m_model.dictationStatus());
}

QString MenuBarPresenter::statusTitle() const
{
    if (m_model.isRecording()) {
        return QStringLiteral("Recording");
    }
    if (isBusyStatus(m_model.dictationStatus())) {
        return QStringLiteral("Processing");
    }
    if (!m_model.isSetupComplete()) {
        return QStringLiteral("Finish setup");
    }
    if (!m_model.hasAnyLocalEngineReady() && (m_model.localOnlyMode() || !m_model.hasAnyCloudEngineConfigured())) {
        return QStringLiteral("Choose a model");
    }
    return QStringLiteral("Ready to dictate");
}

QString MenuBarPresenter::statusSubtitle() const
{
    return ui::statusSubtitle(DictationSnapshot::capture(m_model));
}

bool MenuBarPresenter::shouldShowModelReadinessBanner() const
{
    return m_model.isSetupComplete() && !m_model.hasAnyLocalEngineReady()
        && (m_model.localOnlyMode() || !m_model.hasAnyCloudEngineConfigured());
}

MenuBarPresenter::Face MenuBarPresenter::face() const
{
    const DictationButtonFace f = dictationButtonFace(m_model.isRecording(),
                                                      m_model.recordingState() == RecordingState::starting,
                                                      !m_model.isSetupComplete(), shouldShowModelReadinessBanner());
    return {f.title, f.symbol, f.tooltip, static_cast<int>(f.action)};
}

void MenuBarPresenter::triggerDictationButton()
{
    switch (static_cast<DictationButtonFace::Action>(face().action)) {
    case DictationButtonFace::Action::toggleRecording:
        m_model.recordingCoordinator().toggleRecording();
        break;
    case DictationButtonFace::Action::openSetup:
        if (WindowControl* setup = m_model.setupWindowController()) {
            setup->show(m_model);
        }
        break;
    case DictationButtonFace::Action::openModels:
        openSettingsWindow(PreferencesTab::models);
        break;
    }
}

MenuBarPresenter::RecoveryKind MenuBarPresenter::recoveryKind() const
{
    if (m_model.hasPermissionIssues()) {
        return RecoveryKind::permissions;
    }
    if (shouldShowModelReadinessBanner()) {
        return RecoveryKind::models;
    }
    return RecoveryKind::none;
}

QString MenuBarPresenter::recoveryTitle() const
{
    switch (recoveryKind()) {
    case RecoveryKind::permissions:
        return QStringLiteral("Permissions needed");
    case RecoveryKind::models:
        return QStringLiteral("Models not ready");
    case RecoveryKind::none:
        break;
    }
    return {};
}

QString MenuBarPresenter::recoveryMessage() const
{
    switch (recoveryKind()) {
    case RecoveryKind::permissions:
        return m_model.permissionRecoverySubtitle();
    case RecoveryKind::models:
        return modelSetupMessage();
    case RecoveryKind::none:
        break;
    }
    return {};
}

QString MenuBarPresenter::recoveryButtonTitle() const
{
    switch (recoveryKind()) {
    case RecoveryKind::permissions:
        return m_model.permissionRecoveryPrimaryActionTitle();
    case RecoveryKind::models:
        return modelBannerActionTitle();
    case RecoveryKind::none:
        break;
    }
    return {};
}

QString MenuBarPresenter::recoverySymbol() const
{
    switch (recoveryKind()) {
    case RecoveryKind::permissions:
        return QStringLiteral("exclamationmark.triangle.fill");
    case RecoveryKind::models:
        return QStringLiteral("cpu");
    case RecoveryKind::none:
        break;
    }
    return {};
}

void MenuBarPresenter::triggerRecoveryAction()
{
    switch (recoveryKind()) {
    case RecoveryKind::permissions:
        m_model.performPermissionRecoveryPrimaryAction();
        break;
    case RecoveryKind::models:
        if (modelBannerAction() == BannerAction::download) {
            m_model.downloadLocalModel(*modelDownloadDescriptor());
        } else {
            openSettingsWindow(PreferencesTab::models);
        }
        break;
    case RecoveryKind::none:
        break;
    }
}

QString MenuBarPresenter::modelSetupMessage() const
{
    return m_model.localOnlyMode()
        ? QStringLiteral("Local-only mode is enabled. Download a local model in Models settings.")
        : QStringLiteral("Configure a cloud engine or download a local model in Models settings.");
}

std::optional<LocalModelDescriptor> MenuBarPresenter::modelDownloadDescriptor() const
{
    if (m_model.isLocalEngineReady(m_model.localEngine())) {
        return std::nullopt;
    }
    return m_model.selectedLocalModelDescriptor();
}

std::optional<LocalModelStatus> MenuBarPresenter::modelDownloadStatus() const
{
    const auto descriptor = modelDownloadDescriptor();
    if (!descriptor) {
        return std::nullopt;
    }
    const auto it = m_model.localModelStatuses().constFind(*descriptor);
    if (it == m_model.localModelStatuses().constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QString MenuBarPresenter::modelBannerActionTitle() const
{
    const auto descriptor = modelDownloadDescriptor();
    if (!descriptor) {
        return QStringLiteral("Open Models");
    }
    const auto status = modelDownloadStatus();
    using K = LocalModelState::Kind;
    if (status && (status->state.is(K::downloading) || status->state.is(K::queued))) {
        return QStringLiteral("Open Models");
    }
    if (status && status->state.is(K::failed)) {
        return QStringLiteral("Retry Download");
    }
    return QStringLiteral("Download ") + descriptor->displayName;
}

MenuBarPresenter::BannerAction MenuBarPresenter::modelBannerAction() const
{
    if (!modelDownloadDescriptor()) {
        return BannerAction::openModels;
    }
    const auto status = modelDownloadStatus();
    using K = LocalModelState::Kind;
    if (status && (status->state.is(K::downloading) || status->state.is(K::queued))) {
        return BannerAction::openModels;
    }
    return BannerAction::download;
}

QString MenuBarPresenter::engineLabel() const
{
    return ui::engineLabel(DictationSnapshot::capture(m_model));
}

QString MenuBarPresenter::engineSymbol() const
{
    return m_model.transcriptionMode() == TranscriptionMode::local ? QStringLiteral("desktopcomputer")
                                                                   : QStringLiteral("cloud");
}

QList<TranscriptionLanguageOption> MenuBarPresenter::languageOptions()
{
    QList<TranscriptionLanguageOption> options;
    for (TranscriptionLanguageOption option : allCases<TranscriptionLanguageOption>()) {
        if (option != TranscriptionLanguageOption::custom) {
            options.append(option);
        }
    }
    options.append(TranscriptionLanguageOption::custom);
    return options;
}

QStringList MenuBarPresenter::languageTitles()
{
    QStringList titles;
    for (TranscriptionLanguageOption option : languageOptions()) {
        if (option == TranscriptionLanguageOption::auto_) {
            titles << QStringLiteral("Auto");
        } else if (option == TranscriptionLanguageOption::custom) {
            titles << QStringLiteral("Custom\u2026");
        } else {
            titles << displayName(option);
        }
    }
    return titles;
}

int MenuBarPresenter::languageIndex() const
{
    return static_cast<int>(languageOptions().indexOf(m_model.transcriptionLanguage()));
}

QList<AITextTransform> MenuBarPresenter::transformOptions()
{
    return {AITextTransform::none, AITextTransform::polish, AITextTransform::summarize, AITextTransform::translate,
            AITextTransform::professionalEmail, AITextTransform::custom};
}

QStringList MenuBarPresenter::transformTitles()
{
    QStringList titles;
    for (AITextTransform transform : transformOptions()) {
        titles << (transform == AITextTransform::custom ? QStringLiteral("Custom\u2026") : transformLabel(transform));
    }
    return titles;
}

int MenuBarPresenter::transformIndex() const
{
    return static_cast<int>(transformOptions().indexOf(m_model.aiTransform()));
}

void MenuBarPresenter::appeared()
{
    m_model.refreshPermissions();
    m_model.refreshLocalModels();
}

void MenuBarPresenter::openModels()
{
    openSettingsWindow(PreferencesTab::models);
}

void MenuBarPresenter::chooseLanguage(int index)
{
    const auto options = languageOptions();
    if (index < 0 || index >= options.size()) {
        return;
    }
    const TranscriptionLanguageOption option = options.at(index);
    m_model.setTranscriptionLanguage(option);
    m_model.persistTranscriptionLanguage();
    if (option == TranscriptionLanguageOption::custom) {
        openSettingsWindow(PreferencesTab::models);
    }
}

void MenuBarPresenter::chooseTransform(int index)
{
    const auto options = transformOptions();
    if (index < 0 || index >= options.size()) {
        return;
    }
    const AITextTransform transform = options.at(index);
    m_model.setAiTransform(transform);
    m_model.persistAITransform();
    if (transform == AITextTransform::custom) {
        openSettingsWindow(PreferencesTab::text);
    }
}

void MenuBarPresenter::openVelka()
{
    m_model.setMainSelection(MainSelection::now);
    openMainWindow();
}

void MenuBarPresenter::openHistory()
{
    m_model.setMainSelection(MainSelection::history);
    openMainWindow();
}

void MenuBarPresenter::openMainWindow()
{
    m_windows.closeKeyWindow();
    m_windows.revealMainWindow();
}

void MenuBarPresenter::openSettings()
{
    openSettingsWindow(PreferencesTab::general);
}

void MenuBarPresenter::sendFeedback()
{
    m_model.setIsFeedbackSheetPresented(true);
    openMainWindow();
}

void MenuBarPresenter::quit()
{
    m_windows.quit();
}

void MenuBarPresenter::openSettingsWindow(PreferencesTab tab)
{
    m_windows.closeKeyWindow();
    // The tab is chosen and the window shown in a later turn, after the popup has gone.
    m_deferredSettings.cancel();
    QPointer<MenuBarPresenter> self(this);
    m_deferredSettings = m_model.clock().singleShot(std::chrono::milliseconds(0), [self, tab] {
        if (!self) {
            return;
        }
        self->m_model.setPreferencesTab(tab);
        if (WindowControl* settings = self->m_model.settingsWindowController()) {
            settings->show(self->m_model);
        }
    });
}

} // namespace velka::ui
