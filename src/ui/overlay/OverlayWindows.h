#pragma once

// The two floating windows of a dictation: the recording overlay (never takes the focus or a
// click, on every workspace, placed by coordinates) and the quick model switcher (a popup at the
// pointer that closes on Escape or a click outside). Both are made at start-up, before the
// application model, so the model can hold their controllers; attach() then loads their QML
// content over the model.

#include "ui/overlay/ModelSwitcherController.h"
#include "ui/overlay/OverlayPlatform.h"
#include "ui/overlay/RecordingOverlayController.h"

#include <QPointer>
#include <QQuickWindow>

#include <memory>

class QQmlEngine;

namespace velka::ui {

class OverlayViewPresenter;

// OverlayPlatform over a QQuickWindow and the application's screens.
class QuickOverlayPlatform final : public OverlayPlatform {
public:
    explicit QuickOverlayPlatform(QQuickWindow& window);

    QList<OverlayScreen> screens() const override;
    std::optional<OverlayScreen> primaryScreen() const override;
    QPoint pointer() const override;
    std::optional<OverlayScreen> windowScreen() const override;
    QRect frame() const override;
    void setFrame(const QRect& frame, std::chrono::milliseconds duration) override;
    double opacity() const override;
    void fadeTo(double opacity, std::chrono::milliseconds duration) override;
    bool isShown() const override;
    void orderFront() override;
    void orderOut() override;

private:
    QQuickWindow& m_window;
};

class OverlayWindows {
public:
    OverlayWindows(QQmlEngine& engine, Clock& clock);
    ~OverlayWindows();

    std::shared_ptr<RecordingOverlayController> overlayController() const { return m_overlay; }
    std::shared_ptr<ModelSwitcherController> switcherController() const { return m_switcher; }
    void attach(AppModel& model);

    QQuickWindow& overlayWindow() { return *m_overlayWindow; }
    QQuickWindow& switcherWindow() { return *m_switcherWindow; }

private:
    QQmlEngine& m_engine;
    std::unique_ptr<QQuickWindow> m_overlayWindow;
    std::unique_ptr<QQuickWindow> m_switcherWindow;
    std::unique_ptr<QuickOverlayPlatform> m_overlayPlatform;
    std::unique_ptr<QuickOverlayPlatform> m_switcherPlatform;
    std::shared_ptr<RecordingOverlayController> m_overlay;
    std::shared_ptr<ModelSwitcherController> m_switcher;
    std::unique_ptr<OverlayViewPresenter> m_viewPresenter;
    bool m_hidingSwitcher = false;
};

} // namespace velka::ui
