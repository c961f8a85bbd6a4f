pragma Singleton
import QtQuick
import Tilmora

// The palette: brand and status colours, each with a light and a dark value
// chosen by the appearance setting. Text sizes for the named text styles.
QtObject {
    readonly property bool dark: Appearance.dark

    function rgb(r: int, g: int, b: int): color {
        return Qt.rgba(r / 255, g / 255, b / 255, 1)
    }

    readonly property color mora: dark ? rgb(79, 158, 119) : rgb(31, 92, 67)
    readonly property color moraDark: dark ? rgb(168, 213, 188) : rgb(23, 68, 47)
    readonly property color moraLight: dark ? rgb(30, 59, 44) : rgb(214, 234, 224)
    readonly property color canvas: dark ? rgb(19, 22, 20) : rgb(247, 245, 240)
    readonly property color card: dark ? rgb(29, 33, 30) : rgb(255, 255, 255)
    readonly property color slate: dark ? rgb(231, 236, 232) : rgb(38, 51, 46)
    readonly property color warmNeutral: dark ? rgb(58, 64, 60) : rgb(217, 212, 199)
    readonly property color amber: dark ? rgb(230, 177, 85) : rgb(224, 166, 61)
    readonly property color red: dark ? rgb(224, 106, 85) : rgb(179, 64, 46)
    readonly property color water: dark ? rgb(107, 163, 208) : rgb(46, 111, 163)
    readonly property color moraHero: rgb(23, 68, 47)

    // A colour at an opacity, for the "slate at 55 %" style of the designs.
    function faded(c: color, opacity: real): color {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }

    // A palette colour by name ("mora", "amber", ...), as the C++ tables give them.
    function named(name: string): color {
        switch (name) {
        case "amber": return amber
        case "red": return red
        case "water": return water
        case "slate": return slate
        case "moraDark": return moraDark
        case "moraLight": return moraLight
        default: return mora
        }
    }

    function locationTint(type: string): color {
        return named(Format.locationTint(type))
    }

    // Named text styles, in pixels.
    readonly property int largeTitle: 28
    readonly property int title: 24
    readonly property int title2: 20
    readonly property int title3: 18
    readonly property int headline: 15
    readonly property int body: 14
    readonly property int callout: 14
    readonly property int subheadline: 13
    readonly property int footnote: 12
    readonly property int caption: 11
    readonly property int caption2: 10

    readonly property int radius: 12
}
