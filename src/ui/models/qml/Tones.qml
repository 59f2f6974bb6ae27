import QtQuick
import Velka.Components

// The named tones the presenters use, in the theme's light or dark variant.
QtObject {
    function color(name) {
        switch (name) {
        case "green": return Theme.green;
        case "orange": return Theme.orange;
        case "purple": return Theme.purple;
        case "blue": return Theme.blue;
        case "gray": return Theme.gray;
        case "red": return Theme.red;
        case "yellow": return Theme.dark ? "#ffd60a" : "#a05a00";
        case "cyan": return Theme.dark ? "#64d2ff" : "#0071a4";
        case "pink": return Theme.dark ? "#ff6482" : "#d30f45";
        case "mint": return Theme.dark ? "#66d4cf" : "#0c817b";
        case "secondary": return Theme.secondaryText;
        default: return Theme.accent;
        }
    }
}
