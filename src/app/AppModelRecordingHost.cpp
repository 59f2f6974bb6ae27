#include "app/AppModelRecordingHost.h"

#include "app/AppModel.h"

namespace velka {

RecordingState AppModelRecordingHost::recordingState() const { return m_model.recordingState(); }
void AppModelRecordingHost::setRecordingState(RecordingState state) { m_model.setRecordingState(state); }
bool AppModelRecordingHost::isRecording() const { return m_model.isRecording(); }
void AppModelRecordingHost::setIsRecording(bool value) { m_model.setIsRecording(value); }
void AppModelRecordingHost::releaseHotkeyPressState() { m_model.releaseHotkeyPressState(); }
void AppModelRecordingHost::tryPerformHotkeyRestartIfSafe() { m_model.tryPerformHotkeyRestartIfSafe(); }
void AppModelRecordingHost::resetHotkeyToggleState() { m_model.resetHotkeyToggleState(); }

PermissionState AppModelRecordingHost::microphonePermission() const { return m_model.microphonePermission(); }
PermissionState AppModelRecordingHost::accessibilityPermission() const { return m_model.accessibilityPermission(); }
void AppModelRecordingHost::refreshPermissions() { m_model.refreshPermissions(); }
QCoro::Task<void> AppModelRecordingHost::requestMicrophoneAccess() { return m_model.requestMicrophoneAccess(); }

std::optional<QUuid> AppModelRecordingHost::currentDictationJobID() const { return m_model.currentDictationJobID(); }
void AppModelRecordingHost::setCurrentDictationJobID(std::optional<QUuid> jobID) { m_model.setCurrentDictationJobID(jobID); }
qint64 AppModelRecordingHost::dictationGeneration() const { return m_model.dictationGeneration(); }
void AppModelRecordingHost::setDictationGeneration(qint64 generation) { m_model.setDictationGeneration(generation); }

DictationStatus AppModelRecordingHost::dictationStatus() const { return m_model.dictationStatus(); }
void AppModelRecordingHost::setDictationStatus(const DictationStatus& status) { m_model.setDictationStatus(status); }

void AppModelRecordingHost::showOverlay()
{
    if (RecordingOverlayControl* overlay = m_model.overlayController()) {
        overlay->show(m_model);
    }
}

void AppModelRecordingHost::hideOverlay()
{
    if (RecordingOverlayControl* overlay = m_model.overlayController()) {
        overlay->hide();
    }
}

void AppModelRecordingHost::showRecordingHint(const QString& text, std::chrono::milliseconds duration)
{
    m_model.showRecordingHint(text, duration);
}
void AppModelRecordingHost::clearRecordingHint() { m_model.clearRecordingHint(); }
void AppModelRecordingHost::showTransientInfo(const QString& text, DictationToastKind kind, std::chrono::milliseconds duration)
{
    m_model.showTransientInfo(text, kind, duration);
}
void AppModelRecordingHost::setAudioLevel(double level) { m_model.setAudioLevel(level); }
RecordingLimitState AppModelRecordingHost::recordingLimitState() const { return m_model.recordingLimitState(); }
void AppModelRecordingHost::setRecordingLimitState(const RecordingLimitState& state) { m_model.setRecordingLimitState(state); }
void AppModelRecordingHost::setCancelHoldProgress(std::optional<double> progress) { m_model.setCancelHoldProgress(progress); }
std::optional<double> AppModelRecordingHost::cancelHoldProgress() const { return m_model.cancelHoldProgress(); }
int AppModelRecordingHost::stackedRecordingCount() const { return m_model.stackedRecordingCount(); }
void AppModelRecordingHost::setStackedRecordingCount(int count) { m_model.setStackedRecordingCount(count); }

std::optional<QDateTime> AppModelRecordingHost::lastInputDeviceChangeAt() const { return m_model.lastInputDeviceChangeAt(); }
void AppModelRecordingHost::setLastInputDeviceChangeAt(std::optional<QDateTime> at) { m_model.setLastInputDeviceChangeAt(at); }
std::optional<QDateTime> AppModelRecordingHost::recordingStartedAt() const { return m_model.recordingStartedAt(); }
void AppModelRecordingHost::setRecordingStartedAt(std::optional<QDateTime> at) { m_model.setRecordingStartedAt(at); }
RecordingDestination AppModelRecordingHost::recordingDestination() const { return m_model.recordingDestination(); }
void AppModelRecordingHost::setRecordingDestination(RecordingDestination destination)
{
    m_model.setRecordingDestination(destination);
}
void AppModelRecordingHost::resetRealtimeLiveState() { m_model.resetRealtimeLiveState(); }
void AppModelRecordingHost::setRealtimeDictationState(RealtimeDictationState state) { m_model.setRealtimeDictationState(state); }

void AppModelRecordingHost::addRecording(const Recording& recording) { m_model.addRecording(recording); }
void AppModelRecordingHost::removeRecording(const QString& recordingID) { m_model.removeRecording(recordingID); }

TranscriptionConfigResolver::Context AppModelRecordingHost::transcriptionConfigContext() const
{
    return m_model.transcriptionConfigContext();
}
bool AppModelRecordingHost::isSelectedLocalModelInstalled() const { return m_model.isSelectedLocalModelInstalled(); }
MicrophoneSelectionMode AppModelRecordingHost::microphoneSelectionMode() const { return m_model.microphoneSelectionMode(); }
QString AppModelRecordingHost::microphoneSelectionDeviceUID() const { return m_model.microphoneSelectionDeviceUID(); }
bool AppModelRecordingHost::autoStopOnSilence() const { return m_model.autoStopOnSilence(); }
double AppModelRecordingHost::autoStopSilenceSeconds() const { return m_model.autoStopSilenceSeconds(); }
HotkeyMode AppModelRecordingHost::effectiveHotkeyMode() const { return m_model.effectiveHotkeyMode(); }
bool AppModelRecordingHost::localOnlyMode() const { return m_model.localOnlyMode(); }
LocalTranscriptionEngine AppModelRecordingHost::localEngine() const { return m_model.localEngine(); }
AITextTransform AppModelRecordingHost::aiTransform() const { return m_model.aiTransform(); }
AITextTransform AppModelRecordingHost::effectiveAITransform() const { return m_model.effectiveAITransform(); }
AITextTransformModelOption AppModelRecordingHost::aiTransformModel() const { return m_model.aiTransformModel(); }
QString AppModelRecordingHost::aiTransformCustomInstruction() const { return m_model.aiTransformCustomInstruction(); }
std::optional<QString> AppModelRecordingHost::activeLanguageCode() const { return m_model.activeLanguageCode(); }
TextProcessingSettings AppModelRecordingHost::textProcessing() const { return m_model.textProcessing(); }
bool AppModelRecordingHost::keepRecordings() const { return m_model.keepRecordings(); }
bool AppModelRecordingHost::keepTranscripts() const { return m_model.keepTranscripts(); }
bool AppModelRecordingHost::hasAPIKey(TranscriptionMode mode) const { return m_model.hasAPIKey(mode); }
std::optional<QString> AppModelRecordingHost::transcriptionPrompt(TranscriptionMode mode) const
{
    return m_model.transcriptionPrompt(mode);
}

void AppModelRecordingHost::setLastInsertionTargetApp(const InsertionTargetApp& app) { m_model.setLastInsertionTargetApp(app); }
TextInsertionProfiles AppModelRecordingHost::appInsertionProfiles() const { return m_model.appInsertionProfiles(); }
void AppModelRecordingHost::setAppInsertionProfiles(const TextInsertionProfiles& profiles)
{
    m_model.setAppInsertionProfiles(profiles);
}
void AppModelRecordingHost::saveInsertionProfiles(const TextInsertionProfiles& profiles)
{
    m_model.settingsStore().saveInsertionProfiles(profiles);
}

} // namespace velka
