import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Plan from map": the person outlines the whole property on aerial imagery
// (a click drops the next corner, a corner drags, undo and clear) and has the
// outlined capture read into a draft at once. The reading is image analysis
// on the backend machine (closed outlines and colours), not AI, and the screen
// says so. `draftReady` hands the draft on; `closeRequested` asks to close.
Item {
    id: root
    objectName: "satelliteAuthoringScreen"
    required property string premisesId
    required property string orgId
    property string farmName
    property string address
    signal draftReady(string draftId, int areaCount)
    signal closeRequested

    readonly property bool drawing: model.phase === "drawing"

    SitePlanSatelliteAuthoringModel {
        id: model
        premisesId: root.premisesId
        orgId: root.orgId
        onDraftReady: (draftId, areaCount) => {
            root.draftReady(draftId, areaCount)
            root.closeRequested()
        }
    }

    FarmLocator {
        id: locator
        map: map
        farmName: root.farmName
        address: root.address
        metres: 400
        onLocated: (found) => model.located(found)
    }

    GeoMap {
        id: map
        objectName: "boundaryMap"
        anchors.fill: parent
        tileUrlTemplate: model.imageryUrlTemplate
        interactive: root.drawing
        backgroundColor: Theme.faded(Theme.warmNeutral, 0.5)
        maskColor: Qt.rgba(0, 0, 0, 0.32)
        maskHole: model.cornerCount >= 3 ? model.corners : []
        polygons: {
            if (model.cornerCount === 2)
                return [{ points: model.corners, strokeColor: "#00FFFF", strokeWidth: 3, dashed: true, closed: false }]
            if (model.cornerCount >= 3)
                return [{ points: model.corners, fillColor: Qt.rgba(0, 1, 1, 0.06), strokeColor: "#00FFFF", strokeWidth: 3 }]
            return []
        }
        markers: model.corners.map(c => ({ latitude: c[0], longitude: c[1], color: "#00FFFF", radius: 12, centerRadius: 7, draggable: root.drawing }))
        onClicked: (latitude, longitude) => {
            if (!root.drawing)
                return
            model.tapAt(latitude, longitude, map.toScreen(latitude, longitude),
                        model.corners.map(c => map.toScreen(c[0], c[1])))
        }
        onMarkerDragged: (index, latitude, longitude) => model.moveCorner(index, latitude, longitude)
    }

    // Top bar: Cancel and the title.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: topRow.implicitHeight + 16
        color: Theme.faded(Theme.canvas, 0.92)
        RowLayout {
            id: topRow
            anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
            AppButton {
                role: "flat"
                text: Tr.t("Cancel")
                onClicked: {
                    model.cancel()
                    root.closeRequested()
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.rightMargin: 80
                text: Tr.t("Plan from map")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
    }

    // Finding the farm.
    CaptureChrome {
        visible: locator.locating && root.drawing
        text: Tr.t("Finding your farm…")
    }

    // Capturing and reading.
    CaptureChrome {
        objectName: "satelliteScanningCard"
        visible: !root.drawing
        text: model.phase === "capturing" ? Tr.t("Capturing satellite imagery…")
                                          : Tr.t("Finding buildings and growing areas in the image")
        detail: model.phase === "analyzing" ? Tr.t("Greenhouses, hoop houses, fields, sheds — usually 20–60 seconds.") : ""
    }

    // The floating card: what to do next, the outline's size, and the scan.
    Rectangle {
        objectName: "satelliteCard"
        anchors { right: parent.right; bottom: parent.bottom; margins: 12 }
        width: Math.min(400, parent.width - 24)
        height: cardColumn.implicitHeight + 28
        radius: 20
        color: Theme.card
        border.color: Theme.separator

        ColumnLayout {
            id: cardColumn
            anchors { fill: parent; margins: 14 }
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    symbol: "hand.draw"
                    color: Theme.moraText
                    size: Theme.iconSize
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: Tr.t(model.instruction)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: model.acresText !== ""
                        text: model.acresText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        font.weight: Font.Bold
                        color: Theme.moraText
                    }
                }
                AppToolButton {
                    Layout.alignment: Qt.AlignTop
                    visible: model.cornerCount > 0 && root.drawing
                    symbol: "arrow.uturn.backward"
                    toolTip: Tr.t("Undo last corner")
                    onClicked: model.undo()
                }
                AppToolButton {
                    Layout.alignment: Qt.AlignTop
                    visible: model.cornerCount > 0 && root.drawing
                    symbol: "trash"
                    toolTip: Tr.t("Clear outline")
                    onClicked: model.clear()
                }
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Aerial imagery painted by this app's own map service; areas are found by image analysis (closed outlines and colours inside the line), not by AI.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                visible: model.locateFailed
                text: Tr.t("Couldn't locate the farm address automatically — find it by hand.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.amberText
            }
            ErrorLine {
                Layout.fillWidth: true
                visible: text !== ""
                text: model.errorText
            }
            AppButton {
                Layout.fillWidth: true
                role: "default"
                symbol: "sparkles"
                text: root.drawing ? Tr.t("Scan property") : Tr.t("Scanning…")
                busy: !root.drawing
                enabled: model.canScan
                onClicked: model.scan()
            }
        }
    }
}
