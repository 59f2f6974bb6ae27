#pragma once

// The Now screen's Insert: the latest transcript goes to the application it was dictated into,
// never into Velka's own window, which has the focus when the button is clicked. The target's
// window is activated first and the text inserted only once that window has the focus.

#include "core/runtime/Clock.h"
#include "ui/shell/ShellPorts.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velka::ui {

// Another application's windows, by the desktop id Velka knows it by.
class TargetWindows {
public:
    virtual ~TargetWindows();
    // The application's top-most window; none when it has none (or it is Velka).
    virtual std::optional<quint64> findWindow(const QString& applicationId) = 0;
    // Asks for the window to be activated; false when the request could not be made.
    virtual bool activate(quint64 window) = 0;
    // The window has the keyboard focus now.
    virtual bool isActive(quint64 window) = 0;
};

class TargetWindowInsertion final : public NowScreenOperations {
public:
    static constexpr std::chrono::milliseconds kFocusTimeout{1000};
    static constexpr std::chrono::milliseconds kFocusPoll{25};

    // Inserts through the dictation's insertion path into the focused window.
    using InsertText = std::function<QCoro::Task<void>(QString)>;
    using TransformLatest = std::function<void(AITextTransform)>;

    // `windows` and `clock` must outlive this object.
    TargetWindowInsertion(TargetWindows& windows, Clock& clock, InsertText insert, TransformLatest transform);
    ~TargetWindowInsertion() override;

    QCoro::Task<TargetInsertionResult> insertIntoTarget(QString text, InsertionTargetApp target) override;
    void postTransformLatestTranscript(AITextTransform transform) override;

private:
    TargetWindows& m_windows;
    Clock& m_clock;
    InsertText m_insert;
    TransformLatest m_transform;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The X server's windows (XWayland under Wayland).
std::unique_ptr<TargetWindows> makeX11TargetWindows();

// The application's Insert: X11 window activation, then the model's stacked-dictation insertion
// (which copies to the clipboard itself when typing fails). `transform` runs the AI transforms of
// the latest transcript; `model` must outlive the result.
std::unique_ptr<NowScreenOperations> makeDesktopNowScreenOperations(AppModel& model,
                                                                    TargetWindowInsertion::TransformLatest transform);

} // namespace velka::ui
