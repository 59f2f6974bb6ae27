#pragma once

// One shortcut recorder of the Hotkeys pane, over the capture logic of `HotkeyRecorder`: it
// shows the stored shortcut of the application model, writes a recorded one back, and keeps the
// global listener suspended (its keys released) only while capturing. A capture ends when the
// recorder is disabled by a recording, loses keyboard focus or goes away, so the listener never
// stays off by accident.

#include "input/HotkeyRecorder.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velka {
class AppModel;
}

namespace velka::ui {

class HotkeyRecorderPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Hotkeys pane")
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString buttonAccessibleName READ buttonAccessibleName NOTIFY changed)
public:
    // Which shortcut of the application model the recorder edits.
    enum class Target { dictation, switcher };

    HotkeyRecorderPresenter(AppModel& model, Target target, QObject* parent = nullptr);
    ~HotkeyRecorderPresenter() override;

    QString label() const;
    bool capturing() const;
    QString buttonTitle() const;
    QString statusText() const;
    // "secondary" for the prompt, "orange" for the refusal and the typing warning, "" for none.
    QString statusTone() const;
    bool enabled() const;
    QString buttonAccessibleName() const;
    const HotkeyRecorder& recorder() const { return *m_recorder; }

    Q_INVOKABLE void toggleCapture();
    Q_INVOKABLE void stopCapture();
    // A key press of the recorder's own item; true when it was consumed by the capture.
    Q_INVOKABLE bool keyPressed(int key, int modifiers, quint32 nativeScanCode, const QString& text, bool autoRepeat);
    // Back to the fresh state: not capturing, no message (the row was hidden or shown again).
    void reset();

Q_SIGNALS:
    void changed();

private:
    HotkeyShortcut stored() const;
    void write(const HotkeyShortcut& shortcut);
    void rebuild();
    void modelChanged();

    QPointer<AppModel> m_model;
    Target m_target;
    std::unique_ptr<HotkeyRecorder> m_recorder;
    LanguageHotkeyScheme m_scheme = LanguageHotkeyScheme::off;
};

} // namespace velka::ui
