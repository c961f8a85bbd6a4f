import QtQuick
import QtQuick.Layouts
import Tilmora

// The launch cover: the brand mark builds itself, the name rises in, then
// the cover fades away. `settled` asks the owner to draw the content beneath
// (it may come twice); `finished` says the cover can be removed. A click
// skips ahead. A screen reader passes over it: it says nothing the window's
// title does not.
Item {
    id: root
    Accessible.ignored: true
    signal settled
    signal finished

    readonly property bool reduceMotion: Appearance.reduceMotion
    property bool dismissed: false
    property real startedAt: Date.now()
    // Seconds since the splash appeared; the final picture with reduced motion.
    property real elapsed: reduceMotion ? Infinity : 0
    // The picture no longer changes to the eye: a dropped frame now shows nothing.
    readonly property bool still: BrandMark.splashStill(elapsed)

    function finish(fast: bool) {
        if (dismissed)
            return
        dismissed = true
        fade.duration = fast ? 250 : 450
        fade.start()
        closing.interval = fade.duration + 50
        closing.start()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.centerIn: parent
        spacing: 22
        scale: BrandMark.splashScale(root.elapsed)
        BrandMarkItem {
            Layout.preferredWidth: 132
            Layout.preferredHeight: 132
            Layout.alignment: Qt.AlignHCenter
            splash: true
            time: root.elapsed
            mora: Theme.mora
            moraLight: Theme.moraLight
            slate: Theme.slate
            canvas: Theme.canvas
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Tilmora"
            textFormat: Text.PlainText
            Accessible.ignored: true
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
            font.letterSpacing: 0.3
            color: Theme.slate
            opacity: BrandMark.wordmarkOpacity(root.elapsed)
            transform: Translate { y: BrandMark.wordmarkOffset(root.elapsed) }
        }
    }
    FrameAnimation {
        running: !root.dismissed && !root.reduceMotion
        onTriggered: root.elapsed = (Date.now() - root.startedAt) / 1000
    }
    Timer {
        id: settle
        interval: root.reduceMotion ? 500 : 1950
        running: true
        onTriggered: {
            if (root.dismissed)
                return
            root.settled()
            rest.start()
        }
    }
    Timer {
        id: rest
        interval: root.reduceMotion ? 200 : 300
        onTriggered: root.finish(root.reduceMotion)
    }
    ParallelAnimation {
        id: fade
        property int duration: 450
        NumberAnimation { target: root; property: "opacity"; to: 0; duration: fade.duration; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "scale"; to: 1.035; duration: fade.duration; easing.type: Easing.InOutQuad }
    }
    Timer {
        id: closing
        onTriggered: root.finished()
    }
    MouseArea {
        anchors.fill: parent
        enabled: !root.dismissed
        onClicked: {
            root.settled()
            root.finish(true)
        }
    }
}
