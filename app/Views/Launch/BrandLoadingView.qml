import QtQuick
import Tilmora

// The animated brand mark as a loading state: filling its space on the
// canvas colour ("fullScreen"), or just the mark with a small margin
// ("compact"). All indicators share one clock, so they move in step.
Item {
    id: root
    property string variant: "fullScreen"
    property real markSize: 92
    readonly property bool reduceMotion: Appearance.reduceMotion

    implicitWidth: markSize + 12
    implicitHeight: markSize + 12
    Accessible.role: Accessible.Animation
    Accessible.name: Tr.t("Loading")

    Rectangle {
        anchors.fill: parent
        visible: root.variant === "fullScreen"
        color: Theme.canvas
    }
    BrandMarkItem {
        id: mark
        anchors.centerIn: parent
        width: root.markSize
        height: root.markSize
        reduceMotion: root.reduceMotion
        mora: Theme.mora
        moraLight: Theme.moraLight
        slate: Theme.slate
        canvas: Theme.canvas
        time: Date.now() / 1000
        opacity: 1
    }
    FrameAnimation {
        running: root.visible && !root.reduceMotion
        onTriggered: mark.time = Date.now() / 1000
    }
    Timer {
        interval: 83
        repeat: true
        running: root.visible && root.reduceMotion
        onTriggered: mark.time = Date.now() / 1000
    }
}
