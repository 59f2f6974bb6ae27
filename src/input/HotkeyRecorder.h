#pragma once

#include "core/PreferenceEnums.h"
#include "input/model/HotkeyModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

namespace velka {

// The capture logic of the shortcut recorder control: a QML item shows `label`, `buttonTitle` and
// `statusText`, calls `toggleCapture()` from its button, forwards its key presses to
// `handleKeyPress()` while capturing, and calls `stopCapture()` when it goes away.
class HotkeyRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY shortcutChanged)
    Q_PROPERTY(bool capturing READ isCapturing NOTIFY stateChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY stateChanged)
public:
    struct Hooks {
        // The global listener must neither act on nor swallow the keys being recorded.
        std::function<void()> suspendHotkeys;
        std::function<void()> resumeHotkeys;
        std::function<void()> beep;
    };

    static const QString capturePrompt;
    static const QString reservedError;
    static const QString conflictWarningText;

    HotkeyRecorder(HotkeyShortcut shortcut, LanguageHotkeyScheme scheme, Hooks hooks, QObject* parent = nullptr);
    ~HotkeyRecorder() override;

    const HotkeyShortcut& shortcut() const { return m_shortcut; }
    void setShortcut(const HotkeyShortcut& shortcut);
    bool isCapturing() const { return m_isCapturing; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // None while capturing; the warning when the shortcut has no modifier but Shift.
    std::optional<QString> conflictWarning() const;

    QString label() const { return m_shortcut.displayName(); }
    QString buttonTitle() const;
    // The one line under the row: the prompt, the error, the warning, or nothing.
    QString statusText() const;
    // "prompt", "error", "warning" or "" (for the colour).
    QString statusKind() const;

    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();
    Q_INVOKABLE void toggleCapture();

    // One key-down while capturing; always consumed (returns true while capturing).
    bool handleKeyDown(quint16 virtualKeyCode, HotkeyModifierFlags modifiers, const QString& charactersIgnoringModifiers);
    // The same for a Qt key event of our own window.
    Q_INVOKABLE bool handleKeyPress(QKeyEvent* event);

    // The name a key is shown with: the fixed table, else the characters upper-cased, else "Key N".
    static QString keyEquivalent(quint16 virtualKeyCode, const QString& charactersIgnoringModifiers);
    // The reserved error when the combination belongs to the language hotkeys.
    static std::optional<QString> reservedHotkeyErrorIfAny(LanguageHotkeyScheme scheme, quint16 keyCode,
                                                           HotkeyModifierFlags modifiers);
    static HotkeyModifierFlags modifiersFromQt(Qt::KeyboardModifiers modifiers);

signals:
    void shortcutChanged();
    void stateChanged();

private:
    HotkeyShortcut m_shortcut;
    LanguageHotkeyScheme m_scheme;
    Hooks m_hooks;
    bool m_isCapturing = false;
    std::optional<QString> m_errorMessage;
};

} // namespace velka
