import QtQuick
import QtQuick.Layouts
import Tilmora

// A plan in a frame of fixed ratio that zooms, drawn as a sheet of structures
// (`drawing`) or as outlines over its image: the buttons, Ctrl + wheel and a
// pinch share the screen's one zoom (1 to 5); a drag pans while zoomed in. A tap
// reports the key of the area under it ("" outside every area).
Item {
    id: root
    property var areas: []
    property var image
    property bool hasImage: false
    property bool drawing: false
    // Width over height of the plan image (the sheet keeps its proportions).
    property real aspect: 4 / 3
    property var live: ({})
    property string selectedKey
    property real frameRatio: 4 / 3
    property real zoom: 1
    // A tall plan is kept shorter than the page, so its zoom buttons show with its top.
    property real maximumHeight: Infinity
    signal zoomRequested(real zoom)
    signal tapped(string key)

    readonly property real pinchFactor: pinch.active ? pinch.activeScale : 1
    readonly property real effectiveScale: Math.max(1, Math.min(5, root.zoom * root.pinchFactor))
    readonly property alias canvas: canvas

    implicitHeight: Math.min(width / Math.max(0.1, root.frameRatio), root.maximumHeight)
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight

    Rectangle {
        id: frame
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, parent.height * Math.max(0.1, root.frameRatio))
        height: parent.height
        radius: 20
        color: Theme.card
        border.color: Theme.separator
        clip: true

        PlanCanvasItem {
            id: canvas
            objectName: "planCanvas"
            anchors.fill: parent
            anchors.margins: 1
            visible: !root.drawing
            areas: root.areas
            image: root.image
            live: root.live
            selectedKey: root.selectedKey
            scale: root.effectiveScale
            theme: Theme
            plantsWord: Tr.t("plants")
            dryingWord: Tr.t("drying")
        }
        PlanSheetItem {
            id: sheet
            objectName: "planSheet"
            anchors.fill: parent
            anchors.margins: 1
            visible: root.drawing
            areas: root.areas
            live: root.live
            selectedKey: root.selectedKey
            aspect: root.aspect
            scale: root.effectiveScale
            plantsWord: Tr.t("plants")
        }
        Spinner {
            anchors.centerIn: parent
            visible: !root.drawing && !root.hasImage
        }

        TapHandler {
            onTapped: function(point) {
                root.tapped(root.drawing ? sheet.areaKeyAt(point.position.x, point.position.y)
                                         : canvas.areaKeyAt(point.position.x, point.position.y))
            }
        }
        DragHandler {
            target: null
            enabled: root.effectiveScale > 1
            property point last
            onActiveChanged: last = centroid.position
            onCentroidChanged: {
                if (!active)
                    return
                const dx = centroid.position.x - last.x, dy = centroid.position.y - last.y
                if (root.drawing)
                    sheet.panBy(dx, dy)
                else
                    canvas.panBy(dx, dy)
                last = centroid.position
            }
        }
        PinchHandler {
            id: pinch
            target: null
            onActiveChanged: {
                if (!active)
                    root.zoomRequested(Math.max(1, Math.min(5, root.zoom * activeScale)))
            }
        }
        WheelHandler {
            target: null
            acceptedModifiers: Qt.ControlModifier
            onWheel: function(event) {
                const next = Math.max(1, Math.min(5, root.zoom * (event.angleDelta.y > 0 ? 1.25 : 0.8)))
                if (root.drawing)
                    sheet.zoomAround(next, point.position.x, point.position.y)
                else
                    canvas.zoomAround(next, point.position.x, point.position.y)
                root.zoomRequested(next)
            }
        }

        // Zoom buttons over the bottom-trailing corner.
        Rectangle {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            width: zoomRow.implicitWidth
            height: zoomRow.implicitHeight
            radius: 10
            color: Theme.faded(Theme.card, 0.95)
            // A soft shadow a point lower: three widening rims that add up to
            // about 15 % black under the bar and fade out over three points.
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    z: -1
                    anchors.fill: parent
                    anchors.margins: -(index + 1)
                    anchors.topMargin: -index
                    anchors.bottomMargin: -(index + 2)
                    radius: 10 + index + 1
                    color: Qt.rgba(0, 0, 0, 0.053)
                }
            }
            // The bar is not the plan: a click on it, also on a button that is off at
            // the end of the zoom range, never picks or clears an area underneath.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }
            RowLayout {
                id: zoomRow
                spacing: 0
                AppToolButton {
                    objectName: "zoomOutButton"
                    implicitWidth: 40
                    implicitHeight: 34
                    iconSize: Theme.subheadline + 4
                    symbol: "minus.magnifyingglass"
                    toolTip: Tr.t("Zoom out")
                    enabled: root.zoom > 1
                    onClicked: root.zoomRequested(Math.max(1, root.zoom - 1))
                }
                Rectangle {
                    implicitWidth: 1
                    implicitHeight: 18
                    color: Theme.separator
                }
                AppToolButton {
                    implicitWidth: 40
                    implicitHeight: 34
                    iconSize: Theme.subheadline + 4
                    symbol: "plus.magnifyingglass"
                    toolTip: Tr.t("Zoom in")
                    enabled: root.zoom < 5
                    onClicked: root.zoomRequested(Math.min(5, root.zoom + 1))
                }
            }
        }
    }
}
