#include "app/RecordingComposition.h"

#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"
#include "app/AppModelRealtimeHost.h"

#include "app/AppServices.h"
#include "dictation/RecordingSounds.h"
#include "input/TextInsertionService.h"
#include "telemetry/OperationalEventStore.h"
#include "text/OpenAITextTransformService.h"
#include "text/TextClipboard.h"
#include "text/TranscriptPostProcessor.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordingComposition, "com.velka.Velka.Recording")

namespace velka {

namespace {

template<typename T>
T& required(const std::shared_ptr<T>& pointer)
{
    Q_ASSERT(pointer);
    return *pointer;
}

} // namespace

AppRecordingRecorders::AppRecordingRecorders(const AppServices& services)
    : m_file(required(services.audioRecorder))
    , m_openAI(required(services.streamingRecorder))
    , m_mistral(required(services.streamingRecorderMistral))
    , m_elevenLabs(required(services.streamingRecorderElevenLabs))
    , m_azureSpeech(required(services.streamingRecorderAzureSpeech))
{
    m_recorders.file = &m_file;
    m_recorders.streaming[static_cast<std::size_t>(StreamingRecorderKind::openAI)] = &m_openAI;
    m_recorders.streaming[static_cast<std::size_t>(StreamingRecorderKind::mistral)] = &m_mistral;
    m_recorders.streaming[static_cast<std::size_t>(StreamingRecorderKind::elevenLabs)] = &m_elevenLabs;
    m_recorders.streaming[static_cast<std::size_t>(StreamingRecorderKind::azureSpeech)] = &m_azureSpeech;
}

RecordingComposition::RecordingComposition(AppModel& model, RecordingServices services,
                                           RecordingHistoryPort& history, RealtimeDictationSeam& realtime)
    : m_host(model), m_services(std::move(services))
{
    m_services.history = &history;
    m_services.realtime = &realtime;
    m_output = std::make_unique<DictationOutput>(m_host, m_services);
    m_stacks = std::make_unique<RecordingStackCoordinator>(m_host, m_services, *m_output);
    m_coordinator = std::make_unique<RecordingCoordinator>(m_host, m_services, *m_output, *m_stacks);
    std::weak_ptr<bool> alive = m_alive;
    RecordingStackCoordinator* stacks = m_stacks.get();
    model.history().host().addInboxWorkCanceller([alive, stacks](const QString& itemID) {
        if (alive.lock()) {
            stacks->cancelInboxItem(itemID);
        }
    });
}

// The coordinator goes first: it may still reach the stacks and the output while it ends.
RecordingComposition::~RecordingComposition()
{
    m_coordinator.reset();
    m_stacks.reset();
    m_output.reset();
}

RecordingState RecordingComposition::state() const { return m_coordinator->recordingState(); }
void RecordingComposition::startRecording() { m_coordinator->startRecording(); }
void RecordingComposition::stopRecording() { m_coordinator->stopRecording(); }
void RecordingComposition::toggleRecording() { m_coordinator->toggleRecording(); }
void RecordingComposition::cancelCurrentDictation() { m_coordinator->cancelCurrentDictation(); }
void RecordingComposition::startCancelHoldProgress() { m_coordinator->startCancelHoldProgress(); }
void RecordingComposition::stopCancelHoldProgress() { m_coordinator->stopCancelHoldProgress(); }
void RecordingComposition::startSilenceAutoStopTrackingIfNeeded()
{
    m_coordinator->startSilenceAutoStopTrackingIfNeeded();
}
void RecordingComposition::prepareMicrophoneForRecording() { m_coordinator->prepareMicrophoneForRecording(); }
void RecordingComposition::bindAudioLevelToFileRecorder() { m_coordinator->bindAudioLevelToFileRecorder(); }

LinuxRecordingParts::LinuxRecordingParts(AppModel& model, const AppServices& appServices,
                                         FrontmostApplicationSource& frontmost, LinuxRecordingOverrides overrides)
    : keepAlive{appServices.audioRecorder, appServices.streamingRecorder, appServices.streamingRecorderMistral,
                appServices.streamingRecorderElevenLabs, appServices.streamingRecorderAzureSpeech,
                appServices.textInsertionService, appServices.openAITextTransformService}
    , realtime(model, nullptr, &frontmost, realtimeEnvironment(appServices, overrides))
    , composition(model, services(appServices, frontmost, overrides), model.history().recordingPort(), realtime.seam())
{
    realtime.setOutput(composition.output());
}

RealtimeSessionEnvironment LinuxRecordingParts::realtimeEnvironment(const AppServices& appServices,
                                                                    const LinuxRecordingOverrides& overrides)
{
    RealtimeSessionEnvironment environment;
    environment.keychain = appServices.keychain.get();
    environment.clock = appServices.clock;
    environment.defaults = appServices.standardDefaults;
    if (overrides.realtimeEndpoints) {
        environment.endpoints = *overrides.realtimeEndpoints;
    }
    return environment;
}

// Called while `composition` is made: every member declared before it exists by then.
RecordingServices LinuxRecordingParts::services(const AppServices& appServices, FrontmostApplicationSource& frontmost,
                                                const LinuxRecordingOverrides& overrides)
{
    RecordingServices s;
    s.clock = appServices.clock;
    if (overrides.recorders) {
        s.recorders = overrides.recorders;
    } else {
        s.recorders = &ownRecorders.emplace(appServices).recorders();
    }
    s.frontmost = &frontmost;
    s.insertion = appServices.textInsertionService.get();
    s.clipboard = overrides.clipboard ? overrides.clipboard : &systemClipboard;
    s.transformer = overrides.transformer ? overrides.transformer : appServices.openAITextTransformService.get();
    s.postProcessing = TranscriptPostProcessor::shared();
    s.lidClosed = overrides.lidClosed;
    s.recordOperationalEvent = [](const OperationalEvent& event) { OperationalEventStore::record(event); };
    if (overrides.playSystemSound) {
        s.playSystemSound = overrides.playSystemSound;
    } else {
        RecordingSounds* alerts = &sounds;
        s.playSystemSound = [alerts](const QString& name) { alerts->play(name); };
    }
    return s;
}

std::function<std::shared_ptr<RecordingCoordinatorOperations>(AppModel&)> makeLinuxRecordingCoordinatorFactory(
    const AppServices& services, FrontmostApplicationSource& frontmost)
{
    AppServices captured = services;
    captured.makeRecordingCoordinator = nullptr;
    FrontmostApplicationSource* source = &frontmost;
    return [captured, source](AppModel& model) -> std::shared_ptr<RecordingCoordinatorOperations> {
        auto parts = std::make_shared<LinuxRecordingParts>(model, captured, *source);
        return std::shared_ptr<RecordingCoordinatorOperations>(parts, &parts->composition);
    };
}

} // namespace velka
