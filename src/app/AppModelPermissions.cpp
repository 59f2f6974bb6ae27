// Grants (microphone, keyboard listener and text delivery), the recovery card, and the audio
// input devices.

#include "app/AppModel.h"

#include "audio/AudioInputDeviceManager.h"
#include "input/HotkeyService.h"
#include "telemetry/OperationalEventStore.h"

#include <QGuiApplication>

namespace velka {

namespace {

// Accessibility on Linux: a keyboard listener can start and text can be delivered, by synthetic
// keys or through the accessibility bus.
PermissionState accessibilityState(const InputPermissionStatus& status)
{
    const bool canDeliver = status.syntheticKeys.granted || status.accessibilityBus.granted;
    return status.globalHotkeys.granted && canDeliver ? PermissionState::authorized : PermissionState::denied;
}

} // namespace

void AppModel::refreshPermissions()
{
    const PermissionState previousMicrophone = m_microphonePermission;
    const PermissionState previousAccessibility = m_accessibilityPermission;

    const PermissionState microphone = m_services.permissions ? m_services.permissions->microphone()
                                                              : PermissionState::denied;
    setMicrophonePermission(microphone);
    if (microphone != previousMicrophone) {
        qCInfo(lcMicrophone).noquote() << "[Microphone] permission" << rawValue(previousMicrophone) << "->"
                                       << rawValue(microphone);
    }
    const InputPermissionStatus input = m_services.permissions ? m_services.permissions->input() : InputPermissionStatus();
    setInputPermissions(input);
    setAccessibilityPermission(accessibilityState(input));

    if (!hasPermissionIssues() && m_permissionRecoverySnoozeUntil) {
        setPermissionRecoverySnoozeUntil(std::nullopt);
        persistSnooze();
    }
    if (m_options.testHost) {
        return;
    }
    const bool wasAuthorized = previousAccessibility == PermissionState::authorized;
    const bool isAuthorized = m_accessibilityPermission == PermissionState::authorized;
    if (wasAuthorized && !isAuthorized) {
        stopHotkeyListener();
    } else if (!wasAuthorized && isAuthorized) {
        requestHotkeyRestart();
    }
}

void AppModel::installDidBecomeActiveObserver()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || m_didBecomeActiveObserver) {
        return;
    }
    m_didBecomeActiveObserver = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            runDeferred([](AppModel& model) { model.handleApplicationDidBecomeActive(); });
        }
    });
}

void AppModel::handleApplicationDidBecomeActive()
{
    refreshPermissions();
    refreshLaunchAtLoginStatus();
    refreshAudioDevices(false, true);
}

QList<PermissionKind> AppModel::missingPermissionKinds() const
{
    QList<PermissionKind> kinds;
    if (m_microphonePermission != PermissionState::authorized) {
        kinds.append(PermissionKind::microphone);
    }
    if (m_accessibilityPermission != PermissionState::authorized) {
        kinds.append(PermissionKind::accessibility);
    }
    return kinds;
}

QString AppModel::permissionListDescription(const QStringList& names)
{
    if (names.isEmpty()) {
        return {};
    }
    if (names.size() == 1) {
        return names.front();
    }
    if (names.size() == 2) {
        return names[0] + QStringLiteral(" and ") + names[1];
    }
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") + names.back();
}

QString AppModel::permissionRecoverySubtitle() const
{
    const QList<PermissionKind> kinds = missingPermissionKinds();
    if (kinds.isEmpty()) {
        return {};
    }
    if (kinds.size() == 1) {
        return kinds.front() == PermissionKind::accessibility
            ? QStringLiteral("Enable Accessibility to insert text automatically.")
            : QStringLiteral("Enable Microphone access to record audio.");
    }
    QStringList names;
    for (PermissionKind kind : kinds) {
        names.append(kind == PermissionKind::microphone ? QStringLiteral("Microphone") : QStringLiteral("Accessibility"));
    }
    return QStringLiteral("Enable ") + permissionListDescription(names)
        + QStringLiteral(" in the desktop's settings to keep dictation and hotkeys working.");
}

QString AppModel::permissionRecoveryPrimaryActionTitle() const
{
    const QList<PermissionKind> kinds = missingPermissionKinds();
    if (kinds.size() == 1) {
        return kinds.front() == PermissionKind::accessibility ? QStringLiteral("Fix Accessibility")
                                                              : QStringLiteral("Fix Microphone");
    }
    return QStringLiteral("Fix Permissions");
}

QStringList AppModel::missingPermissionInstructions() const
{
    QStringList out;
    for (const PermissionCheck* check : {&m_inputPermissions.globalHotkeys, &m_inputPermissions.syntheticKeys,
                                         &m_inputPermissions.accessibilityBus}) {
        if (!check->granted && !check->instruction.isEmpty()) {
            out.append(check->instruction);
        }
    }
    return out;
}

void AppModel::persistSnooze()
{
    m_settingsStore.savePermissionRecoverySnoozeUntil(m_permissionRecoverySnoozeUntil);
}

