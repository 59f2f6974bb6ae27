#pragma once

// The application model as the recording control and the dictation output see it: every
// operation forwards to the model, on the main thread.

#include "dictation/RecordingHost.h"

namespace velka {

class AppModel;

class AppModelRecordingHost final : public RecordingHost {
public:
    explicit AppModelRecordingHost(AppModel& model) : m_model(model) {}

    RecordingState recordingState() const override;
    void setRecordingState(RecordingState state) override;
    bool isRecording() const override;
    void setIsRecording(bool value) override;
    void releaseHotkeyPressState() override;
    void tryPerformHotkeyRestartIfSafe() override;
    void resetHotkeyToggleState() override;

    PermissionState microphonePermission() const override;
    PermissionState accessibilityPermission() const override;
    void refreshPermissions() override;
    QCoro::Task<void> requestMicrophoneAccess() override;

    std::optional<QUuid> currentDictationJobID() const override;
    void setCurrentDictationJobID(std::optional<QUuid> jobID) override;
    qint64 dictationGeneration() const override;
    void setDictationGeneration(qint64 generation) override;

    DictationStatus dictationStatus() const override;
    void setDictationStatus(const DictationStatus& status) override;
    void showOverlay() override;
    void hideOverlay() override;
    void showRecordingHint(const QString& text, std::chrono::milliseconds duration) override;
    void clearRecordingHint() override;
    void showTransientInfo(const QString& text, DictationToastKind kind, std::chrono::milliseconds duration) override;
    void setAudioLevel(double level) override;
    RecordingLimitState recordingLimitState() const override;
    void setRecordingLimitState(const RecordingLimitState& state) override;
    void setCancelHoldProgress(std::optional<double> progress) override;
    std::optional<double> cancelHoldProgress() const override;
    int stackedRecordingCount() const override;
    void setStackedRecordingCount(int count) override;

    std::optional<QDateTime> lastInputDeviceChangeAt() const override;
    void setLastInputDeviceChangeAt(std::optional<QDateTime> at) override;
    std::optional<QDateTime> recordingStartedAt() const override;
    void setRecordingStartedAt(std::optional<QDateTime> at) override;
    RecordingDestination recordingDestination() const override;
    void setRecordingDestination(RecordingDestination destination) override;
    void resetRealtimeLiveState() override;
    void setRealtimeDictationState(RealtimeDictationState state) override;

    void addRecording(const Recording& recording) override;
    void removeRecording(const QString& recordingID) override;

    TranscriptionConfigResolver::Context transcriptionConfigContext() const override;
    bool isSelectedLocalModelInstalled() const override;
    MicrophoneSelectionMode microphoneSelectionMode() const override;
    QString microphoneSelectionDeviceUID() const override;
    bool autoStopOnSilence() const override;
    double autoStopSilenceSeconds() const override;
    HotkeyMode effectiveHotkeyMode() const override;
    bool localOnlyMode() const override;
    LocalTranscriptionEngine localEngine() const override;
    AITextTransform aiTransform() const override;
    AITextTransform effectiveAITransform() const override;
    AITextTransformModelOption aiTransformModel() const override;
    QString aiTransformCustomInstruction() const override;
    std::optional<QString> activeLanguageCode() const override;
    TextProcessingSettings textProcessing() const override;
    bool keepRecordings() const override;
    bool keepTranscripts() const override;
    bool hasAPIKey(TranscriptionMode mode) const override;
    std::optional<QString> transcriptionPrompt(TranscriptionMode mode) const override;

    void setLastInsertionTargetApp(const InsertionTargetApp& app) override;
    TextInsertionProfiles appInsertionProfiles() const override;
    void setAppInsertionProfiles(const TextInsertionProfiles& profiles) override;
    void saveInsertionProfiles(const TextInsertionProfiles& profiles) override;

private:
    AppModel& m_model;
};

} // namespace velka
