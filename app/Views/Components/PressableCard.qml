import QtQuick
import QtQuick.Templates as T

// A button whose label is a card: drawn unchanged, shrinking slightly and
// dimming while pressed. It adds no background of its own.
T.AbstractButton {
    id: root
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 0
    scale: pressed ? 0.965 : 1.0
    opacity: pressed ? 0.9 : 1.0
    transformOrigin: Item.Center

    Behavior on scale {
        SpringAnimation { spring: 6; damping: 0.45; epsilon: 0.001 }
    }
    Behavior on opacity {
        NumberAnimation { duration: 120 }
    }
}
