#pragma once

// The width rules of the two-pane browser: the list pane's width between limits that follow the
// window, the user's dragged width, and the double click that restores the ideal width. The QML
// SidebarSplitView draws the panes and forwards the divider's gestures here.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka::ui {

struct SidebarWidthLimits {
    double resolvedMin = 0;
    double resolvedMax = 0;
    double resolvedIdeal = 0;
};

// The limits for an offered width `available` (negative counts as 0): the fraction of the window
// wins over the minimum.
SidebarWidthLimits resolveSidebarLimits(double available, double minWidth, double idealWidth, double maxWidth,
                                        double maxFraction);
// The width drawn for the stored width (none: the ideal), clamped to the limits; 0 when the
// maximum is 0 or less.
double sidebarDrawnWidth(const SidebarWidthLimits& limits, std::optional<double> stored);

class SidebarSplitLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double minWidth MEMBER m_minWidth NOTIFY inputsChanged)
    Q_PROPERTY(double idealWidth MEMBER m_idealWidth NOTIFY inputsChanged)
    Q_PROPERTY(double maxWidth MEMBER m_maxWidth NOTIFY inputsChanged)
    Q_PROPERTY(double maxFraction MEMBER m_maxFraction NOTIFY inputsChanged)
    Q_PROPERTY(double availableWidth MEMBER m_available NOTIFY inputsChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY widthChanged)
public:
    explicit SidebarSplitLayout(QObject* parent = nullptr);

    double sidebarWidth() const;
    std::optional<double> storedWidth() const { return m_stored; }
    SidebarWidthLimits limits() const;

    // A drag of the divider moved `translation` points from where it started (only drags of at
    // least 2 points reach here).
    Q_INVOKABLE void dragChanged(double translation);
    Q_INVOKABLE void dragEnded();
    Q_INVOKABLE void restoreIdealWidth();

signals:
    void inputsChanged();
    void widthChanged();

private:
    double m_minWidth = 220;
    double m_idealWidth = 320;
    double m_maxWidth = 360;
    double m_maxFraction = 0.45;
    double m_available = 0;
    std::optional<double> m_stored;
    std::optional<double> m_dragStart;
};

} // namespace velka::ui
