#include "app/AppModel.h"
#include "app/AppModelRecordingHost.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"

#include "cloud/VelkaBackendTypes.h"
#include "dictation/DictationFileStore.h"
#include "input/HotkeyService.h"
#include "telemetry/OperationalEventStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

class Services : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start()
    {
        model = env.makeModel();
        env.clock.runDue();
    }
    QString notice() const
    {
        return model->dictationStatus().kind() == DictationStatus::Kind::toast ? model->dictationStatus().text() : QString();
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

// ---- permissions

TEST_F(Services, RecoveryTextsByMissingGrants)
{
    struct Case {
        PermissionState microphone;
        bool input;
        QString subtitle;
        QString title;
    };
    const QList<Case> cases = {
        {PermissionState::authorized, true, QString(), QStringLiteral("Fix Permissions")},
        {PermissionState::authorized, false, QStringLiteral("Enable Accessibility to insert text automatically."),
         QStringLiteral("Fix Accessibility")},
        {PermissionState::denied, true, QStringLiteral("Enable Microphone access to record audio."),
         QStringLiteral("Fix Microphone")},
        {PermissionState::denied, false,
         QStringLiteral("Enable Microphone and Accessibility in the desktop's settings to keep dictation and hotkeys working."),
         QStringLiteral("Fix Permissions")},
    };
    for (const Case& c : cases) {
        env.permissions->microphoneState = c.microphone;
        env.permissions->grantAccessibility(c.input);
        model->refreshPermissions();
        EXPECT_EQ(model->permissionRecoverySubtitle(), c.subtitle);
        EXPECT_EQ(model->permissionRecoveryPrimaryActionTitle(), c.title);
        EXPECT_EQ(model->isSetupComplete(), c.subtitle.isEmpty());
        EXPECT_EQ(model->missingPermissionInstructions().isEmpty(), c.input);
    }
    EXPECT_EQ(AppModel::permissionListDescription({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
              QStringLiteral("A, B, and C"));
    EXPECT_EQ(AppModel::permissionListDescription({}), QString());
}

TEST_F(Services, DeliveryNeedsKeysOrTheAccessibilityBus)
{
    InputPermissionStatus status = FakePermissionProbe::allGranted();
    status.syntheticKeys.granted = false;
    env.permissions->inputStatus = status;
    model->refreshPermissions();
    EXPECT_EQ(model->accessibilityPermission(), PermissionState::authorized);
    status.accessibilityBus.granted = false;
    env.permissions->inputStatus = status;
    model->refreshPermissions();
    EXPECT_EQ(model->accessibilityPermission(), PermissionState::denied);
}

TEST_F(Services, LosingAccessStopsTheListenerAndRegainingItRestartsItOnce)
{
    ASSERT_TRUE(model->hotkeyListenerRunning());
    env.permissions->grantAccessibility(false);
    model->refreshPermissions();
    EXPECT_FALSE(model->hotkeyListenerRunning());
    EXPECT_FALSE(env.hotkeyService->isRunning());
    const int starts = env.listener.created;
    env.permissions->grantAccessibility(true);
    model->refreshPermissions();
    model->refreshPermissions();
    EXPECT_TRUE(model->hotkeyListenerRunning());
    EXPECT_EQ(env.listener.created, starts + 1);
}

TEST_F(Services, SnoozeIsStoredAndClearedOnceEverythingIsGranted)
{
    env.permissions->microphoneState = PermissionState::denied;
    model->refreshPermissions();
    model->snoozePermissionRecovery();
    EXPECT_EQ(model->permissionRecoverySnoozeUntil(), env.clock.now().addSecs(21600));
    EXPECT_EQ(env.defaults.dateValue(AppSettingsKey::permissionRecoverySnoozeUntil), env.clock.now().addSecs(21600));
    env.permissions->microphoneState = PermissionState::authorized;
    model->refreshPermissions();
    EXPECT_FALSE(model->permissionRecoverySnoozeUntil());
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::permissionRecoverySnoozeUntil));
}

TEST_F(Services, RecoveryOpensTheDesktopSettingsOrTheHelpPage)
{
    QList<PermissionKind> help;
    QObject::connect(model.get(), &AppModel::permissionHelpRequested, [&](PermissionKind kind) { help.append(kind); });

    env.permissions->grantAccessibility(false);
    model->refreshPermissions();
    model->performPermissionRecoveryPrimaryAction();
    EXPECT_EQ(env.settingsOpener->opened, QList<PermissionKind>{PermissionKind::accessibility});
    EXPECT_TRUE(help.isEmpty());

    env.settingsOpener->hasPage = false;
    env.permissions->grantAccessibility(true);
    env.permissions->microphoneState = PermissionState::denied;
    model->refreshPermissions();
    model->performPermissionRecoveryPrimaryAction();
    env.clock.runDue();
    EXPECT_EQ(help, QList<PermissionKind>{PermissionKind::microphone});

    env.permissions->grantAccessibility(false);
    model->refreshPermissions();
    model->performPermissionRecoveryPrimaryAction();
    EXPECT_EQ(env.setupWindow->shows, 1);
}

TEST_F(Services, MicrophoneRecoveryThatFindsAccessOpensNothing)
{
    env.permissions->microphoneState = PermissionState::denied;
    model->refreshPermissions();
    env.permissions->microphoneState = PermissionState::authorized;
    model->attemptMicrophonePermissionRecovery();
    env.clock.runDue();
    EXPECT_EQ(model->microphonePermission(), PermissionState::authorized);
    EXPECT_TRUE(env.settingsOpener->opened.isEmpty());
}

// ---- devices

TEST_F(Services, DeviceChangeReactionsWhileIdleAndWhileRecording)
{
    const QString usb = QStringLiteral("alsa_input.usb-Desk_Mic");
    struct Case {
        const char* name;
        bool recording;
        bool defaultChanged;
        QString expectedMessage;
    };
    const QList<Case> cases = {
        {"idle, new default", false, true, QStringLiteral("Input switched to Desk Mic (USB)")},
        {"recording, new default", true, true, QStringLiteral("Input switched to Desk Mic (USB)")},
        {"idle, device added", false, false, QStringLiteral("Audio input devices updated")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppEnvironment fresh;
        fresh.addDevice(usb, QStringLiteral("Desk Mic"), AudioTransport::usb, false);
        auto m = fresh.makeModel();
        fresh.clock.runDue();
        m->setMicrophoneSelectionMode(MicrophoneSelectionMode::specificDevice);
        fresh.clock.runDue();
        const QString selected = m->microphoneSelectionDeviceUID();
        m->setIsRecording(c.recording);
        fresh.coordinator->calls.clear();

        AudioInputDeviceObserver::Change change;
        change.previous = {};
        change.current.devices = {AudioInputDevice{usb, QStringLiteral("Desk Mic"), 1, AudioTransport::usb, false}};
        change.current.defaultDeviceUID = c.defaultChanged ? std::optional<QString>(usb) : std::nullopt;
        change.defaultChanged = c.defaultChanged;
        change.devicesChanged = true;
        fresh.devices->list.clear();
        fresh.addDevice(usb, QStringLiteral("Desk Mic"), AudioTransport::usb, c.defaultChanged);
        m->handleAudioDeviceChange(change);
        fresh.clock.runDue();

        EXPECT_TRUE(m->lastInputDeviceChangeAt().has_value());
        EXPECT_EQ(m->availableMicrophones().size(), 1);
        EXPECT_EQ(m->recordingHint().has_value(), c.recording);
        EXPECT_EQ(fresh.coordinator->calls.contains(QStringLiteral("prepareMicrophone")), !c.recording);
        // The selection is validated only while idle; an explicit choice stays either way.
        EXPECT_EQ(m->microphoneSelectionDeviceUID(), selected);
        // The change is recorded as an operational event naming the device.
        EXPECT_TRUE(waitUntil([&] {
            const auto& events = OperationalEventStore::shared().recentEvents();
            return !events.isEmpty() && events.front().message == c.expectedMessage
                && events.front().kind == OperationalEventKind::deviceChange;
        }));
        if (c.defaultChanged) {
            EXPECT_EQ(OperationalEventStore::shared().recentEvents().front().source, QStringLiteral("Desk Mic (USB)"));
        }
    }
}

TEST_F(Services, ARefreshDuringARecordingChangesNothing)
{
    model->setIsRecording(true);
    env.devices->list.clear();
    model->refreshAudioDevices(false, true);
    EXPECT_EQ(model->availableMicrophones().size(), 1);
    model->refreshAudioDevices(true, false);
    EXPECT_TRUE(model->availableMicrophones().isEmpty());
}

TEST_F(Services, DeviceObserverFollowsTheSoundServer)
{
    EXPECT_EQ(env.devices->listenerCount(), 1u);
    env.addDevice(QStringLiteral("bluez_input.headset"), QStringLiteral("Headset"), AudioTransport::bluetooth, true);
    env.devices->fireChange();
    env.clock.runDue();
    EXPECT_EQ(model->availableMicrophones().size(), 2);
    EXPECT_EQ(model->defaultMicrophoneUID(), QStringLiteral("bluez_input.headset"));
    model.reset();
    EXPECT_EQ(env.devices->listenerCount(), 0u);
}

// ---- notices and hints

TEST_F(Services, NoticesReplaceEachOtherAndClearOnlyThemselves)
{
    model->showTransientInfo(QStringLiteral("first"), DictationToastKind::info, 1200ms);
    env.clock.runDue();
    EXPECT_EQ(notice(), QStringLiteral("first"));
    env.clock.advance(600ms);
    model->showTransientInfo(QStringLiteral("second"), DictationToastKind::info, 1200ms);
    env.clock.advance(700ms);
    EXPECT_EQ(notice(), QStringLiteral("second")) << "the first notice's expiry must not clear the second";
    env.clock.advance(500ms);
    EXPECT_EQ(model->dictationStatus(), DictationStatus::idle());
    EXPECT_FALSE(env.overlay->visible);

    // Replaced by another status meanwhile: left alone.
    model->showTransientInfo(QStringLiteral("third"), DictationToastKind::language, 1200ms);
    env.clock.runDue();
    model->setDictationStatus(DictationStatus::toast(DictationToastKind::info, QStringLiteral("limit")));
    env.clock.advance(2s);
    EXPECT_EQ(notice(), QStringLiteral("limit"));

    // Expiring while recording: the recording owns the status.
    model->showTransientInfo(QStringLiteral("fourth"), DictationToastKind::info, 1200ms);
    env.clock.runDue();
    model->setIsRecording(true);
    env.clock.advance(2s);
    EXPECT_EQ(notice(), QStringLiteral("fourth"));
}

TEST_F(Services, HintsClearAfterTheirOwnDuration)
{
    model->showRecordingHint(QStringLiteral("Microphone ready"), 1200ms);
    env.clock.advance(1000ms);
    model->showRecordingHint(QStringLiteral("Microphone updated"), 1200ms);
    env.clock.advance(1000ms);
    EXPECT_EQ(model->recordingHint(), QStringLiteral("Microphone updated"));
    env.clock.advance(200ms);
    EXPECT_FALSE(model->recordingHint());
    model->showRecordingHint(QStringLiteral("x"), 1200ms);
    model->clearRecordingHint();
    EXPECT_FALSE(model->recordingHint());
}

// ---- on-device models and prewarm

TEST_F(Services, ReadinessUsesTheStatusThenTheDisk)
{
    EXPECT_FALSE(model->isLocalEngineReady(LocalTranscriptionEngine::whisperKit));
    EXPECT_FALSE(model->isSelectedLocalModelInstalled());
    model->setTranscriptionMode(TranscriptionMode::velka);
    EXPECT_TRUE(model->isSelectedLocalModelInstalled()) << "a cloud dictation needs no local model";
    env.localModels->installedParakeet.insert(QStringLiteral("v3"));
    EXPECT_TRUE(model->isLocalEngineReady(LocalTranscriptionEngine::parakeet));
    EXPECT_TRUE(model->hasAnyLocalEngineReady());

    LocalModelStatuses statuses;
    statuses.insert(FakeLocalModels::whisper(QStringLiteral("base")),
                    FakeLocalModels::status(LocalModelState::Kind::installed));
    env.localModels->publish(statuses);
    env.clock.runDue();
    EXPECT_EQ(model->localModelStatuses().size(), 1);
    EXPECT_TRUE(model->isLocalEngineReady(LocalTranscriptionEngine::whisperKit));
}

TEST_F(Services, PrewarmLoadsTheLastSelectionFourSecondsLaterAndNeverWhileRecording)
{
    env.localModels->installedWhisper = {QStringLiteral("base"), QStringLiteral("small")};
    model->setWhisperModel(WhisperModelOption::base);
    env.clock.advance(2s);
    model->setWhisperModel(WhisperModelOption::small);
    env.clock.advance(3999ms);
    EXPECT_TRUE(env.whisperKit->loads.isEmpty());
    env.clock.advance(1ms);
    EXPECT_EQ(env.whisperKit->loads, QStringList{QStringLiteral("small")});

    model->scheduleWhisperKitPrewarmIfNeeded();
    model->setIsRecording(true);
    env.clock.advance(5s);
    EXPECT_EQ(env.whisperKit->loads.size(), 1);

    // Downloading, or another engine: no prewarm.
    model->setIsRecording(false);
    LocalModelStatuses statuses;
    statuses.insert(FakeLocalModels::whisper(QStringLiteral("small")),
                    FakeLocalModels::status(LocalModelState::Kind::downloading));
    env.localModels->publish(statuses);
    env.clock.advance(5s);
    model->setLocalEngine(LocalTranscriptionEngine::parakeet);
    env.clock.advance(5s);
    EXPECT_EQ(env.whisperKit->loads.size(), 1);
}

TEST_F(Services, ManagerRequestsAreForwarded)
{
    const LocalModelDescriptor tiny = FakeLocalModels::whisper(QStringLiteral("tiny"));
    model->downloadLocalModel(tiny);
    model->cancelLocalModelDownload(tiny);
    model->removeLocalModel(tiny);
    env.clock.runDue();
    EXPECT_TRUE(env.localModels->requests.contains(QStringLiteral("download whisperKit:tiny")));
    EXPECT_TRUE(env.localModels->requests.contains(QStringLiteral("cancel whisperKit:tiny")));
    EXPECT_TRUE(env.localModels->requests.contains(QStringLiteral("remove whisperKit:tiny")));
}

// ---- feedback and login item

TEST_F(Services, FeedbackIsTrimmedAndDiagnosticsAreOptional)
{
    EXPECT_THROW(runTask(model->submitFeedback(QStringLiteral(" \n "), std::nullopt, true)), FeedbackError);
    EXPECT_TRUE(env.feedback.isEmpty());

    env.defaults.setString(AppSettingsKey::feedbackDraft, QStringLiteral("draft"));
    runTask(model->submitFeedback(QStringLiteral("  It works  "), QStringLiteral("   "), false));
    ASSERT_EQ(env.feedback.size(), 1);
    const QJsonObject plain = env.feedback[0].toJson();
    EXPECT_EQ(plain.value(QStringLiteral("message")).toString(), QStringLiteral("It works"));
    EXPECT_EQ(plain.keys(), QStringList{QStringLiteral("message")});
    EXPECT_FALSE(env.defaults.contains(AppSettingsKey::feedbackDraft));
    env.clock.runDue();
    EXPECT_EQ(notice(), QStringLiteral("Thanks for the feedback!"));

    model->setTranscriptionMode(TranscriptionMode::velka);
    model->setAiTransform(AITextTransform::professionalEmail);
    runTask(model->submitFeedback(QStringLiteral("x"), QStringLiteral("a@b.c"), true));
    const QJsonObject full = env.feedback[1].toJson();
    EXPECT_EQ(full.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(full.value(QStringLiteral("app_state")).toObject().value(QStringLiteral("transcription_mode")).toString(),
              QStringLiteral("velka"));
    EXPECT_EQ(full.value(QStringLiteral("app_state")).toObject().value(QStringLiteral("ai_transform")).toString(),
              QStringLiteral("professional_email"));

    env.feedbackFailure = QStringLiteral("offline");
    env.defaults.setString(AppSettingsKey::feedbackDraft, QStringLiteral("draft"));
    EXPECT_THROW(runTask(model->submitFeedback(QStringLiteral("y"), std::nullopt, false)), Error);
    EXPECT_TRUE(env.defaults.contains(AppSettingsKey::feedbackDraft));
}

TEST_F(Services, LoginItemIsEnabledOncePerInstallation)
{
    EXPECT_EQ(env.launchAtLogin->registers, 1);
    EXPECT_EQ(model->launchAtLoginState(), LaunchAtLoginState::enabled);
    EXPECT_EQ(env.defaults.boolValue(AppSettingsKey::launchAtLoginAutoEnabled), true);

    model->setLaunchAtLoginEnabled(false);
    model->setLaunchAtLoginEnabled(true); // ignored while the first change runs
    EXPECT_TRUE(model->launchAtLoginUpdateInProgress());
    env.clock.runDue();
    EXPECT_EQ(model->launchAtLoginState(), LaunchAtLoginState::disabled);
    EXPECT_FALSE(model->launchAtLoginUpdateInProgress());

    model.reset();
    start();
    EXPECT_EQ(env.launchAtLogin->registers, 1) << "a later launch respects the user's choice";

    env.launchAtLogin->failure = QStringLiteral("Couldn't write the autostart entry.");
    model->setLaunchAtLoginEnabled(true);
    env.clock.runDue();
    EXPECT_EQ(model->launchAtLoginError(), QStringLiteral("Couldn't write the autostart entry."));
    EXPECT_EQ(model->launchAtLoginState(), LaunchAtLoginState::disabled);
}

// ---- helpers

TEST(AppModelHelpers, RestoringNeverReplacesAFileAtTheDestination)
{
    QTemporaryDir dir;
    const QString stash = dir.filePath(QStringLiteral("stash.wav"));
    const QString destination = dir.filePath(QStringLiteral("2026-01-15 09.00.00.wav"));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    try {
        AppModel::restoreStashedItem(stash, destination);
        FAIL() << "a missing stash must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The deleted file \u201C2026-01-15 09.00.00.wav\u201D is missing."));
    }

    write(stash, "stashed");
    write(destination, "newer");
    try {
        AppModel::restoreStashedItem(stash, destination);
        FAIL() << "an occupied destination must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("A file already exists at the original location for \u201C2026-01-15 09.00.00.wav\u201D."));
    }

    // The file appears after the checks: the move itself refuses, where a plain rename would
    // have replaced it.
    EXPECT_EQ(moveFileNoReplace(stash, destination), EEXIST);
    EXPECT_EQ(read(destination), "newer");
    EXPECT_EQ(read(stash), "stashed");

    QFile::remove(destination);
    AppModel::restoreStashedItem(stash, destination);
    EXPECT_EQ(read(destination), "stashed");
    EXPECT_FALSE(QFile::exists(stash));
}

TEST(AppModelHelpers, SmallOperations)
{
    QList<Recording> recordings;
    for (const char* id : {"a", "b", "a", "c"}) {
        Recording r;
        r.id = QString::fromLatin1(id);
        recordings.append(r);
    }
    AppModel::removeRecordings(recordings, QStringLiteral("a"));
    ASSERT_EQ(recordings.size(), 2);
    EXPECT_EQ(recordings[0].id, QStringLiteral("b"));

    const std::pair<const char*, const char*> names[] = {
        {"Azure Speech", "azure_speech"}, {"ElevenLabs", "elevenlabs"}, {"Eleven Labs", "elevenlabs"},
        {"Groq", "groq"}, {"OpenAI", "openai"}, {"azure_speech", "azure_speech"},
    };
    for (const auto& [label, expected] : names) {
        EXPECT_EQ(AppModel::telemetryProviderName(QString::fromUtf8(label)), QString::fromUtf8(expected));
    }

    StackSnapshotView snapshot;
    snapshot.destination = RecordingDestination::inbox;
    snapshot.aiTransform = AITextTransform::summarize;
    const TextTransformRequest request = AppModel::makeTextTransformRequest(QStringLiteral("hi"), snapshot);
    EXPECT_EQ(request.destination, TextTransformDestination::inbox);
    EXPECT_EQ(request.customInstruction, QString());
    EXPECT_FALSE(request.nearbyText);
    EXPECT_FALSE(request.selectedText);
    EXPECT_EQ(AppModel::skipAITransform(QStringLiteral("t"), nullptr, QStringLiteral("stale_job")).second,
              AITextTransform::none);
}

TEST_F(Services, InsertionAppNamesComeFromDesktopEntries)
{
    EXPECT_EQ(model->insertionAppDisplayName(QStringLiteral("org.gnome.TextEditor")), QStringLiteral("Text Editor"));
    EXPECT_EQ(model->insertionAppDisplayName(QStringLiteral("com.example.Unknown")), QStringLiteral("com.example.Unknown"));
}

TEST_F(Services, DerivedStateTable)
{
    InboxItem archived;
    archived.isArchived = true;
    InboxItem pending;
    InboxItem done;
    done.transcriptStatus = InboxItem::TranscriptStatus::completed;
    model->setInboxItems({archived, pending, done});
    EXPECT_EQ(model->unprocessedInboxCount(), 2);

    model->setMicrophoneSelectionDeviceUID(QStringLiteral("unplugged"));
    EXPECT_FALSE(model->selectedMicrophoneName());
    EXPECT_FALSE(model->isSelectedMicrophoneAvailable());
    model->setDefaultMicrophoneUID(QStringLiteral("missing"));
    EXPECT_FALSE(model->defaultMicrophoneName());
    EXPECT_EQ(model->builtInMicrophoneName(), QStringLiteral("Built-in Audio"));

    env.permissions->microphoneState = PermissionState::notDetermined;
    model->refreshPermissions();
    EXPECT_FALSE(model->isSetupComplete());
    EXPECT_TRUE(model->hasPermissionIssues());
}

} // namespace
} // namespace velka::test

