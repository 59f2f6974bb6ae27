#include "ui/shell/NowScreenPresenter.h"

#include "dictation/DictationOutput.h"
#include "text/TextClipboard.h"
#include "ui/components/DisplayFormat.h"
#include "ui/components/PostTransformPort.h"
#include "ui/shell/DictationPresentation.h"
#include "ui/shell/ShellPorts.h"

#include <QVariantMap>

namespace velka::ui {

const QString NowScreenPresenter::kInsertFallbackNotice = QStringLiteral("Couldn\u2019t insert \u2014 copied to clipboard.");

namespace {

QVariantMap item(const QString& title, const QString& value, bool checked)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("value"), value}, {QStringLiteral("checked"), checked}};
}

QVariantMap divider()
{
    return {{QStringLiteral("divider"), true}};
}

QString destinationTitle(RecordingDestination destination)
{
    return destination == RecordingDestination::inbox ? QStringLiteral("Save to inbox") : QStringLiteral("Insert directly");
}

QString insertionMethodTitle(TextInsertionMethod method)
{
    switch (method) {
    case TextInsertionMethod::both:
        return QStringLiteral("Accessibility + Paste");
    case TextInsertionMethod::accessibility:
        return QStringLiteral("Accessibility");
    case TextInsertionMethod::paste:
        return QStringLiteral("Paste");
    }
    return {};
}

} // namespace

NowScreenPresenter::NowScreenPresenter(AppModel& model, NowScreenOperations& operations, TextClipboard& clipboard,
                                       QObject* parent)
    : QObject(parent), m_model(model), m_operations(operations), m_clipboard(clipboard)
{
    connect(&m_model, &AppModel::stateChanged, this, &NowScreenPresenter::changed);
    connect(&m_model, &AppModel::recordingStateChanged, this, &NowScreenPresenter::changed);
}

std::optional<QString> NowScreenPresenter::latestText() const
{
    return latestTranscriptText(m_model);
}

bool NowScreenPresenter::showsAttentionCard() const
{
    return !m_model.isSetupComplete() || needsModelAttention(m_model);
}

QString NowScreenPresenter::attentionTitle() const
{
    return m_model.isSetupComplete() ? QStringLiteral("Models not ready") : QStringLiteral("Setup Required");
}

QString NowScreenPresenter::attentionMessage() const
{
    if (!m_model.isSetupComplete()) {
        return setupMessage(m_model.microphonePermission());
    }
    return m_model.localOnlyMode()
        ? QStringLiteral("Local-only mode is enabled. Download a local model in Models settings.")
        : QStringLiteral("Configure a cloud engine or download a local model in Models settings.");
}

QString NowScreenPresenter::attentionButtonTitle() const
{
    return m_model.isSetupComplete() ? QStringLiteral("Open Models") : QStringLiteral("Complete Setup");
}

void NowScreenPresenter::triggerAttentionAction()
{
    if (!m_model.isSetupComplete()) {
        if (WindowControl* setup = m_model.setupWindowController()) {
            setup->show(m_model);
        }
        return;
    }
    openSettings(PreferencesTab::models);
}

static DictationButtonFace nowFace(const AppModel& model)
{
    return dictationButtonFace(model.isRecording(), model.recordingState() == RecordingState::starting,
                               !model.isSetupComplete(), needsModelAttention(model));
}

QString NowScreenPresenter::buttonTitle() const
{
    return nowFace(m_model).title;
}

QString NowScreenPresenter::buttonSymbol() const
{
    return nowFace(m_model).symbol;
}

QString NowScreenPresenter::buttonTooltip() const
{
    return nowFace(m_model).tooltip;
}

void NowScreenPresenter::triggerDictationButton()
{
    switch (nowFace(m_model).action) {
    case DictationButtonFace::Action::toggleRecording:
        m_model.recordingCoordinator().toggleRecording();
        break;
    case DictationButtonFace::Action::openSetup:
        if (WindowControl* setup = m_model.setupWindowController()) {
            setup->show(m_model);
        }
        break;
    case DictationButtonFace::Action::openModels:
        openSettings(PreferencesTab::models);
        break;
    }
}

