import QtQuick
import QtQuick.Shapes

// A Shape with smooth edges on every scene graph backend: the software backend paints it with
// antialiasing; the others draw it into a multisampled layer, as their geometry has hard edges.
Shape {
    antialiasing: true
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.samples: 4
}
