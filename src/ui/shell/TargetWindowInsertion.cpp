#include "ui/shell/TargetWindowInsertion.h"

#include "app/RecordingComposition.h"
#include "platform/linux/input/X11ApplicationWindows.h"

namespace velka::ui {

TargetWindows::~TargetWindows() = default;

TargetWindowInsertion::TargetWindowInsertion(TargetWindows& windows, Clock& clock, InsertText insert,
                                             TransformLatest transform)
    : m_windows(windows), m_clock(clock), m_insert(std::move(insert)), m_transform(std::move(transform))
{
}

TargetWindowInsertion::~TargetWindowInsertion()
{
    *m_alive = false;
}

QCoro::Task<TargetInsertionResult> TargetWindowInsertion::insertIntoTarget(QString text, InsertionTargetApp target)
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<quint64> window = m_windows.findWindow(target.bundleIdentifier);
    if (!window || !m_windows.activate(*window)) {
        qCInfo(lcAppModel) << "[Shell] the insertion target has no window to activate";
        co_return TargetInsertionResult::targetUnavailable;
    }
    // The window manager activates asynchronously; typing before the focus has moved would land
    // in Velka's own window.
    const auto deadline = m_clock.monotonic() + kFocusTimeout;
    while (!m_windows.isActive(*window)) {
        if (m_clock.monotonic() >= deadline) {
            qCInfo(lcAppModel) << "[Shell] the insertion target did not take the focus in time";
            co_return TargetInsertionResult::targetUnavailable;
        }
        co_await m_clock.sleep(kFocusPoll);
        if (!*alive) {
            co_return TargetInsertionResult::targetUnavailable;
        }
    }
    if (m_insert) {
        co_await m_insert(text);
    }
    co_return TargetInsertionResult::inserted;
}

void TargetWindowInsertion::postTransformLatestTranscript(AITextTransform transform)
{
    if (m_transform) {
        m_transform(transform);
    } else {
        qCInfo(lcAppModel) << "[Shell] transforms of the latest transcript are not available";
    }
}

namespace {

class X11TargetWindows final : public TargetWindows {
public:
    std::optional<quint64> findWindow(const QString& applicationId) override { return m_windows.findWindow(applicationId); }
    bool activate(quint64 window) override { return m_windows.activate(window); }
    bool isActive(quint64 window) override { return m_windows.isActive(window); }

private:
    linux_input::X11ApplicationWindows m_windows;
};

// Owns the X11 windows the insertion activates.
class DesktopNowScreenOperations final : public NowScreenOperations {
public:
    DesktopNowScreenOperations(AppModel& model, TargetWindowInsertion::TransformLatest transform)
        : m_windows(makeX11TargetWindows()),
          m_insertion(*m_windows, model.clock(), insertThroughModel(model), std::move(transform))
    {
    }
    QCoro::Task<TargetInsertionResult> insertIntoTarget(QString text, InsertionTargetApp target) override
    {
        return m_insertion.insertIntoTarget(std::move(text), std::move(target));
    }
    void postTransformLatestTranscript(AITextTransform transform) override
    {
        m_insertion.postTransformLatestTranscript(transform);
    }

private:
    static TargetWindowInsertion::InsertText insertThroughModel(AppModel& model)
    {
        return [&model](QString text) -> QCoro::Task<void> {
            auto* composition = dynamic_cast<RecordingComposition*>(&model.recordingCoordinator());
            if (!composition) {
                qCWarning(lcAppModel) << "[Shell] no dictation output to insert through";
                co_return;
            }
            QCoro::Task<QString> insertion = composition->output().insertStackedDictationText(text, std::nullopt);
            co_await std::move(insertion);
        };
    }

    std::unique_ptr<TargetWindows> m_windows;
    TargetWindowInsertion m_insertion;
};

} // namespace

std::unique_ptr<TargetWindows> makeX11TargetWindows()
{
    return std::make_unique<X11TargetWindows>();
}

std::unique_ptr<NowScreenOperations> makeDesktopNowScreenOperations(AppModel& model,
                                                                    TargetWindowInsertion::TransformLatest transform)
{
    return std::make_unique<DesktopNowScreenOperations>(model, std::move(transform));
}

} // namespace velka::ui
