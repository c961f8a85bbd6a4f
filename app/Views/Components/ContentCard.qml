import QtQuick
import QtQuick.Layouts
import Tilmora

// The card look of the diagnosis and help screens: 16 px inside on every side,
// the card colour, corners of 16 and a thin warm outline drawn over the content.
Item {
    id: root
    default property alias content: inner.data
    property real spacing: 10
    implicitWidth: inner.implicitWidth + 32
    implicitHeight: inner.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.card
    }
    ColumnLayout {
        id: inner
        x: 16
        y: 16
        width: root.width - 32
        spacing: root.spacing
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Theme.faded(Theme.warmNeutral, 0.6)
    }
}
