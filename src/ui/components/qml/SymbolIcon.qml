import QtQuick

// A small line icon drawn from our own path data (SymbolPaths), named after the symbol names the
// presenters use ("play.fill", "trash", ...). Unknown names draw nothing. The paths become an SVG
// image, rendered crisply at the icon's size by Qt's SVG image reader.
Item {
    id: icon
    property string name
    property color color: Theme.secondaryText
    // What the cut-outs of filled symbols show: the surface the icon sits on.
    property color backdrop: Theme.elevated
    property real size: 16
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        sourceSize.width: Math.ceil(icon.size * 2)
        sourceSize.height: Math.ceil(icon.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: icon.svg.length > 0 ? "data:image/svg+xml;base64," + Qt.btoa(icon.svg) : ""
    }

    function colorText(c) {
        const hex = (v) => ("0" + Math.round(v * 255).toString(16)).slice(-2);
        return "#" + hex(c.r) + hex(c.g) + hex(c.b);
    }

    readonly property string svg: {
        const entry = SymbolPaths.layers[name];
        if (!entry)
            return "";
        let body = "";
        for (let i = 0; i < entry.length; ++i) {
            const layer = entry[i];
            const tone = layer.tone === "bg" ? icon.backdrop : icon.color;
            const color = colorText(tone);
            const opacity = tone.a.toFixed(3);
            if (layer.mode === "fill")
                body += '<path d="' + layer.d + '" fill="' + color + '" fill-opacity="' + opacity + '"/>';
            else
                body += '<path d="' + layer.d + '" fill="none" stroke="' + color + '" stroke-opacity="' + opacity
                        + '" stroke-width="' + (layer.width ? layer.width : 1.8)
                        + '" stroke-linecap="round" stroke-linejoin="round"/>';
        }
        return '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">' + body + '</svg>';
    }
}
