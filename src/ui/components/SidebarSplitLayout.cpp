#include "ui/components/SidebarSplitLayout.h"

#include <algorithm>

namespace velka::ui {

SidebarWidthLimits resolveSidebarLimits(double available, double minWidth, double idealWidth, double maxWidth,
                                        double maxFraction)
{
    const double width = std::max(available, 0.0);
    SidebarWidthLimits limits;
    limits.resolvedMax = std::min(width * maxFraction, maxWidth);
    limits.resolvedMin = std::min(minWidth, limits.resolvedMax);
    limits.resolvedIdeal = std::min(idealWidth, limits.resolvedMax);
    return limits;
}

double sidebarDrawnWidth(const SidebarWidthLimits& limits, std::optional<double> stored)
{
    if (limits.resolvedMax <= 0) {
        return 0;
    }
    const double wanted = stored.value_or(limits.resolvedIdeal);
    return std::max(std::min(wanted, limits.resolvedMax), limits.resolvedMin);
}

SidebarSplitLayout::SidebarSplitLayout(QObject* parent)
    : QObject(parent)
{
    connect(this, &SidebarSplitLayout::inputsChanged, this, &SidebarSplitLayout::widthChanged);
}

SidebarWidthLimits SidebarSplitLayout::limits() const
{
    return resolveSidebarLimits(m_available, m_minWidth, m_idealWidth, m_maxWidth, m_maxFraction);
}

double SidebarSplitLayout::sidebarWidth() const
{
    return sidebarDrawnWidth(limits(), m_stored);
}

void SidebarSplitLayout::dragChanged(double translation)
{
    const SidebarWidthLimits l = limits();
    if (!m_dragStart) {
        m_dragStart = m_stored.value_or(l.resolvedIdeal);
    }
    double width = 0;
    if (l.resolvedMax > 0) {
        width = std::max(std::min(*m_dragStart + translation, l.resolvedMax), l.resolvedMin);
    }
    m_stored = width;
    emit widthChanged();
}

void SidebarSplitLayout::dragEnded()
{
    m_dragStart.reset();
}

void SidebarSplitLayout::restoreIdealWidth()
{
    m_stored = limits().resolvedIdeal;
    emit widthChanged();
}

} // namespace velka::ui
