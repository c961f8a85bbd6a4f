import QtQuick
import Tilmora

// A harvest's newest photo as a small square; the warm fill shows while it
// loads and when it cannot be downloaded.
Rectangle {
    id: root
    property url source
    implicitWidth: 44
    implicitHeight: 44
    radius: 10
    color: Theme.faded(Theme.warmNeutral, 0.5)
    clip: true

    Image {
        anchors.fill: parent
        anchors.margins: 1
        source: root.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize.width: 88
        sourceSize.height: 88
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.secondaryText
    }
}
