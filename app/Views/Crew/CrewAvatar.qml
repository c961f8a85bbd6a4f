import QtQuick
import Tilmora

// An operator's picture in a circle with a fine ring; the initials bubble
// while it loads, when it fails, and when there is no picture address.
Item {
    id: root
    property real size: 40
    property string initials: ""
    property string pictureUrl: ""
    // The colour around the circle (the card or canvas the avatar sits on).
    property color surface: Theme.card
    implicitWidth: size
    implicitHeight: size

    CrewInitialsBubble {
        anchors.fill: parent
        size: root.size
        initials: root.initials
        visible: picture.status !== Image.Ready
    }
    Image {
        id: picture
        objectName: "operatorPicture"
        anchors.fill: parent
        visible: status === Image.Ready
        source: root.pictureUrl
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        RoundedCorners {
            anchors.fill: parent
            radius: root.size / 2
            color: root.surface
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.faded(Theme.warmNeutral, 0.5)
        }
    }
}