QString NowScreenPresenter::transcriptPlaceholder() const
{
    if (!m_model.isSetupComplete()) {
        return QStringLiteral("Finish setup and your latest dictation will appear here.");
    }
    if (needsModelAttention(m_model)) {
        return QStringLiteral("Choose a model and your latest transcript will appear here.");
    }
    return QStringLiteral("Your latest transcript will appear here after you finish a dictation.");
}

QString NowScreenPresenter::transcriptTime() const
{
    const auto& recording = m_model.lastRecording();
    if (!recording || !recording->createdAt.isValid()) {
        return {};
    }
    return hourMinuteText(recording->createdAt);
}

bool NowScreenPresenter::showsInsert() const
{
    return m_model.accessibilityPermission() == PermissionState::authorized;
}

velka::PostTransformState NowScreenPresenter::latestTransformState() const
{
    return m_model.postTransformStates().value(velka::PostTransformTarget::latestTranscript(), velka::PostTransformState::idle());
}

QString NowScreenPresenter::transformMenuTitle() const
{
    return latestTransformState().kind == velka::PostTransformState::Kind::transforming ? QStringLiteral("Transforming")
                                                                                 : QStringLiteral("Transform & Copy");
}

bool NowScreenPresenter::transformMenuEnabled() const
{
    return hasTranscript() && latestTransformState().kind != velka::PostTransformState::Kind::transforming;
}

QString NowScreenPresenter::transformStatusText() const
{
    const velka::PostTransformState state = latestTransformState();
    switch (state.kind) {
    case velka::PostTransformState::Kind::transforming:
        return QStringLiteral("Transforming\u2026");
    case velka::PostTransformState::Kind::copied:
        return QStringLiteral("Copied");
    case velka::PostTransformState::Kind::failed:
        return state.message;
    case velka::PostTransformState::Kind::idle:
        break;
    }
    return {};
}

bool NowScreenPresenter::transformStatusIsError() const
{
    const auto kind = latestTransformState().kind;
    return kind == velka::PostTransformState::Kind::transforming || kind == velka::PostTransformState::Kind::failed;
}

void NowScreenPresenter::copyTranscript()
{
    if (const auto text = latestText()) {
        m_clipboard.replaceWithPlainText(*text);
    }
}

void NowScreenPresenter::copyWithNotice(const QString& text)
{
    m_clipboard.replaceWithPlainText(text);
    const DictationStatus notice = DictationStatus::copiedToClipboard(kInsertFallbackNotice);
    m_model.setDictationStatus(notice);
    // The notice goes back to rest after the time every clipboard fallback shows, unless
    // something else took the status meanwhile; a later press starts the time again.
    m_noticeReset.cancel();
    QPointer<NowScreenPresenter> self(this);
    m_noticeReset = m_model.clock().singleShot(DictationOutput::kHideAfterClipboard, [self, notice] {
        if (self && !self->m_model.isRecording() && self->m_model.dictationStatus() == notice) {
            self->m_model.setDictationStatus(DictationStatus::idle());
        }
    });
}

void NowScreenPresenter::insertTranscript()
{
    const auto text = latestText();
    if (!text) {
        return;
    }
    insertTask(*text, m_model.lastInsertionTargetApp());
}

QCoro::Task<void> NowScreenPresenter::insertTask(QString text, std::optional<InsertionTargetApp> target)
{
    // The button sits in Velka's own window, which has the focus now: typing there would insert
    // into Velka. The text goes to the application it was dictated into, or to the clipboard.
    if (!target) {
        copyWithNotice(text);
        co_return;
    }
    QPointer<NowScreenPresenter> self(this);
    const InsertionTargetApp app = *target;
    const TargetInsertionResult result = co_await m_operations.insertIntoTarget(text, app);
    if (self && result == TargetInsertionResult::targetUnavailable) {
        self->copyWithNotice(text);
    }
}

QVariantList NowScreenPresenter::transformMenuItems()
{
    QVariantList items;
    const auto entries = transformMenuEntries();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (entries.at(index).transform == AITextTransform::custom) {
            items << divider();
        }
        items << QVariantMap{{QStringLiteral("title"), entries.at(index).title}, {QStringLiteral("index"), int(index)}};
    }
    return items;
}

void NowScreenPresenter::transformLatest(int index)
{
    const auto entries = transformMenuEntries();
    if (index < 0 || index >= entries.size() || !hasTranscript()) {
        return;
    }
    m_operations.postTransformLatestTranscript(entries.at(index).transform);
}