void AppModel::performPermissionRecoveryPrimaryAction()
{
    setPermissionRecoverySnoozeUntil(std::nullopt);
    persistSnooze();
    const QList<PermissionKind> kinds = missingPermissionKinds();
    if (kinds.size() == 1 && kinds.front() == PermissionKind::accessibility) {
        promptForAccessibilityAccess();
    } else if (kinds.size() == 1 && kinds.front() == PermissionKind::microphone) {
        attemptMicrophonePermissionRecovery();
    } else if (m_services.setupWindowController) {
        m_services.setupWindowController->show(*this);
    }
}

void AppModel::snoozePermissionRecovery()
{
    setPermissionRecoverySnoozeUntil(clock().now().addMSecs(qint64(permissionRecoverySnoozeDuration * 1000)));
    persistSnooze();
}

void AppModel::promptForAccessibilityAccess()
{
    setPermissionRecoverySnoozeUntil(std::nullopt);
    persistSnooze();
    // There is no system prompt to raise: the user follows the instructions, in the desktop's
    // settings where it has a page for them, else in our own help page.
    if (!m_services.settingsOpener || !m_services.settingsOpener->openPrivacy(PermissionKind::accessibility)) {
        emit permissionHelpRequested(PermissionKind::accessibility);
    }
    refreshPermissions();
}

QCoro::Task<void> AppModel::requestMicrophoneAccess()
{
    if (m_options.testHost) {
        co_return;
    }
    qCInfo(lcMicrophone).noquote() << "[Microphone] requesting access (current=" + rawValue(m_microphonePermission) + ")";
    // Access on Linux is reaching the sound server: asking again is looking again.
    refreshPermissions();
    qCInfo(lcMicrophone).noquote() << "[Microphone] access check completed (granted="
            + QString::fromLatin1(m_microphonePermission == PermissionState::authorized ? "true" : "false") + ")";
}

void AppModel::attemptMicrophonePermissionRecovery()
{
    detach(microphoneRecoveryJob());
}

QCoro::Task<void> AppModel::microphoneRecoveryJob()
{
    QPointer<AppModel> self(this);
    co_await m_services.clock->yieldOnce();
    if (!self) {
        co_return;
    }
    self->setPermissionRecoverySnoozeUntil(std::nullopt);
    self->persistSnooze();
    QCoro::Task<void> request = self->requestMicrophoneAccess();
    co_await std::move(request);
    if (!self || self->m_microphonePermission == PermissionState::authorized) {
        co_return;
    }
    if (!self->m_services.settingsOpener || !self->m_services.settingsOpener->openPrivacy(PermissionKind::microphone)) {
        emit self->permissionHelpRequested(PermissionKind::microphone);
    }
}

// ---- devices

void AppModel::refreshAudioDevices(bool allowWhileRecording, bool applySelection)
{
    if (!allowWhileRecording && m_isRecording) {
        return;
    }
    const AudioInputDeviceSnapshot snapshot = AudioInputDeviceManager::snapshot();
    setAvailableMicrophones(AudioInputDevices(snapshot.devices.begin(), snapshot.devices.end()));
    setDefaultMicrophoneUID(snapshot.defaultDeviceUID);
    if (applySelection && m_microphoneSelectionMode == MicrophoneSelectionMode::specificDevice) {
        ensureExplicitMicrophoneSelection(snapshot);
    }
}

void AppModel::startAudioDeviceObserver()
{
    if (m_audioDeviceObserver) {
        return;
    }
    QPointer<AppModel> self(this);
    m_audioDeviceObserver = std::make_unique<AudioInputDeviceObserver>([self](const AudioInputDeviceObserver::Change& change) {
        if (!self) {
            return;
        }
        self->runDeferred([change](AppModel& model) { model.handleAudioDeviceChange(change); });
    });
    m_audioDeviceObserver->start();
}

void AppModel::handleAudioDeviceChange(const AudioInputDeviceObserver::Change& change)
{
    m_lastInputDeviceChangeAt = clock().now();
    std::optional<QString> deviceName;
    if (change.current.defaultDeviceUID) {
        for (const AudioInputDevice& device : change.current.devices) {
            if (device.id == *change.current.defaultDeviceUID) {
                deviceName = device.description();
                break;
            }
        }
    }
    QString message;
    if (change.defaultChanged) {
        message = deviceName ? QStringLiteral("Input switched to ") + *deviceName
                             : QStringLiteral("Default input device changed");
    } else {
        message = QStringLiteral("Audio input devices updated");
    }
    qCInfo(lcMicrophone).noquote() << QStringLiteral("[Microphone] device change: %1 (devices=%2, defaultUID=%3)")
                                          .arg(message)
                                          .arg(change.current.devices.size())
                                          .arg(change.current.defaultDeviceUID.value_or(QStringLiteral("none")));
    const OperationalEvent event = OperationalEvent::make(OperationalEventKind::deviceChange, OperationalEventSeverity::info,
                                                          message, deviceName, std::nullopt, clock());
    runDeferred([event](AppModel&) { OperationalEventStore::record(event); });

    const bool recording = m_isRecording;
    refreshAudioDevices(true, !recording);
    if (recording) {
        showRecordingHint(QStringLiteral("Microphone updated"), noticeDuration);
        return;
    }
    // The system default input is never switched: the next dictation records from the resolved
    // device directly.
    RecordingCoordinatorOperations& coordinator = recordingCoordinator();
    if (coordinator.state() == RecordingState::idle) {
        coordinator.prepareMicrophoneForRecording();
    }
}

} // namespace velka
