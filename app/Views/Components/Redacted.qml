import QtQuick
import Tilmora

// The loading placeholder of one text: a rounded bar in the shape of the
// item it sits in. While `active` the item hides its own content (a text
// sets its colour to "transparent"), so no value shows before it is read.
Rectangle {
    property bool active: false

    visible: active
    anchors.fill: parent
    radius: Math.min(height / 2, 6)
    color: Theme.faded(Theme.secondaryText, 0.22)
}
