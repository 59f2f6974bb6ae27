import QtQuick
import QtQuick.Shapes

// The outline of a rounded rectangle as a path of a Shape: from (`left`, `top`), `w` by `h`, with
// corners of `radius` (at most half the shorter side). With `ring` greater than 0 the path also
// holds the same shape inset by `ring`, so that the odd-even fill paints only the band between
// the two: a border that can take a gradient.
ShapePath {
    id: path
    property real left: 0
    property real top: 0
    property real w: 0
    property real h: 0
    property real radius: 0
    property real ring: 0
    fillRule: ShapePath.OddEvenFill

    function outline(inset: real): string {
        const x = path.left + inset
        const y = path.top + inset
        const w = Math.max(0, path.w - 2 * inset)
        const h = Math.max(0, path.h - 2 * inset)
        const r = Math.max(0, Math.min(path.radius - inset, w / 2, h / 2))
        const arc = (ex, ey) => " A " + r + " " + r + " 0 0 1 " + ex + " " + ey
        return "M " + (x + r) + " " + y
            + " L " + (x + w - r) + " " + y + arc(x + w, y + r)
            + " L " + (x + w) + " " + (y + h - r) + arc(x + w - r, y + h)
            + " L " + (x + r) + " " + (y + h) + arc(x, y + h - r)
            + " L " + x + " " + (y + r) + arc(x + r, y) + " Z "
    }

    PathSvg {
        path: path.outline(0) + (path.ring > 0 ? path.outline(path.ring) : "")
    }
}
