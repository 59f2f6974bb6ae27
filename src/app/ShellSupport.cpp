#include "app/ShellSupport.h"

#include "app/AppModel.h"
#include "audio/AudioInputModeResolver.h"
#include "platform/linux/audio/PulseAudioDeviceSystem.h"
#include "platform/linux/input/LinuxInputPlatform.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <utility>

#include <unistd.h>

namespace velka {

LoginItemLaunchCoordinator& LoginItemLaunchCoordinator::shared()
{
    static LoginItemLaunchCoordinator coordinator;
    return coordinator;
}

void LoginItemLaunchCoordinator::configure(bool launchedAtLogin)
{
    if (m_didConfigure) {
        return;
    }
    m_didConfigure = true;
    m_wasLaunchedAtLoginItem = launchedAtLogin;
}

AppActivationPolicyController& AppActivationPolicyController::shared()
{
    static AppActivationPolicyController controller;
    return controller;
}

ShellArguments ShellArguments::parse(const QStringList& arguments)
{
    ShellArguments out;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QStringLiteral("--autostart")) {
            out.autostart = true;
        } else if (argument == QStringLiteral("--history")) {
            out.openHistoryWindow = true;
        } else if (argument == QStringLiteral("--toggle")) {
            out.dictationCommand = DictationCommand::toggle;
        } else if (argument == QStringLiteral("--start")) {
            out.dictationCommand = DictationCommand::start;
        } else if (argument == QStringLiteral("--stop")) {
            out.dictationCommand = DictationCommand::stop;
        } else if (argument == QStringLiteral("--cancel")) {
            out.dictationCommand = DictationCommand::cancel;
        } else if (argument == QStringLiteral("--relaunch-after") && i + 1 < arguments.size()) {
            bool ok = false;
            const qint64 pid = arguments[++i].toLongLong(&ok);
            if (ok && pid > 0) {
                out.relaunchAfter = pid;
            }
        }
    }
    return out;
}

bool AppRelauncher::restart(QString* errorText)
{
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = {QStringLiteral("--relaunch-after"), QString::number(::getpid())};
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached()) {
        if (errorText) {
            *errorText = process.errorString();
        }
        return false;
    }
    return true;
}

TrayAppearance TrayAppearance::of(const AppModel& model)
{
    TrayAppearance out;
    out.recording = model.isRecording();
    out.needsSetup = !model.isDictationUsable();
    if (out.recording) {
        out.tooltip = QStringLiteral("Recording\u2026");
    } else if (out.needsSetup) {
        out.tooltip = model.microphonePermission() == PermissionState::authorized
            ? QStringLiteral("Finish Setup to enable dictation.")
            : QStringLiteral("Allow Microphone to start dictating.");
    } else {
        const DictationStatus& status = model.dictationStatus();
        switch (status.kind()) {
        case DictationStatus::Kind::toast:
            out.tooltip = status.text();
            break;
        case DictationStatus::Kind::starting:
            out.tooltip = QStringLiteral("Starting\u2026");
            break;
        case DictationStatus::Kind::copiedToClipboard:
            out.tooltip = QStringLiteral("Copied to clipboard");
            break;
        case DictationStatus::Kind::error:
            out.tooltip = QStringLiteral("Dictation failed");
            break;
        case DictationStatus::Kind::idle:
            out.tooltip = QStringLiteral("Ready");
            break;
        case DictationStatus::Kind::transcribing:
            out.tooltip = QStringLiteral("Transcribing\u2026");
            break;
        case DictationStatus::Kind::transforming:
            out.tooltip = QStringLiteral("Transforming\u2026");
            break;
        case DictationStatus::Kind::inserting:
            out.tooltip = QStringLiteral("Inserting\u2026");
            break;
        case DictationStatus::Kind::inserted:
            out.tooltip = QStringLiteral("Inserted");
            break;
        case DictationStatus::Kind::canceled:
            out.tooltip = QStringLiteral("Canceled");
            break;
        case DictationStatus::Kind::noSpeech:
            out.tooltip = QStringLiteral("No speech detected");
            break;
        }
    }
    out.accessibleValue = out.recording ? QStringLiteral("Recording")
        : out.needsSetup                ? QStringLiteral("Setup required")
                                        : QStringLiteral("Ready");
    return out;
}

