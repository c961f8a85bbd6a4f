pragma Singleton
import QtQuick

// The board's colours and type scale: the five brand colours the widgets
// name, the secondary text and fills, and the point sizes of each family.
QtObject {
    readonly property color mora: "#1F5C43"
    readonly property color amber: "#E0A63D"
    readonly property color red: "#B3402E"
    readonly property color slate: "#26332E"
    readonly property color water: "#2E6FA3"
    readonly property color primaryText: "#1B2420"
    readonly property color secondaryText: "#6B7570"
    readonly property color widgetBackground: "#EEF0EE"
    readonly property color quaternaryFill: "#DDE1DE"
    readonly property color boardBackground: "#C9D1CC"

    readonly property int caption2: 11
    readonly property int caption: 12
    readonly property int footnote: 13
    readonly property int subheadline: 15
    readonly property int headline: 17
    readonly property int title3: 20
    readonly property int title2: 22
    readonly property int title: 28
    readonly property int padding: 16

    function color(name, opacity) {
        const base = name === "mora" ? mora : name === "amber" ? amber : name === "red" ? red
                   : name === "water" ? water : slate
        return Qt.rgba(base.r, base.g, base.b, opacity === undefined ? 1 : opacity)
    }
    function widgetWidth(family) {
        return family === "small" ? 170 : family === "extraLarge" ? 780 : 364
    }
    function widgetHeight(family) {
        return family === "small" || family === "medium" ? 170 : 382
    }
}