namespace velka::test {
namespace {

class RecordingBookkeeping : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = env.makeModel();
        env.clock.runDue();
    }
    static Recording recording(const char* id)
    {
        Recording r;
        r.id = QString::fromLatin1(id);
        return r;
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

TEST_F(RecordingBookkeeping, RecordingsListKeepsOneEntryPerIdNewestFirst)
{
    model->addRecording(recording("a"));
    model->addRecording(recording("b"));
    model->addRecording(recording("a"));
    ASSERT_EQ(model->recordings().size(), 2);
    EXPECT_EQ(model->recordings()[0].id, QStringLiteral("a"));
    EXPECT_EQ(model->lastRecording()->id, QStringLiteral("a"));
    model->removeRecording(QStringLiteral("a"));
    ASSERT_EQ(model->recordings().size(), 1);
    EXPECT_FALSE(model->lastRecording());
    model->removeRecording(QStringLiteral("missing"));
    EXPECT_EQ(model->recordings().size(), 1);
}

TEST_F(RecordingBookkeeping, SelectionsAsTheDictationReadsThem)
{
    EXPECT_EQ(model->effectiveHotkeyMode(), HotkeyMode::holdToTalk);
    model->setHotkeyModeOverride(HotkeyMode::toggle);
    EXPECT_EQ(model->effectiveHotkeyMode(), HotkeyMode::toggle);

    EXPECT_EQ(model->transcriptionPrompt(TranscriptionMode::openAI), AppSettingsSnapshot::kDefaultTranscriptionPrompt);
    EXPECT_FALSE(model->transcriptionPrompt(TranscriptionMode::groq));

    model->setLiveTranscriptText(QStringLiteral("partial"));
    model->setRealtimeDegradedJobID(QUuid::createUuid());
    model->setRealtimeTimeToFirstToken(0.4);
    model->resetRealtimeLiveState();
    EXPECT_TRUE(model->liveTranscriptText().isEmpty());
    EXPECT_FALSE(model->realtimeDegradedJobID());
    EXPECT_FALSE(model->realtimeTimeToFirstToken());

    // Local-only mode wins over a selected cloud mode without changing it.
    model->setTranscriptionMode(TranscriptionMode::groq);
    TranscriptionConfig config = TranscriptionConfigResolver::activeConfig(model->transcriptionConfigContext());
    EXPECT_EQ(config.engineDisplayName, QStringLiteral("Groq"));
    EXPECT_EQ(config.modelId, QStringLiteral("whisper-large-v3-turbo"));
    model->setLocalOnlyMode(true);
    config = TranscriptionConfigResolver::activeConfig(model->transcriptionConfigContext());
    EXPECT_EQ(config.engineDisplayName, QStringLiteral("WhisperKit"));
    EXPECT_EQ(config.modelId, QStringLiteral("base"));
}

} // namespace
} // namespace velka::test

