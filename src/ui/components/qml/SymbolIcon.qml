import QtQuick

// A small line icon drawn from our own path data, named after the symbol names the presenters
// use ("play.fill", "trash", ...). Unknown names draw nothing. The paths become an SVG image,
// rendered crisply at the icon's size by Qt's SVG image reader.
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

    readonly property string circle: "M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0"
    // Each layer: d (24 x 24 view box), mode "stroke" | "fill", tone "fg" | "bg".
    readonly property var layers: ({
        "play.fill": [{ d: "M8 5L19 12L8 19Z", mode: "fill" }],
        "pause.fill": [{ d: "M7 5h3.5v14h-3.5Z M13.5 5h3.5v14h-3.5Z", mode: "fill" }],
        "play.circle.fill": [{ d: circle, mode: "fill" }, { d: "M10 8L16 12L10 16Z", mode: "fill", tone: "bg" }],
        "waveform": [{ d: "M4 10v4 M8 7v10 M12 4v16 M16 8v8 M20 10v4", mode: "stroke" }],
        "waveform.slash": [{ d: "M4 10v4 M8 7v10 M12 4v16 M16 8v8 M20 10v4 M3 3L21 21", mode: "stroke" }],
        "waveform.path": [{ d: "M2 12h2 M5 9v6 M8 5v14 M11 8v8 M14 3v18 M17 7v10 M20 10v4 M22 12h0", mode: "stroke" }],
        "waveform.badge.magnifyingglass": [{ d: "M3 10v4 M6.5 7v10 M10 4v16 M13.5 9v4 M15 17.5a3 3 0 1 0 6 0a3 3 0 1 0 -6 0 M20.2 19.7L22 21.5", mode: "stroke" }],
        "star.fill": [{ d: "M12 2.5l2.9 6l6.6 0.9l-4.8 4.6l1.2 6.5L12 17.4l-5.9 3.1l1.2 -6.5L2.5 9.4l6.6 -0.9Z", mode: "fill" }],
        "hare.fill": [{ d: "M4 17c0 -4 3 -7 8 -7c1 -3 0 -6 1.5 -7c1.5 1 1.5 4 0.5 7c1 -2.5 3 -4.5 4.5 -4c0.5 1.5 -1.5 3.5 -3 5c2.5 0.5 4.5 2 4.5 4.5c0 1.5 -1 2.5 -2.5 2.5H7c-1.5 0 -3 -0.5 -3 -1Z", mode: "fill" }],
        "flask.fill": [{ d: "M9 3h6 M10 3v6L4.5 19a1.4 1.4 0 0 0 1.2 2h12.6a1.4 1.4 0 0 0 1.2 -2L14 9V3", mode: "stroke" },
                       { d: "M7.3 14h9.4l2.9 5.2a1.2 1.2 0 0 1 -1 1.8H5.4a1.2 1.2 0 0 1 -1 -1.8Z", mode: "fill" }],
        "desktopcomputer": [{ d: "M3 4h18v12H3Z M9 20h6 M12 16v4", mode: "stroke" }],
        "cloud": [{ d: "M7 18h10.5a4 4 0 0 0 0.5 -8a6 6 0 0 0 -11.5 1.5A3.3 3.3 0 0 0 7 18Z", mode: "stroke" }],
        "cloud.fill": [{ d: "M7 18h10.5a4 4 0 0 0 0.5 -8a6 6 0 0 0 -11.5 1.5A3.3 3.3 0 0 0 7 18Z", mode: "fill" }],
        "brain": [{ d: "M12 5a3 3 0 0 0 -5.5 -0.5a3 3 0 0 0 -2.5 4a3.5 3.5 0 0 0 0.5 6a3 3 0 0 0 3 4.5a2.5 2.5 0 0 0 4.5 1Z M12 5a3 3 0 0 1 5.5 -0.5a3 3 0 0 1 2.5 4a3.5 3.5 0 0 1 -0.5 6a3 3 0 0 1 -3 4.5a2.5 2.5 0 0 1 -4.5 1 M12 5v15", mode: "stroke" }],
        "wind": [{ d: "M3 9h11a3 3 0 1 0 -3 -3 M3 13h15a3 3 0 1 1 -3 3 M3 17h7", mode: "stroke" }],
        "key.fill": [{ d: "M9 11a5 5 0 1 0 0.01 0Z", mode: "fill" }, { d: "M12 12l8 -8 M17 7l2 2 M15 9l2 2", mode: "stroke" }],
        "key.slash": [{ d: "M5 15a4 4 0 1 0 8 0a4 4 0 1 0 -8 0 M12 12l8 -8 M17 7l2 2 M3 3L21 21", mode: "stroke" }],
        "questionmark.circle.fill": [{ d: circle, mode: "fill" },
                                     { d: "M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-0.7 0.4 -1 0.9 -1 1.7 M12 16.8v0.4", mode: "stroke", tone: "bg" }],
        "wand.and.stars": [{ d: "M4 20L15 9 M13 7l4 4", mode: "stroke" },
                           { d: "M18 2l0.8 2.2L21 5l-2.2 0.8L18 8l-0.8 -2.2L15 5l2.2 -0.8Z M8 3l0.5 1.5L10 5l-1.5 0.5L8 7l-0.5 -1.5L6 5l1.5 -0.5Z", mode: "fill" }],
        "link": [{ d: "M10 14a4 4 0 0 0 5.7 0l3 -3a4 4 0 0 0 -5.7 -5.7l-1 1 M14 10a4 4 0 0 0 -5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1 -1", mode: "stroke" }],
        "doc.text": [{ d: "M6 3h8l4 4v14H6Z M14 3v4h4 M9 12h6 M9 16h6", mode: "stroke" }],
        "trash": [{ d: "M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13 M10 11v6 M14 11v6", mode: "stroke" }],
        "arrow.clockwise": [{ d: "M19 12a7 7 0 1 1 -2.05 -4.95 M19 3.5v4.5h-4.5", mode: "stroke" }],
        "square.and.arrow.down": [{ d: "M12 3v11 M8 10l4 4l4 -4 M5 13v7h14v-7", mode: "stroke" }],
        "square.and.arrow.down.fill": [{ d: "M12 3v11 M8 10l4 4l4 -4 M5 13v7h14v-7", mode: "stroke" }],
        "folder": [{ d: "M3 6h6l2 2h10v11H3Z", mode: "stroke" }],
        "slider.horizontal.3": [{ d: "M4 6h9 M17 6h3 M4 12h3 M11 12h9 M4 18h11 M19 18h1 M13 6a2 2 0 1 0 4 0a2 2 0 1 0 -4 0 M7 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0 M15 18a2 2 0 1 0 4 0a2 2 0 1 0 -4 0", mode: "stroke" }],
        "magnifyingglass": [{ d: "M4 10.5a6.5 6.5 0 1 0 13 0a6.5 6.5 0 1 0 -13 0 M15.5 15.5L20 20", mode: "stroke" }],
        "exclamationmark.triangle": [{ d: "M12 3L22 20H2Z M12 9v5 M12 17v0.5", mode: "stroke" }],
        "exclamationmark.triangle.fill": [{ d: "M12 3L22 20H2Z", mode: "fill" },
                                          { d: "M12 9v5 M12 17v0.5", mode: "stroke", tone: "bg" }],
        "checkmark.circle.fill": [{ d: circle, mode: "fill" }, { d: "M8 12l3 3l5 -6", mode: "stroke", tone: "bg" }],
        "clock": [{ d: circle + " M12 7v5l3 2", mode: "stroke" }],
        "tray": [{ d: "M3 13l3 -8h12l3 8v6H3Z M3 13h5l1 2h6l1 -2h5", mode: "stroke" }],
        "tray.and.arrow.down": [{ d: "M3 13v6h18v-6 M3 13h5l1 2h6l1 -2h5 M12 3v8 M9 8l3 3l3 -3", mode: "stroke" }],
        "tray.and.arrow.down.fill": [{ d: "M3 13v6h18v-6Z", mode: "fill" },
                                     { d: "M12 3v8 M9 8l3 3l3 -3", mode: "stroke" }],
        "cpu": [{ d: "M7 7h10v10H7Z M10 10h4v4h-4Z M9 4v3 M15 4v3 M9 17v3 M15 17v3 M4 9h3 M4 15h3 M17 9h3 M17 15h3", mode: "stroke" }],
        "sparkles": [{ d: "M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8 -5.2L3 10l5.2 -1.8Z M18 14l0.9 2.1L21 17l-2.1 0.9L18 20l-0.9 -2.1L15 17l2.1 -0.9Z", mode: "fill" }],
        "globe": [{ d: circle + " M3 12h18 M12 3c3 3 3 15 0 18 M12 3c-3 3 -3 15 0 18", mode: "stroke" }],
        "bolt.fill": [{ d: "M13 2L4 14h7l-1 8l9 -12h-7Z", mode: "fill" }],
        "chevron.left": [{ d: "M15 5l-7 7l7 7", mode: "stroke" }],
        "chevron.right": [{ d: "M9 5l7 7l-7 7", mode: "stroke" }],
        "chevron.up.chevron.down": [{ d: "M8 9.5l4 -4l4 4 M8 14.5l4 4l4 -4", mode: "stroke" }],
        "ellipsis.circle": [{ d: circle, mode: "stroke" }, { d: "M7.6 12h0.3 M11.85 12h0.3 M16.1 12h0.3", mode: "stroke", width: 3 }],
        "app": [{ d: "M6 4h12a2 2 0 0 1 2 2v12a2 2 0 0 1 -2 2H6a2 2 0 0 1 -2 -2V6a2 2 0 0 1 2 -2Z", mode: "stroke" }],
        "mic.fill": [{ d: "M9 3h6v10a3 3 0 0 1 -6 0Z", mode: "fill" }, { d: "M5.5 11a6.5 6.5 0 0 0 13 0 M12 17.5V21", mode: "stroke" }],
        "checkmark.shield.fill": [{ d: "M12 2.5L20 5.5v6c0 5 -3.5 8.5 -8 10c-4.5 -1.5 -8 -5 -8 -10v-6Z", mode: "fill" },
                                  { d: "M8.5 12l2.5 2.5l4.5 -5", mode: "stroke", tone: "bg" }],
        "checkmark": [{ d: "M5 12.5l4.5 4.5L19 7.5", mode: "stroke", width: 2.4 }],
        "checkmark.circle": [{ d: circle + " M8 12l3 3l5 -6", mode: "stroke" }],
        "waveform.path.ecg": [{ d: "M2 12h4l2 -5l3 10l3 -14l3 12l2 -3h3", mode: "stroke" }],
        "info.circle": [{ d: circle + " M12 11v6 M12 7.5v0.5", mode: "stroke" }],
        "questionmark.circle": [{ d: circle + " M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-0.7 0.4 -1 0.9 -1 1.7 M12 16.8v0.4", mode: "stroke" }],
        "power": [{ d: "M12 3v8 M7 6.5a7 7 0 1 0 10 0", mode: "stroke" }],
        "gearshape": [{ d: "M12 9a3 3 0 1 0 0.01 0Z M12 2.5v3 M12 18.5v3 M2.5 12h3 M18.5 12h3 M5.3 5.3l2.1 2.1 M16.6 16.6l2.1 2.1 M5.3 18.7l2.1 -2.1 M16.6 7.4l2.1 -2.1", mode: "stroke" }],
        "keyboard": [{ d: "M3 6h18v12H3Z M6.5 9.5h1 M10 9.5h1 M13.5 9.5h1 M17 9.5h0.5 M6.5 12.5h1 M10 12.5h1 M13.5 12.5h1 M17 12.5h0.5 M8 15.5h8", mode: "stroke" }],
        "textformat": [{ d: "M3 18L8 6l5 12 M4.7 14h6.6 M15 11.5a3 3 0 1 1 0 6.5a3 3 0 1 1 0 -6.5 M18 11v7", mode: "stroke" }],
        "archivebox": [{ d: "M3 4h18v4H3Z M5 8v12h14V8 M10 12h4", mode: "stroke" }],
        "xmark": [{ d: "M6 6L18 18 M18 6L6 18", mode: "stroke" }],
        "arrow.down.circle": [{ d: circle + " M12 7.5v8 M8.5 12.5l3.5 3.5l3.5 -3.5", mode: "stroke" }],
        "waveform.circle": [{ d: circle + " M8 10.5v3 M10.7 8.5v7 M13.3 9.5v5 M16 11v2", mode: "stroke" }],
        "arrow.down.circle.fill": [{ d: circle, mode: "fill" }, { d: "M12 7.5v8 M8.5 12.5l3.5 3.5l3.5 -3.5", mode: "stroke", tone: "bg" }],
        "hourglass": [{ d: "M7 3h10 M7 21h10 M8 3c0 5 8 5 8 9c0 4 -8 4 -8 9 M16 3c0 5 -8 5 -8 9c0 4 8 4 8 9", mode: "stroke" }],
        "bird": [{ d: "M4 13c3 0 5 -1 7 -4c1.5 -2.3 3.5 -3.5 6 -3l3 1.5l-3 1c0 5 -3.5 9 -9 9c-2 0 -3.5 -0.5 -5 -1.5c2 0 3.5 -0.7 4.5 -2c-2 0 -3.5 -0.5 -3.5 -1Z", mode: "stroke" }],
        "xmark.circle": [{ d: circle + " M9 9l6 6 M15 9l-6 6", mode: "stroke" }],
        "key": [{ d: "M5 15a4 4 0 1 0 8 0a4 4 0 1 0 -8 0 M12 12l8 -8 M17 7l2 2", mode: "stroke" }],
        "doc.on.doc": [{ d: "M8 8h11v13H8Z M5 16V3h11", mode: "stroke" }],
        "lock.shield": [{ d: "M12 2.5L20 5.5v6c0 5 -3.5 8.5 -8 10c-4.5 -1.5 -8 -5 -8 -10v-6Z M9.5 11.5h5v4h-5Z M10.5 11.5v-1.5a1.5 1.5 0 0 1 3 0v1.5", mode: "stroke" }],
        "lock.fill": [{ d: "M8 10.5v-3a4 4 0 0 1 8 0v3", mode: "stroke" }, { d: "M5.5 10.5h13v10h-13Z", mode: "fill" }],
        "plus": [{ d: "M12 5v14 M5 12h14", mode: "stroke" }],
        "minus": [{ d: "M5 12h14", mode: "stroke" }],
        "arrow.triangle.2.circlepath": [{ d: "M5 11a7 7 0 0 1 12.2 -4.2 M19 13a7 7 0 0 1 -12.2 4.2 M17.5 3.5v3.6h-3.6 M6.5 20.5v-3.6h3.6", mode: "stroke" }],
        "doc.on.clipboard.fill": [{ d: "M6 4.5h12v16.5H6Z", mode: "fill" },
                                  { d: "M9.5 3h5v3h-5Z M9 11h6 M9 14.5h6 M9 18h4", mode: "stroke", tone: "bg" }],
        "exclamationmark.circle.fill": [{ d: circle, mode: "fill" }, { d: "M12 7v6 M12 16.5v0.5", mode: "stroke", tone: "bg", width: 2.2 }],
        "info.circle.fill": [{ d: circle, mode: "fill" }, { d: "M12 11v6 M12 7.5v0.5", mode: "stroke", tone: "bg", width: 2.2 }],
        "mic.circle.fill": [{ d: circle, mode: "fill" },
                            { d: "M10.3 7.5h3.4v5.2a1.7 1.7 0 0 1 -3.4 0Z M8.5 12a3.5 3.5 0 0 0 7 0 M12 15.5v1.8", mode: "stroke", tone: "bg", width: 1.5 }],
        "stop.circle.fill": [{ d: circle, mode: "fill" }, { d: "M9 9h6v6h-6Z", mode: "fill", tone: "bg" }],
        "xmark.circle.fill": [{ d: circle, mode: "fill" }, { d: "M9 9l6 6 M15 9l-6 6", mode: "stroke", tone: "bg" }]
    })

    function colorText(c) {
        const hex = (v) => ("0" + Math.round(v * 255).toString(16)).slice(-2);
        return "#" + hex(c.r) + hex(c.g) + hex(c.b);
    }

    readonly property string svg: {
        const entry = layers[name];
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
