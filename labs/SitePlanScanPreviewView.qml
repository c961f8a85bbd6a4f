pragma ComponentBehavior: Bound

import QtQuick
import Tilmora
import TilmoraLabs

// The drawn scan lab: the scan animation looping over a painted mock aerial
// site, with a label chip over each structure the sweep finds and a status
// block that narrates, counts and fills. With reduced motion it shows the
// finished frame, still. A design preview: it reads and writes nothing.
Rectangle {
    id: root
    color: "black"

    SitePlanScanPreviewViewModel {
        id: vm
        reduceMotion: Appearance.reduceMotion
        stageWidth: root.width
        stageHeight: root.height
    }

    ScanPreviewCanvas {
        objectName: "scanLabGround"
        anchors.fill: parent
        kind: "ground"
    }
    ScanPreviewCanvas {
        objectName: "scanLabOverlay"
        anchors.fill: parent
        kind: "drawn"
        time: vm.loopTime
        still: vm.reduceMotion
    }
    Repeater {
        model: vm.total
        delegate: ScanChip {
            required property int index
            readonly property var chip: vm.chips[index]
            visible: chip.shown
            // A structure's label as it stands, never translated.
            text: chip.text
            dot: chip.dot
            x: chip.x - width / 2
            y: chip.y - height / 2
            opacity: chip.opacity
        }
    }

    // Top bar.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: topBar.implicitHeight + 58 + 28
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.06, 0.09, 0.06, 0.6) }
            GradientStop { position: 1; color: "transparent" }
        }
        Row {
            id: topBar
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 20; rightMargin: 20; topMargin: 58 }
            spacing: 10
            ScanBrandMarkItem {
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                slate: Qt.rgba(38 / 255, 51 / 255, 46 / 255, 1)
            }
            ScanPreviewWordmark {
                id: wordmark
                anchors.verticalCenter: parent.verticalCenter
                nameSize: Theme.headline + 2
                caption: Tr.t("SITE PLAN SCAN")
            }
            Item {
                width: Math.max(0, topBar.width - 30 - wordmark.width - badge.width - 3 * topBar.spacing)
                height: 1
            }
            ScanPreviewPill {
                id: badge
                anchors.verticalCenter: parent.verticalCenter
                text: Tr.t("LAB PREVIEW")
            }
        }
    }

    // Status block.
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: status.implicitHeight + 48 + 44
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0.06, 0.09, 0.06, 0.72) }
        }
        Column {
            id: status
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 20; rightMargin: 20; bottomMargin: 44 }
            spacing: 6
            Text {
                objectName: "scanLabStatus"
                width: parent.width
                // The narration as written: a design preview's own words.
                text: vm.status
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.title2 + 1
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                objectName: "scanLabCount"
                width: parent.width
                text: vm.found < vm.total ? Tr.format("{0} of {1} structures located", [vm.found, vm.total])
                                          : Tr.format("{0} structures mapped", vm.total)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                color: Qt.rgba(1, 1, 1, 0.65)
            }
            Item {
                width: parent.width
                height: 3 + 8
                Rectangle {
                    y: 8
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.14)
                }
                Rectangle {
                    objectName: "scanLabProgress"
                    y: 8
                    width: vm.total > 0 ? parent.width * vm.found / vm.total : 0
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(0.49, 0.73, 0.63, 0.9)
                    Behavior on width {
                        enabled: !vm.reduceMotion
                        NumberAnimation { duration: 700; easing.type: Easing.OutCubic }
                    }
                }
            }
        }
    }
}