namespace velka::test {
namespace {

// The recording control reaches the model through the host: a few forwards that carry rules.
TEST_F(RecordingBookkeeping, TheRecordingHostForwardsToTheModel)
{
    AppModelRecordingHost host(*model);
    model->handleHotkeyEvent(HotkeyServiceEvent::of(HotkeyServiceEvent::Kind::hotkeyDown));
    host.setRecordingState(RecordingState::recording);
    const int starts = env.listener.created;
    model->setHotkeyBinding(HotkeyBinding::custom);
    EXPECT_TRUE(model->isHotkeyRestartPending());
    host.setRecordingState(RecordingState::idle); // ended by silence: the key counts as released
    EXPECT_EQ(env.listener.created, starts + 1);
    EXPECT_EQ(model->hotkeyPressState(), HotkeyPressState::released);

    host.showOverlay();
    EXPECT_TRUE(env.overlay->visible);
    host.hideOverlay();
    EXPECT_FALSE(env.overlay->visible);

    TextInsertionProfiles profiles;
    profiles.insert(QStringLiteral("org.gnome.TextEditor"), TextInsertionMethod::paste);
    host.saveInsertionProfiles(profiles);
    EXPECT_TRUE(env.defaults.contains(AppSettingsKey::appInsertionProfiles));
    host.setLastInsertionTargetApp({QStringLiteral("firefox"), QStringLiteral("Firefox")});
    EXPECT_EQ(model->lastInsertionTargetApp()->name, QStringLiteral("Firefox"));
}

} // namespace
} // namespace velka::test