QIcon TrayAppearance::icon() const
{
    // Each look is drawn once per process. The icon changes at every dictation, and every new icon
    // (and every new SVG icon it is drawn from) leaves its renderings in Qt's pixmap cache under a
    // key of its own: drawn anew each time, the process grew by some 40 kB per dictation. Never
    // destroyed, so nothing of it runs after the application object is gone.
    static auto* const drawn = new std::map<std::pair<bool, bool>, QIcon>;
    const auto look = std::make_pair(recording, needsSetup);
    const auto found = drawn->find(look);
    if (found != drawn->end()) {
        return found->second;
    }
    // The application's own icon (drawn bars where the SVG engine is missing), a red microphone
    // while recording, and a badge while setup is unfinished.
    static auto* const application = new QIcon(QStringLiteral(":/velka/icons/com.velka.Velka.svg"));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size / 24.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xDD, 0xDD, 0xDD));
        const QPixmap svg = recording ? QPixmap() : application->pixmap(size, size);
        if (recording) {
            p.setBrush(QColor(0xE5, 0x39, 0x35));
            p.drawRoundedRect(QRectF(8.5 * s, 2 * s, 7 * s, 12 * s), 3.5 * s, 3.5 * s);
            QPen pen(QColor(0xE5, 0x39, 0x35), 1.8 * s);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(5.5 * s, 6 * s, 13 * s, 11 * s), 180 * 16, 180 * 16);
            p.drawLine(QPointF(12 * s, 17 * s), QPointF(12 * s, 21 * s));
        } else if (!svg.isNull()) {
            p.drawPixmap(QRect(0, 0, size, size), svg);
        } else {
            const double heights[] = {6, 12, 18, 12, 6};
            for (int i = 0; i < 5; ++i) {
                const double h = heights[i] * s;
                p.drawRoundedRect(QRectF((3 + i * 4) * s, (24 * s - h) / 2, 2.4 * s, h), 1.2 * s, 1.2 * s);
            }
        }
        if (needsSetup) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xF5, 0xA6, 0x23));
            p.drawEllipse(QRectF(15 * s, 1 * s, 8 * s, 8 * s));
            p.setBrush(Qt::black);
            p.drawRect(QRectF(18.5 * s, 2.5 * s, 1 * s, 3.2 * s));
            p.drawRect(QRectF(18.5 * s, 6.3 * s, 1 * s, 1 * s));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    drawn->emplace(look, icon);
    return icon;
}

PermissionState LinuxPermissionProbe::microphone()
{
    if (resolveAudioInputMode() == AudioInputMode::testTone) {
        return PermissionState::authorized;
    }
    return queryPulseServer(300) ? PermissionState::authorized : PermissionState::denied;
}

InputPermissionStatus LinuxPermissionProbe::input()
{
    return linux_input::checkInputPermissions();
}

std::optional<QStringList> LinuxDesktopSettingsOpener::command(const QString& desktop, PermissionKind kind)
{
    const QString d = desktop.toLower();
    const bool microphone = kind == PermissionKind::microphone;
    if (d.contains(QStringLiteral("gnome")) || d.contains(QStringLiteral("unity")) || d.contains(QStringLiteral("budgie"))) {
        return QStringList{QStringLiteral("gnome-control-center"),
                           microphone ? QStringLiteral("sound") : QStringLiteral("universal-access")};
    }
    if (d.contains(QStringLiteral("kde"))) {
        return QStringList{QStringLiteral("systemsettings"),
                           microphone ? QStringLiteral("kcm_pulseaudio") : QStringLiteral("kcm_access")};
    }
    return std::nullopt;
}

bool LinuxDesktopSettingsOpener::openPrivacy(PermissionKind kind)
{
    const QString desktop = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const std::optional<QStringList> line = command(desktop, kind);
    if (!line) {
        return false;
    }
    return QProcess::startDetached(line->front(), line->mid(1));
}

} // namespace velka
