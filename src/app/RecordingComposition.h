#pragma once

// The recording control and the dictation output assembled over the application model: the
// dictation output, the stack coordinator and the recording coordinator, in that order, each
// seeing the model through AppModelRecordingHost. The History/Inbox port and the realtime seam
// come from their own owners and must outlive the composition.

#include "app/AppModelRealtimeHost.h"
#include "app/AppModelRecordingHost.h"
#include "app/AppSeams.h"
#include "cloud/CloudProviderEndpoints.h"
#include "dictation/DictationOutput.h"
#include "dictation/RealtimeDictationSeam.h"
#include "dictation/RecordingCoordinator.h"
#include "dictation/RecordingHistoryPort.h"
#include "dictation/RecordingRecorderAdapters.h"
#include "dictation/RecordingSounds.h"
#include "dictation/RecordingStackCoordinator.h"
#include "text/TextClipboard.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velka {

struct AppServices;
class FrontmostApplicationSource;

// The model's five recorders as the recording coordinator drives them.
class AppRecordingRecorders {
public:
    // Every recorder of `services` must be set and outlive this object.
    explicit AppRecordingRecorders(const AppServices& services);

    RecordingRecorders& recorders() { return m_recorders; }

private:
    AudioRecorderAdapter m_file;
    StreamingAudioRecorderAdapter m_openAI;
    StreamingAudioRecorderAdapter m_mistral;
    StreamingAudioRecorderAdapter m_elevenLabs;
    StreamingAudioRecorderAdapter m_azureSpeech;
    RecordingRecorders m_recorders;
};

// The model's recording coordinator: every operation goes one-to-one to RecordingCoordinator.
// Deleting an Inbox item through the model's History first ends the stack work writing into it.
class RecordingComposition final : public RecordingCoordinatorOperations {
public:
    // `services` names the recorders, insertion, clipboard, transform provider and the rest;
    // its History port and realtime seam are replaced by `history` and `realtime`.
    RecordingComposition(AppModel& model, RecordingServices services, RecordingHistoryPort& history,
                         RealtimeDictationSeam& realtime);
    ~RecordingComposition() override;

    RecordingState state() const override;
    void startRecording() override;
    void stopRecording() override;
    void toggleRecording() override;
    void cancelCurrentDictation() override;
    void startCancelHoldProgress() override;
    void stopCancelHoldProgress() override;
    void startSilenceAutoStopTrackingIfNeeded() override;
    void prepareMicrophoneForRecording() override;
    void bindAudioLevelToFileRecorder() override;

    RecordingCoordinator& coordinator() { return *m_coordinator; }
    RecordingStackCoordinator& stacks() { return *m_stacks; }
    DictationOutput& output() { return *m_output; }

private:
    AppModelRecordingHost m_host;
    RecordingServices m_services;
    std::unique_ptr<DictationOutput> m_output;
    std::unique_ptr<RecordingStackCoordinator> m_stacks;
    std::unique_ptr<RecordingCoordinator> m_coordinator;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// What a composition uses in place of the parts that reach the machine, each where it is set:
// the five recorders, the clipboard, the text transform, the alert sounds, the lid's state and
// the realtime providers' addresses. A test sets them; the application leaves them all unset.
struct LinuxRecordingOverrides {
    RecordingRecorders* recorders = nullptr; // must outlive the parts
    TextClipboard* clipboard = nullptr;      // must outlive the parts
    TextTransformProvider* transformer = nullptr;
    std::function<void(const QString& name)> playSystemSound;
    std::function<bool()> lidClosed;
    std::optional<CloudProviderEndpoints> realtimeEndpoints;
};

// Everything one application recording coordinator owns: the recorders, the realtime path and
// the composition (destroyed first). Its realtime orchestrator makes the provider sessions; a
// test may give it another session maker.
struct LinuxRecordingParts {
    // Every service of `appServices` it uses must be set (the recorders and the transform only
    // where `overrides` has none); `frontmost` must outlive the parts.
    LinuxRecordingParts(AppModel& model, const AppServices& appServices, FrontmostApplicationSource& frontmost,
                        LinuxRecordingOverrides overrides = {});

    static RealtimeSessionEnvironment realtimeEnvironment(const AppServices& appServices,
                                                          const LinuxRecordingOverrides& overrides);
    RecordingServices services(const AppServices& appServices, FrontmostApplicationSource& frontmost,
                               const LinuxRecordingOverrides& overrides);

    std::optional<AppRecordingRecorders> ownRecorders;
    std::vector<std::shared_ptr<void>> keepAlive;
    SystemTextClipboard systemClipboard;
    RecordingSounds sounds;
    AppModelRealtime realtime;
    RecordingComposition composition;
};

// The application's recording coordinator over the real recorders, text insertion, clipboard,
// transform service, post-processor and alert sounds, filing through the model's History and
// Inbox services, with the provider sessions of its realtime path. Every service of `services`
// it uses must be set; `frontmost` must outlive every coordinator made.
std::function<std::shared_ptr<RecordingCoordinatorOperations>(AppModel&)> makeLinuxRecordingCoordinatorFactory(
    const AppServices& services, FrontmostApplicationSource& frontmost);

} // namespace velka
