#include "ui/settings/HotkeyRecorderPresenter.h"

#include "app/AppModel.h"

#include <QKeyEvent>

namespace velka::ui {

HotkeyRecorderPresenter::HotkeyRecorderPresenter(AppModel& model, Target target, QObject* parent)
    : QObject(parent), m_model(&model), m_target(target)
{
    rebuild();
    connect(&model, &AppModel::stateChanged, this, &HotkeyRecorderPresenter::modelChanged);
}

HotkeyRecorderPresenter::~HotkeyRecorderPresenter()
{
    // The recorder resumes the listener when it goes away mid-capture; it must still find the model.
    if (m_recorder) {
        m_recorder->stopCapture();
    }
}

HotkeyShortcut HotkeyRecorderPresenter::stored() const
{
    if (!m_model) {
        return {};
    }
    return m_target == Target::dictation ? m_model->customHotkey() : m_model->modelSwitcherCustomHotkey();
}

void HotkeyRecorderPresenter::rebuild()
{
    if (m_recorder) {
        m_recorder->disconnect(this);
        m_recorder->stopCapture();
    }
    m_scheme = m_model ? m_model->languageHotkeyScheme() : LanguageHotkeyScheme::off;
    QPointer<AppModel> model = m_model;
    HotkeyRecorder::Hooks hooks;
    hooks.suspendHotkeys = [model] {
        if (model) {
            model->suspendHotkeysForCustomHotkeyCapture();
        }
    };
    hooks.resumeHotkeys = [model] {
        if (model) {
            model->resumeHotkeysAfterCustomHotkeyCapture();
        }
    };
    m_recorder = std::make_unique<HotkeyRecorder>(stored(), m_scheme, std::move(hooks));
    connect(m_recorder.get(), &HotkeyRecorder::shortcutChanged, this,
            [this] { write(m_recorder->shortcut()); });
    connect(m_recorder.get(), &HotkeyRecorder::stateChanged, this, &HotkeyRecorderPresenter::changed);
    Q_EMIT changed();
}

void HotkeyRecorderPresenter::reset()
{
    rebuild();
}

void HotkeyRecorderPresenter::modelChanged()
{
    if (!m_model) {
        return;
    }
    if (m_model->isRecording() && m_recorder->isCapturing()) {
        m_recorder->stopCapture();
    }
    // The refusal of language slots follows the scheme the user has now.
    if (m_model->languageHotkeyScheme() != m_scheme && !m_recorder->isCapturing()) {
        rebuild();
        return;
    }
    m_recorder->setShortcut(stored());
    Q_EMIT changed();
}

void HotkeyRecorderPresenter::write(const HotkeyShortcut& shortcut)
{
    if (!m_model || shortcut == stored()) {
        return;
    }
    // A key recorded as a recording starts is not applied: the controls are disabled by then.
    if (m_model->isRecording()) {
        m_recorder->setShortcut(stored());
        return;
    }
    if (m_target == Target::dictation) {
        m_model->setCustomHotkey(shortcut);
    } else {
        m_model->setModelSwitcherCustomHotkey(shortcut);
    }
}

QString HotkeyRecorderPresenter::label() const
{
    return m_recorder->label();
}

bool HotkeyRecorderPresenter::capturing() const
{
    return m_recorder->isCapturing();
}

QString HotkeyRecorderPresenter::buttonTitle() const
{
    return m_recorder->buttonTitle();
}

// A refused combination keeps the capture running for another try; its reason is shown in place
// of the prompt, or the user would not learn why nothing was recorded.
QString HotkeyRecorderPresenter::statusText() const
{
    return m_recorder->errorMessage().value_or(m_recorder->statusText());
}

QString HotkeyRecorderPresenter::statusTone() const
{
    if (m_recorder->errorMessage()) {
        return QStringLiteral("orange");
    }
    const QString kind = m_recorder->statusKind();
    if (kind == QLatin1String("prompt")) {
        return QStringLiteral("secondary");
    }
    return kind.isEmpty() ? QString() : QStringLiteral("orange");
}

bool HotkeyRecorderPresenter::enabled() const
{
    return m_model && !m_model->isRecording();
}

QString HotkeyRecorderPresenter::buttonAccessibleName() const
{
    const QString what = m_target == Target::dictation ? QStringLiteral("Dictation Hotkey") : QStringLiteral("Model Switcher");
    return buttonTitle() + QStringLiteral(" (") + what + QLatin1Char(')');
}

void HotkeyRecorderPresenter::toggleCapture()
{
    if (!enabled() && !m_recorder->isCapturing()) {
        return;
    }
    m_recorder->toggleCapture();
}

void HotkeyRecorderPresenter::stopCapture()
{
    m_recorder->stopCapture();
}

bool HotkeyRecorderPresenter::keyPressed(int key, int modifiers, quint32 nativeScanCode, const QString& text,
                                         bool autoRepeat)
{
    if (!m_recorder->isCapturing()) {
        return false;
    }
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), nativeScanCode, 0, 0, text, autoRepeat);
    return m_recorder->handleKeyPress(&event);
}

} // namespace velka::ui
