#pragma once

// Where the tray popup opens: under (or over) the tray icon when the panel tells us where the
// icon is, otherwise at the pointer; always wholly inside the screen's available area.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace velka::ui {

// `trayIcon` is the icon's geometry on screen, none (or empty) when the tray does not report it.
QRect trayPopupFrame(QSize popup, std::optional<QRect> trayIcon, QRect availableArea, QPoint pointer);

} // namespace velka::ui
