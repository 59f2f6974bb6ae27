#include "input/HotkeyRecorder.h"

#include "input/HotkeyEvents.h"
#include "input/KeyCodes.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace velka {

const QString HotkeyRecorder::capturePrompt = QStringLiteral("Press your new hotkey now… (Esc to cancel)");
const QString HotkeyRecorder::reservedError = QStringLiteral(
    "This shortcut is reserved for Language Hotkeys. Choose another key, or disable Language Hotkeys.");
const QString HotkeyRecorder::conflictWarningText =
    QStringLiteral("This shortcut may conflict with typing. Consider adding Alt, Super, or Ctrl.");

HotkeyRecorder::HotkeyRecorder(HotkeyShortcut shortcut, LanguageHotkeyScheme scheme, Hooks hooks, QObject* parent)
    : QObject(parent), m_shortcut(std::move(shortcut)), m_scheme(scheme), m_hooks(std::move(hooks))
{
}

HotkeyRecorder::~HotkeyRecorder()
{
    // Going away during a capture must give the global listener back.
    stopCapture();
}

void HotkeyRecorder::setShortcut(const HotkeyShortcut& shortcut)
{
    if (m_shortcut == shortcut) {
        return;
    }
    m_shortcut = shortcut;
    emit shortcutChanged();
    emit stateChanged();
}

std::optional<QString> HotkeyRecorder::conflictWarning() const
{
    if (m_isCapturing) {
        return std::nullopt;
    }
    const auto m = m_shortcut.modifiers;
    if (m.isEmpty() || m == HotkeyModifierFlags{HotkeyModifierFlags::shift}) {
        return conflictWarningText;
    }
    return std::nullopt;
}

QString HotkeyRecorder::buttonTitle() const
{
    return m_isCapturing ? QStringLiteral("Cancel") : QStringLiteral("Record…");
}

QString HotkeyRecorder::statusText() const
{
    if (m_isCapturing) {
        return capturePrompt;
    }
    if (m_errorMessage) {
        return *m_errorMessage;
    }
    return conflictWarning().value_or(QString());
}

QString HotkeyRecorder::statusKind() const
{
    if (m_isCapturing) {
        return QStringLiteral("prompt");
    }
    if (m_errorMessage) {
        return QStringLiteral("error");
    }
    return conflictWarning() ? QStringLiteral("warning") : QString();
}

void HotkeyRecorder::startCapture()
{
    if (m_isCapturing) {
        return;
    }
    m_errorMessage.reset();
    m_isCapturing = true;
    if (m_hooks.suspendHotkeys) {
        m_hooks.suspendHotkeys();
    }
    emit stateChanged();
}

void HotkeyRecorder::stopCapture()
{
    if (!m_isCapturing) {
        return;
    }
    m_isCapturing = false;
    if (m_hooks.resumeHotkeys) {
        m_hooks.resumeHotkeys();
    }
    emit stateChanged();
}

void HotkeyRecorder::toggleCapture()
{
    if (m_isCapturing) {
        stopCapture();
    } else {
        startCapture();
    }
}

bool HotkeyRecorder::handleKeyDown(quint16 virtualKeyCode, HotkeyModifierFlags modifiers,
                                   const QString& charactersIgnoringModifiers)
{
    if (!m_isCapturing) {
        return false;
    }
    if (virtualKeyCode == KeyCode::escape) {
        stopCapture();
        return true;
    }
    if (auto error = reservedHotkeyErrorIfAny(m_scheme, virtualKeyCode, modifiers)) {
        m_errorMessage = *error;
        if (m_hooks.beep) {
            m_hooks.beep();
        }
        emit stateChanged();
        return true;
    }
    setShortcut({virtualKeyCode, keyEquivalent(virtualKeyCode, charactersIgnoringModifiers), modifiers});
    stopCapture();
    return true;
}

bool HotkeyRecorder::handleKeyPress(QKeyEvent* event)
{
    if (!event || !m_isCapturing) {
        return false;
    }
    if (event->isAutoRepeat()) {
        return true;
    }
    // A modifier pressed alone records nothing.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        break;
    }
    std::optional<quint16> vk = keycodes::virtualFromX11(event->nativeScanCode());
    if (!vk && event->key() == Qt::Key_Escape) {
        vk = KeyCode::escape;
    }
    if (!vk) {
        return true; // a key the hotkeys cannot listen to: keep waiting
    }
    QString characters;
    const int key = event->key();
    if (key > 0 && key < 0x01000000) {
        characters = QKeySequence(key).toString(QKeySequence::PortableText);
    }
    return handleKeyDown(*vk, modifiersFromQt(event->modifiers()), characters);
}

QString HotkeyRecorder::keyEquivalent(quint16 virtualKeyCode, const QString& charactersIgnoringModifiers)
{
    switch (virtualKeyCode) {
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 49: return QStringLiteral("Space");
    case 51: return QStringLiteral("Delete");
    case 64: return QStringLiteral("F17");
    case 79: return QStringLiteral("F18");
    case 80: return QStringLiteral("F19");
    case 96: return QStringLiteral("F5");
    case 97: return QStringLiteral("F6");
    case 98: return QStringLiteral("F7");
    case 99: return QStringLiteral("F3");
    case 100: return QStringLiteral("F8");
    case 101: return QStringLiteral("F9");
    case 103: return QStringLiteral("F11");
    case 105: return QStringLiteral("F13");
    case 106: return QStringLiteral("F16");
    case 107: return QStringLiteral("F14");
    case 109: return QStringLiteral("F10");
    case 111: return QStringLiteral("F12");
    case 113: return QStringLiteral("F15");
    case 115: return QStringLiteral("Home");
    case 116: return QStringLiteral("Page Up");
    case 118: return QStringLiteral("F4");
    case 119: return QStringLiteral("End");
    case 120: return QStringLiteral("F2");
    case 121: return QStringLiteral("Page Down");
    case 122: return QStringLiteral("F1");
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 125: return QStringLiteral("↓");
    case 126: return QStringLiteral("↑");
    default:
        break;
    }
    const QString trimmed = charactersIgnoringModifiers.trimmed().toUpper();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    return QStringLiteral("Key %1").arg(virtualKeyCode);
}

std::optional<QString> HotkeyRecorder::reservedHotkeyErrorIfAny(LanguageHotkeyScheme scheme, quint16 keyCode,
                                                                HotkeyModifierFlags modifiers)
{
    using F = HotkeyModifierFlags;
    if (keyCode != KeyCode::digit1 && keyCode != KeyCode::digit2 && keyCode != KeyCode::digit3) {
        return std::nullopt;
    }
    switch (scheme) {
    case LanguageHotkeyScheme::off:
        return std::nullopt;
    case LanguageHotkeyScheme::optionCommand123:
        if (modifiers.containsAll(F{F::option, F::command})) {
            return reservedError;
        }
        return std::nullopt;
    case LanguageHotkeyScheme::controlOptionCommand123:
        if (modifiers.containsAll(F{F::control, F::option, F::command})) {
            return reservedError;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

HotkeyModifierFlags HotkeyRecorder::modifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    HotkeyModifierFlags m;
    if (modifiers & Qt::ControlModifier) {
        m.insert(HotkeyModifierFlags::control);
    }
    if (modifiers & Qt::AltModifier) {
        m.insert(HotkeyModifierFlags::option);
    }
    if (modifiers & Qt::ShiftModifier) {
        m.insert(HotkeyModifierFlags::shift);
    }
    if (modifiers & Qt::MetaModifier) {
        m.insert(HotkeyModifierFlags::command);
    }
    return m;
}

} // namespace velka
