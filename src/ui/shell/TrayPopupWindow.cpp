#include "ui/shell/TrayPopupWindow.h"

#include "platform/linux/input/X11ApplicationWindows.h"
#include "ui/shell/MenuBarPresenter.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegion>
#include <QSurfaceFormat>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace velka::ui {

TrayPopupWindow::TrayPopupWindow(QQmlEngine& engine, MenuBarPresenter& presenter, Appearances appearances,
                                 std::function<bool()> compositorRunning)
    : m_compositorRunning(compositorRunning ? std::move(compositorRunning)
                                            : std::function<bool()>(linux_input::x11CompositorRunning))
{
    setTitle(QStringLiteral("Velka"));
    m_composited = m_compositorRunning();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Velka/Shell/MenuBarView.qml")));
    QObject* object =
        component.createWithInitialProperties({{QStringLiteral("presenter"), QVariant::fromValue(&presenter)}});
    auto* view = qobject_cast<QQuickItem*>(object);
    if (!view) {
        delete object;
        m_error = component.errorString();
        return;
    }
    m_view = view;
    view->setParentItem(contentItem());
    view->setParent(contentItem());
    resize(qCeil(view->implicitWidth()), qCeil(view->implicitHeight()));
    connect(view, &QQuickItem::implicitHeightChanged, this,
            [this, view] { resize(width(), qCeil(view->implicitHeight())); });
    connect(this, &QWindow::widthChanged, this, &TrayPopupWindow::updateMask);
    connect(this, &QWindow::heightChanged, this, &TrayPopupWindow::updateMask);
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible && m_compositorRunning() != m_composited) {
            m_composited = !m_composited;
            applyCompositing();
        }
    });
    applyCompositing();
    if (appearances == Appearances::reported) {
        connect(this, &QWindow::visibleChanged, &presenter, [this, &presenter](bool visible) {
            if (visible) {
                presenter.appeared();
            }
        });
    }
}

void TrayPopupWindow::applyCompositing()
{
    // Without a compositor the transparent corners would draw black: the window is filled and cut
    // to the backdrop's shape instead.
    setColor(m_composited ? QColor(Qt::transparent) : QGuiApplication::palette().color(QPalette::Window));
    // The surface keeps an alpha channel whatever the colour (an opaque one would drop it): a
    // compositor that starts while Velka runs then shows the translucent backdrop at the next
    // opening.
    if (requestedFormat().alphaBufferSize() != 8) {
        QSurfaceFormat format = requestedFormat();
        format.setAlphaBufferSize(8);
        setFormat(format);
    }
    if (m_view) {
        m_view->setProperty("opaque", !m_composited);
    }
    updateMask();
}

void TrayPopupWindow::updateMask()
{
    if (m_composited) {
        if (!mask().isEmpty()) {
            setMask(QRegion());
        }
        return;
    }
    // A rounded rectangle: the cross of two rectangles and a disc in each corner.
    const int w = width();
    const int h = height();
    const int d = std::min({2 * cornerRadius, w, h});
    const int r = d / 2;
    QRegion shape(QRect(r, 0, std::max(0, w - d), h));
    shape += QRegion(QRect(0, r, w, std::max(0, h - d)));
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - d, 0), QPoint(0, h - d), QPoint(w - d, h - d)}) {
        shape += QRegion(QRect(corner, QSize(d, d)), QRegion::Ellipse);
    }
    if (shape != mask()) {
        setMask(shape);
    }
}

TrayPopupWindow::~TrayPopupWindow()
{
    // The view's bindings read the presenter, which may go right after the window: the view goes
    // first.
    delete m_view;
}

} // namespace velka::ui