QString NowScreenPresenter::languageLabel() const
{
    return displayName(m_model.transcriptionLanguage());
}

QVariantList NowScreenPresenter::languageItems() const
{
    const TranscriptionLanguageOption current = m_model.transcriptionLanguage();
    QVariantList items;
    items << item(QStringLiteral("Auto-detect"), rawValue(TranscriptionLanguageOption::auto_),
                  current == TranscriptionLanguageOption::auto_);
    items << divider();
    for (TranscriptionLanguageOption option : allCases<TranscriptionLanguageOption>()) {
        if (option == TranscriptionLanguageOption::auto_ || option == TranscriptionLanguageOption::custom) {
            continue;
        }
        items << item(displayName(option), rawValue(option), option == current);
    }
    items << divider();
    items << item(QStringLiteral("More Languages\u2026"), QStringLiteral("more"), false);
    return items;
}

void NowScreenPresenter::chooseLanguage(const QString& raw)
{
    const auto option = enumFromRaw<TranscriptionLanguageOption>(raw);
    if (!option || *option == TranscriptionLanguageOption::custom) {
        return;
    }
    m_model.setTranscriptionLanguage(*option);
    m_model.persistTranscriptionLanguage();
}

void NowScreenPresenter::openMoreLanguages()
{
    openSettings(PreferencesTab::general);
}

QString NowScreenPresenter::transformLabel() const
{
    return ui::transformLabel(m_model.aiTransform());
}

QVariantList NowScreenPresenter::transformItems() const
{
    const AITextTransform current = m_model.aiTransform();
    QVariantList items;
    items << item(QStringLiteral("Off"), rawValue(AITextTransform::none), current == AITextTransform::none);
    items << divider();
    for (AITextTransform transform : {AITextTransform::polish, AITextTransform::summarize, AITextTransform::translate,
                                      AITextTransform::professionalEmail}) {
        items << item(ui::transformLabel(transform), rawValue(transform), transform == current);
    }
    items << divider();
    items << item(QStringLiteral("Custom\u2026"), rawValue(AITextTransform::custom), false);
    return items;
}

void NowScreenPresenter::chooseTransform(const QString& raw)
{
    const auto transform = enumFromRaw<AITextTransform>(raw);
    if (!transform) {
        return;
    }
    m_model.setAiTransform(*transform);
    m_model.persistAITransform();
    if (*transform == AITextTransform::custom) {
        openSettings(PreferencesTab::text);
    }
}

QString NowScreenPresenter::destinationLabel() const
{
    return destinationTitle(m_model.recordingDestination());
}

QVariantList NowScreenPresenter::destinationItems() const
{
    QVariantList items;
    for (RecordingDestination destination : {RecordingDestination::insert, RecordingDestination::inbox}) {
        items << item(destinationTitle(destination), rawValue(destination),
                      destination == m_model.recordingDestination());
    }
    return items;
}

void NowScreenPresenter::chooseDestination(const QString& raw)
{
    if (const auto destination = enumFromRaw<RecordingDestination>(raw)) {
        m_model.setRecordingDestination(*destination);
    }
}

bool NowScreenPresenter::hasDuration() const
{
    const auto& recording = m_model.lastRecording();
    return recording && recording->duration && *recording->duration > 0;
}

QString NowScreenPresenter::durationText() const
{
    return hasDuration() ? formattedDuration(*m_model.lastRecording()->duration) : QString();
}

QString NowScreenPresenter::inboxSubtitle() const
{
    const int n = m_model.unprocessedInboxCount();
    return n > 0 ? QString::number(n) + QStringLiteral(" waiting") : QStringLiteral("Review saved dictations");
}

QString NowScreenPresenter::inboxBadge() const
{
    const int n = m_model.unprocessedInboxCount();
    return n > 0 ? QString::number(n) : QString();
}

QString NowScreenPresenter::fixInsertionTitle() const
{
    const auto& target = m_model.lastInsertionTargetApp();
    return target ? QStringLiteral("Fix Insertion for ") + target->name : QString();
}

TextInsertionMethod NowScreenPresenter::effectiveInsertionMethod(const QString& bundleIdentifier) const
{
    const auto& profiles = m_model.appInsertionProfiles();
    if (const auto it = profiles.constFind(bundleIdentifier); it != profiles.constEnd()) {
        return it.value();
    }
    const auto& defaults = AppModel::defaultInsertionProfiles();
    if (const auto it = defaults.constFind(bundleIdentifier); it != defaults.constEnd()) {
        return it.value();
    }
    return TextInsertionMethod::both;
}

