pragma Singleton
import QtQuick

// The board's colours and type scale: the five brand colours the widgets
// name, the secondary text and fills, light or dark as the app is, and the
// point sizes of each family.
QtObject {
    // The app's appearance: dark when the app draws dark (the board's window binds it).
    property bool dark: false
    readonly property color mora: dark ? "#5DB48A" : "#1F5C43"
    readonly property color amber: "#E0A63D"
    readonly property color red: dark ? "#E2735F" : "#B3402E"
    readonly property color slate: dark ? "#D3DCD7" : "#26332E"
    readonly property color water: dark ? "#62A3D8" : "#2E6FA3"
    readonly property color primaryText: dark ? "#EEF2EF" : "#1B2420"
    readonly property color secondaryText: dark ? "#A2ACA7" : "#6B7570"
    readonly property color widgetBackground: dark ? "#202623" : "#EEF0EE"
    readonly property color quaternaryFill: dark ? "#38403C" : "#DDE1DE"
    readonly property color boardBackground: dark ? "#121614" : "#C9D1CC"
    // The soft disc behind a circular glanceable widget, and the track of its gauges.
    readonly property color accessoryBackground: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.10)
    readonly property color accessoryTrack: dark ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0, 0, 0, 0.18)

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
    function isAccessory(family) {
        return family === "accessoryCircular" || family === "accessoryRectangular" || family === "accessoryInline"
    }
    function widgetWidth(family) {
        return family === "small" ? 170 : family === "extraLarge" ? 780 : family === "accessoryCircular" ? 76
             : family === "accessoryRectangular" ? 172 : family === "accessoryInline" ? 260 : 364
    }
    function widgetHeight(family) {
        return family === "small" || family === "medium" ? 170 : family === "accessoryCircular"
             || family === "accessoryRectangular" ? 76 : family === "accessoryInline" ? 26 : 382
    }
}
