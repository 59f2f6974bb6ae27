import QtQuick
import QtQuick.Controls

// The menu of every window. One that would run past an edge of its window is moved back inside,
// clear of the edge by the margin, rather than left touching it.
Menu {
    margins: 8
}