QVariantList NowScreenPresenter::insertionMethodItems() const
{
    const auto& target = m_model.lastInsertionTargetApp();
    if (!target) {
        return {};
    }
    const TextInsertionMethod effective = effectiveInsertionMethod(target->bundleIdentifier);
    QVariantList items;
    for (TextInsertionMethod method : allCases<TextInsertionMethod>()) {
        items << item(insertionMethodTitle(method), rawValue(method), method == effective);
    }
    return items;
}

bool NowScreenPresenter::hasResetToDefault() const
{
    const auto& target = m_model.lastInsertionTargetApp();
    return target && m_model.appInsertionProfiles().contains(target->bundleIdentifier);
}

void NowScreenPresenter::chooseInsertionMethod(const QString& raw)
{
    const auto& target = m_model.lastInsertionTargetApp();
    const auto method = enumFromRaw<TextInsertionMethod>(raw);
    if (!target || !method) {
        return;
    }
    m_model.setInsertionProfile(target->bundleIdentifier, *method);
}

void NowScreenPresenter::resetInsertionMethod()
{
    const auto& target = m_model.lastInsertionTargetApp();
    if (!target) {
        return;
    }
    m_model.clearInsertionProfile(target->bundleIdentifier);
}

QString NowScreenPresenter::engineName() const
{
    if (m_model.transcriptionMode() == TranscriptionMode::local) {
        return engineTitle(m_model.localEngine());
    }
    return displayName(m_model.transcriptionMode());
}

QString NowScreenPresenter::engineSymbol() const
{
    return m_model.transcriptionMode() == TranscriptionMode::local ? QStringLiteral("desktopcomputer")
                                                                   : QStringLiteral("cloud");
}

QString NowScreenPresenter::providerModelName() const
{
    const DictationSnapshot snapshot = DictationSnapshot::capture(m_model);
    const TranscriptionMode effective = m_model.localOnlyMode() ? TranscriptionMode::local : m_model.transcriptionMode();
    if (effective == TranscriptionMode::local) {
        if (const auto descriptor = m_model.selectedLocalModelDescriptor()) {
            return descriptor->displayName;
        }
        return engineLabel(snapshot);
    }
    return modelName(snapshot, effective);
}

QString NowScreenPresenter::providerFootnote() const
{
    return footnote(m_model.localOnlyMode() ? TranscriptionMode::local : m_model.transcriptionMode());
}

QString NowScreenPresenter::providerStatusTint() const
{
    switch (provider().tint) {
    case ProviderStatus::Tint::orange:
        return QStringLiteral("orange");
    case ProviderStatus::Tint::green:
        return QStringLiteral("green");
    case ProviderStatus::Tint::gray:
        return QStringLiteral("gray");
    }
    return {};
}

void NowScreenPresenter::triggerProviderAction()
{
    const ProviderStatusInputs inputs = ProviderStatusInputs::capture(m_model);
    switch (providerStatus(inputs).action) {
    case ProviderStatus::Action::openSetup:
        if (WindowControl* setup = m_model.setupWindowController()) {
            setup->show(m_model);
        }
        break;
    case ProviderStatus::Action::openModels:
        openSettings(PreferencesTab::models);
        break;
    case ProviderStatus::Action::download:
        m_model.downloadLocalModel(*inputs.selectedDescriptor);
        break;
    }
}

void NowScreenPresenter::openSettingsTab(const QString& tab)
{
    if (const auto value = enumFromRaw<PreferencesTab>(tab)) {
        openSettings(*value);
    }
}

void NowScreenPresenter::openSettings(PreferencesTab tab)
{
    m_model.setPreferencesTab(tab);
    if (WindowControl* settings = m_model.settingsWindowController()) {
        settings->show(m_model);
    }
}

void NowScreenPresenter::sendFeedback()
{
    m_model.setIsFeedbackSheetPresented(true);
}

void NowScreenPresenter::openHistory()
{
    m_model.setMainSelection(MainSelection::history);
}

void NowScreenPresenter::openInbox()
{
    m_model.setMainSelection(MainSelection::inbox);
}

} // namespace velka::ui
