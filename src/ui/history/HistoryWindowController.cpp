#include "ui/history/HistoryWindowController.h"

#include "ui/history/HistoryScreenPresenter.h"

namespace velka::ui {

HistoryWindowController::HistoryWindowController(HistoryPort& history, ModelAvailabilityPort& availability,
                                                 PostTransformPort& transforms, TextClipboard& clipboard,
                                                 FileRevealer& revealer, AudioPlaybackBackendFactory playback,
                                                 Clock& clock, QObject* parent)
    : QObject(parent)
    , m_host(QUrl(QStringLiteral("qrc:/qt/qml/Velka/History/HistoryWindow.qml")),
             [&history, &availability, &transforms, &clipboard, &revealer, playback, &clock](QObject* scope) {
                 auto* presenter = new HistoryScreenPresenter(HistoryScreenPresenter::Layout::window, history,
                                                              availability, transforms, clipboard, revealer, playback,
                                                              clock, scope);
                 return QVariantMap{{QStringLiteral("presenter"), QVariant::fromValue(presenter)}};
             })
{
}

HistoryWindowController::~HistoryWindowController() = default;

void HistoryWindowController::show() { m_host.show(); }

} // namespace velka::ui
