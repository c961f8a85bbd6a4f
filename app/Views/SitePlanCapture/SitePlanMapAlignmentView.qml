import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Place on map": the plan's outline stays in a fixed frame while the aerial
// map moves under it (drag to move, the wheel or + and − to zoom, the slider to
// turn). "Use this area" hands the anchor of the ground under the frame to
// `saveRequested`; "Remove satellite ground" asks for the stored one to go.
// The caller stores or removes; this screen only closes afterwards.
Item {
    id: root
    objectName: "mapAlignmentScreen"
    required property string premisesId
    property string farmName
    property string address
    property var areas: []
    property real aspect: 4 / 3
    // The stored anchor, or an empty object.
    property var existing: ({})
    signal saveRequested(var anchor)
    signal removeRequested
    signal closeRequested

    SitePlanMapAlignmentViewModel {
        id: model
        premisesId: root.premisesId
        farmName: root.farmName
        address: root.address
        areas: root.areas
        aspect: root.aspect
        existing: root.existing
        map: map
        onSaved: anchor => {
            root.saveRequested(anchor)
            root.closeRequested()
        }
    }
    Component.onCompleted: model.appear()

    GeoMap {
        id: map
        objectName: "alignmentMap"
        anchors.fill: parent
        tileUrlTemplate: model.imageryUrlTemplate
        backgroundColor: Theme.faded(Theme.warmNeutral, 0.5)
    }

    MapAlignmentFrameGuide {
        objectName: "alignmentFrame"
        anchors.fill: parent
        frame: model.frame
        outlines: model.outlines
        areaColor: Theme.mora
    }

    Rectangle {
        anchors.centerIn: parent
        visible: model.locating
        width: 56
        height: 56
        radius: 12
        color: Theme.faded(Theme.card, 0.85)
        Spinner { anchors.centerIn: parent }
    }

    // Top bar: Cancel, the title and "Use this area".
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
                onClicked: root.closeRequested()
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Place on map")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppButton {
                objectName: "useThisArea"
                role: "flat"
                text: Tr.t("Use this area")
                font.weight: Font.DemiBold
                onClicked: model.save()
            }
        }
    }

    // The instructions, the zoom and turn controls, and the removal.
    Rectangle {
        objectName: "alignmentPanel"
        anchors { right: parent.right; bottom: parent.bottom; margins: 12 }
        width: Math.min(400, parent.width - 24)
        height: panelColumn.implicitHeight + 28
        radius: 20
        color: Theme.card
        border.color: Qt.rgba(1, 1, 1, 0.25)
        border.width: 0.5

        ColumnLayout {
            id: panelColumn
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
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Drag the map, zoom with the wheel or + and −, and turn it with the slider so the outline sits on your farm and matches your plan's direction.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: Theme.faded(Theme.slate, 0.75)
                }
            }
            Text {
                Layout.fillWidth: true
                visible: model.locateFailed
                text: Tr.t("Couldn't locate the farm address automatically — position the map by hand.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: Theme.caption2
                color: Theme.amberText
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                AppToolButton {
                    symbol: "minus.magnifyingglass"
                    toolTip: Tr.t("Zoom out")
                    onClicked: map.zoomBy(-0.5)
                }
                AppToolButton {
                    symbol: "plus.magnifyingglass"
                    toolTip: Tr.t("Zoom in")
                    onClicked: map.zoomBy(0.5)
                }
                Icon {
                    Layout.leftMargin: 6
                    symbol: "arrow.clockwise"
                    color: Theme.secondaryText
                    size: Theme.iconSize
                }
                Slider {
                    objectName: "rotateSlider"
                    Layout.fillWidth: true
                    Accessible.name: Tr.t("Rotate map")
                    ToolTip.text: Tr.t("Rotate map")
                    ToolTip.visible: hovered
                    from: -180
                    to: 180
                    stepSize: 0.5
                    // The map's bearing shown from −180 to 180, so north up sits in the middle.
                    value: map.bearing > 180 ? map.bearing - 360 : map.bearing
                    onMoved: model.rotateTo(value)
                }
                Text {
                    objectName: "bearingLabel"
                    Layout.minimumWidth: 40
                    horizontalAlignment: Text.AlignRight
                    text: model.bearingText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
            }
            AppButton {
                objectName: "removeSatelliteGround"
                Layout.fillWidth: true
                visible: model.hasExisting
                role: "destructiveOutline"
                symbol: "trash"
                text: Tr.t("Remove satellite ground")
                onClicked: {
                    root.removeRequested()
                    root.closeRequested()
                }
            }
        }
    }
}
