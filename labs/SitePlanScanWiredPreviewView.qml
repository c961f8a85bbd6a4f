pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tilmora
import TilmoraLabs

// The wired scan lab: the live map of the app's aerial imagery is captured as
// a square picture, seven demo structures are pinned on it, a tap adds more,
// and the scan animation plays over the picture until every footprint is
// locked. A design preview: its structures are mock data and it stores nothing.
Rectangle {
    id: root
    color: "black"

    SitePlanScanWiredPreviewViewModel {
        id: vm
        reduceMotion: Appearance.reduceMotion
        stageWidth: root.width
        stageHeight: root.height
    }
    Component.onCompleted: vm.appeared()

    readonly property bool onMap: vm.phase === "prepare" || vm.phase === "capturing"
    readonly property bool settled: vm.phase === "done" || (vm.phase === "scanning" && vm.reduceMotion)

    GeoMap {
        id: map
        objectName: "capturePreviewMap"
        anchors.fill: parent
        visible: root.onMap
        interactive: vm.phase === "prepare"
        tileUrlTemplate: vm.imageryUrlTemplate
        Component.onCompleted: vm.attachMap(map)
    }

    // The capturing veil.
    Rectangle {
        anchors.fill: parent
        visible: vm.phase === "capturing"
        color: Qt.rgba(0, 0, 0, 0.35)
        Rectangle {
            anchors.centerIn: parent
            width: veil.implicitWidth + 48
            height: veil.implicitHeight + 48
            radius: 16
            color: Qt.rgba(0.1, 0.12, 0.1, 0.75)
            Column {
                id: veil
                anchors.centerIn: parent
                spacing: 12
                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 32
                    height: 32
                    color: "white"
                }
                Text {
                    text: Tr.t("Capturing the aerial imagery…")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }

    // The captured stage.
    Item {
        id: stage
        objectName: "capturePreviewStage"
        anchors.fill: parent
        visible: !root.onMap
        clip: true

        PictureItem {
            objectName: "capturePreviewPicture"
            anchors.fill: parent
            // A QImage passes between the model and the item as a value; qmllint 6.4 has no QML type for it.
            image: vm.captureImage // qmllint disable type
            crop: true
        }
        ScanPreviewCanvas {
            objectName: "capturePreviewFootprints"
            anchors.fill: parent
            visible: root.settled
            kind: "captured"
            still: true
            structures: vm.structures
        }
        ScanPreviewCanvas {
            objectName: "capturePreviewRipple"
            anchors.fill: parent
            visible: vm.phase === "scanning" && !vm.reduceMotion
            kind: "captured"
            time: vm.scanClock
            structures: vm.structures
        }
        Repeater {
            model: vm.structureCount
            delegate: ScanChip {
                required property int index
                readonly property var chip: vm.chips[index]
                visible: chip !== undefined && chip.shown
                // A structure's label as it stands, never translated.
                text: chip !== undefined ? chip.text : ""
                dot: chip !== undefined ? chip.dot : "white"
                x: chip !== undefined ? chip.x - width / 2 : 0
                y: chip !== undefined ? chip.y - height / 2 : 0
                opacity: chip !== undefined ? chip.opacity : 0
            }
        }
        Repeater {
            model: vm.phase === "ready" ? vm.pinPoints : []
            delegate: CaptureMarkPin {
                required property var modelData
                x: modelData.x - width / 2
                y: modelData.y - height / 2
            }
        }
        MouseArea {
            objectName: "capturePreviewTapLayer"
            anchors.fill: parent
            visible: vm.phase === "ready"
            onClicked: (mouse) => vm.addPin(mouse.x, mouse.y, width, height)
        }
    }

    // Header.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: header.implicitHeight + 54 + 18
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.06, 0.09, 0.06, 0.55) }
            GradientStop { position: 1; color: "transparent" }
        }
        RowLayout {
            id: header
            anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 18; rightMargin: 18; topMargin: 54 }
            spacing: 10
            ScanBrandMarkItem {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                slate: Qt.rgba(38 / 255, 51 / 255, 46 / 255, 1)
            }
            ScanPreviewWordmark {
                nameSize: Theme.headline + 1
                captionSize: Theme.caption2 - 1
                captionSpacing: 1.4
                // The phase's subtitle as written, not translated.
                caption: root.onMap ? "LIVE MAP → CAPTURE" : vm.phase === "ready" ? "MARK & SCAN" : "SITE PLAN SCAN"
            }
            Item { Layout.fillWidth: true }
            ScanPreviewPill {
                text: Tr.t("LIVE MAP WIRED")
                fillOpacity: 0.4
                strokeOpacity: 0.22
                textOpacity: 0.9
                letterSpacing: 1.1
            }
        }
    }

    // The panel at the bottom right.
    Rectangle {
        id: panel
        objectName: "capturePreviewPanel"
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 14; bottomMargin: 28 }
        width: Math.max(0, Math.min(root.width - 28, 420))
        height: content.implicitHeight + 32
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.48)
        border.color: Qt.rgba(1, 1, 1, 0.14)
        border.width: 1

        // The panel is solid to the pointer: a click on it never pins the picture under it.
        MouseArea {
            objectName: "capturePreviewPanelBlocker"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }

        ColumnLayout {
            id: content
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 10

            Text {
                Layout.fillWidth: true
                // The footnote as written, not translated.
                objectName: "capturePreviewFootnote"
                text: root.onMap ? "Interactive map of this app's aerial imagery. The capture takes the same snapshot as the site plan capture."
                                 : "Scan overlay on the captured imagery — mock discovery only (nothing is extracted)."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.72)
            }
            RowLayout {
                Layout.fillWidth: true
                visible: vm.captureError !== ""
                spacing: 6
                Icon {
                    symbol: "exclamationmark.triangle"
                    color: Qt.rgba(0.95, 0.55, 0.40, 1)
                    size: 14
                }
                Text {
                    Layout.fillWidth: true
                    text: vm.captureError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.footnote
                    font.weight: Font.DemiBold
                    color: Qt.rgba(0.95, 0.55, 0.40, 1)
                }
            }

            // prepare
            RowLayout {
                Layout.fillWidth: true
                visible: vm.phase === "prepare"
                spacing: 6
                Icon { symbol: "globe.americas"; color: Qt.rgba(1, 1, 1, 0.9); size: 15 }
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Pan & zoom the real map, then capture")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
            AppButton {
                Layout.fillWidth: true
                visible: vm.phase === "prepare"
                role: "default"
                symbol: "camera.viewfinder"
                text: Tr.t("Capture this view")
                onClicked: vm.captureView()
            }

            // capturing
            Text {
                Layout.fillWidth: true
                visible: vm.phase === "capturing"
                text: Tr.t("Fetching imagery tiles…")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headline + 1
                font.weight: Font.DemiBold
                color: "white"
            }

            // ready
            RowLayout {
                Layout.fillWidth: true
                visible: vm.phase === "ready"
                spacing: 6
                Icon { symbol: "mappin.and.ellipse"; color: Qt.rgba(1, 1, 1, 0.9); size: 15 }
                Text {
                    Layout.fillWidth: true
                    text: Tr.format("{0} marked on the captured imagery — Scan all when ready", vm.structureCount)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.9)
                }
            }
            Text {
                Layout.fillWidth: true
                visible: vm.phase === "ready"
                text: Tr.t("Tap the picture to add pins. Seed pins are demos — nothing is extracted.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Qt.rgba(1, 1, 1, 0.55)
            }
            AppButton {
                Layout.fillWidth: true
                visible: vm.phase === "ready"
                enabled: vm.structureCount > 0
                role: "default"
                symbol: "sparkles"
                text: Tr.format("Scan all ({0})", vm.structureCount)
                onClicked: vm.scanAll()
            }
            RowLayout {
                Layout.fillWidth: true
                visible: vm.phase === "ready"
                AppButton {
                    role: "flatOnDark"
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    text: Tr.t("Recapture")
                    onClicked: vm.resetToMap()
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    role: "flatOnDark"
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    enabled: vm.structureCount > 0
                    text: Tr.t("Clear pins")
                    onClicked: vm.clearPins()
                }
            }

            // scanning
            Text {
                objectName: "capturePreviewScanTitle"
                Layout.fillWidth: true
                visible: vm.phase === "scanning"
                text: vm.foundCount < vm.structureCount ? Tr.format("Scanning {0} of {1}…", [vm.foundCount, vm.structureCount])
                                                        : Tr.t("Footprints locked")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                Layout.fillWidth: true
                visible: vm.phase === "scanning"
                text: Tr.t("Cloth ripple over the captured imagery — mock footprints only")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Qt.rgba(1, 1, 1, 0.65)
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 6
                visible: vm.phase === "scanning"
                Rectangle {
                    anchors.fill: parent
                    radius: 3
                    color: Qt.rgba(1, 1, 1, 0.14)
                }
                Rectangle {
                    objectName: "capturePreviewProgress"
                    width: parent.width * Math.min(vm.scanProgress, 1)
                    height: parent.height
                    radius: 3
                    color: Theme.mora
                }
            }

            // done
            Text {
                Layout.fillWidth: true
                visible: vm.phase === "done"
                text: Tr.format("{0} footprints on the captured imagery", vm.structureCount)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.title3
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                Layout.fillWidth: true
                visible: vm.phase === "done"
                text: Tr.t("The picture is the map's captured imagery — not the drawn mock farm.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Qt.rgba(1, 1, 1, 0.65)
            }
            AppButton {
                Layout.fillWidth: true
                visible: vm.phase === "done"
                role: "default"
                symbol: "arrow.clockwise"
                text: Tr.t("Replay scan")
                onClicked: vm.scanAll()
            }
            AppButton {
                visible: vm.phase === "done"
                role: "flatOnDark"
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                text: Tr.t("Back to map")
                onClicked: vm.resetToMap()
            }
        }
    }
}
