import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The full-window editor of one area's outline over the plan image. Drag inside the
// outline to move it, a corner to reshape it, the knob (or a two-finger twist) to turn
// it; the panel steps the sides and the heading. Every change goes back to the
// presenter at once through `areasEdited`.
Cover {
    id: root
    property var areas: []
    property string areaKey
    property url imageUrl
    property real geoFeetWidth: 0
    property real geoFeetHeight: 0
    signal areasEdited(var areas)
    signal removeConfirmed
    // "Done" was chosen (before the editor closes): a presenter that keeps its
    // own copy of the areas writes them back here.
    signal done

    background: Rectangle { color: "black" }
    onOpened: { hint.opacity = 1; hintTimer.restart(); editor.zoom = 1 }

    SitePlanAreaGeometryEditorModel {
        id: editor
        areas: root.areas
        areaKey: root.areaKey
        geoFeetWidth: root.geoFeetWidth
        geoFeetHeight: root.geoFeetHeight
        canvasWidth: canvas.width
        canvasHeight: canvas.height
        onAreasEdited: (list) => root.areasEdited(list)
        onGestureStarted: hint.opacity = 0
    }

    Item {
        id: viewport
        anchors.fill: parent
        readonly property real aspect: image.status === Image.Ready && image.implicitHeight > 0
                                       ? image.implicitWidth / image.implicitHeight : 4 / 3
        readonly property real fitted: Math.min(height * aspect, width)
        property real pinch: 1
        readonly property real zoom: Math.min(6, Math.max(1, editor.zoom * pinch))

        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: Math.max(width, canvas.width)
            contentHeight: Math.max(height, canvas.height)
            interactive: viewport.zoom > 1 && !editor.editing
            clip: true

            Item {
                id: canvas
                width: viewport.fitted * viewport.zoom
                height: width / viewport.aspect
                x: (flick.contentWidth - width) / 2
                y: (flick.contentHeight - height) / 2

                Rectangle { anchors.fill: parent; color: Qt.rgba(0.15, 0.15, 0.15, 1); visible: image.status !== Image.Ready }
                Image {
                    id: image
                    anchors.fill: parent
                    source: root.imageUrl
                    fillMode: Image.Stretch
                    asynchronous: true
                    cache: false
                }
                Canvas {
                    id: drawing
                    anchors.fill: parent
                    renderStrategy: Canvas.Immediate
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        const outlines = editor.outlines
                        for (let i = 0; i < outlines.length; ++i) {
                            const o = outlines[i]
                            ctx.beginPath()
                            ctx.moveTo(o.points[0].x, o.points[0].y)
                            for (let j = 1; j < o.points.length; ++j)
                                ctx.lineTo(o.points[j].x, o.points[j].y)
                            ctx.closePath()
                            ctx.fillStyle = Theme.faded(Theme.tints[o.tint] || Theme.mora, o.edited ? 0.5 : 0.18)
                            ctx.fill()
                            ctx.strokeStyle = Qt.rgba(1, 1, 1, o.edited ? 1 : 0.35)
                            ctx.lineWidth = o.edited ? 3 : 1
                            ctx.stroke()
                        }
                        if (editor.hasArea) {
                            ctx.setLineDash([4, 3])
                            ctx.beginPath()
                            ctx.moveTo(editor.centroid.x, editor.centroid.y)
                            ctx.lineTo(editor.knob.x, editor.knob.y)
                            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.85)
                            ctx.lineWidth = 2
                            ctx.stroke()
                            ctx.setLineDash([])
                        }
                    }
                    Connections {
                        target: editor
                        function onAreasChanged() { drawing.requestPaint() }
                    }
                }
                Repeater {
                    model: editor.corners
                    delegate: Rectangle {
                        required property var modelData
                        width: 22
                        height: 22
                        radius: 11
                        x: modelData.x - 11
                        y: modelData.y - 11
                        color: "white"
                        border.color: Theme.mora
                        border.width: 2.5
                    }
                }
                Rectangle {
                    visible: editor.hasArea
                    width: 32
                    height: 32
                    radius: 16
                    x: editor.knob.x - 16
                    y: editor.knob.y - 16
                    color: Theme.mora
                    Icon { anchors.centerIn: parent; symbol: "arrow.clockwise"; color: "white"; size: 16 }
                }
                // Takes touches only on the outline, its corners and the knob; elsewhere the view pans.
                MouseArea {
                    id: touch
                    anchors.fill: parent
                    visible: editor.hasArea
                    containmentMask: editor
                    property point start
                    preventStealing: true
                    onPressed: (mouse) => {
                        start = Qt.point(mouse.x, mouse.y)
                        mouse.accepted = editor.beginDrag(start)
                    }
                    onPositionChanged: (mouse) => editor.dragTo(start, Qt.point(mouse.x, mouse.y))
                    onReleased: editor.endDrag()
                    onCanceled: editor.endDrag()
                }
            }
        }
        PinchHandler {
            target: null
            onActiveChanged: {
                if (!active) {
                    editor.endTwist()
                    editor.zoom = editor.zoom * viewport.pinch
                    viewport.pinch = 1
                }
            }
            onRotationChanged: if (active) editor.twist(rotation)
            onScaleChanged: if (active) viewport.pinch = scale
        }
    }

    Rectangle {
        id: hint
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: hintRow.implicitWidth + 24
        height: hintRow.implicitHeight + 14
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.4)
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }
        Row {
            id: hintRow
            anchors.centerIn: parent
            spacing: 6
            Icon { symbol: "hand.draw"; color: "white"; size: 14 }
            Text {
                text: Tr.t("Drag to move · pins to resize · knob to rotate")
                font.pixelSize: Theme.caption
                color: Qt.rgba(1, 1, 1, 0.9)
            }
        }
        Timer {
            id: hintTimer
            interval: 4000
            onTriggered: hint.opacity = 0
        }
    }

    // Zoom steps of one between 1 and 6.
    Rectangle {
        id: zoomCluster
        objectName: "geometryZoomCluster"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: zoomRow.implicitWidth + 8
        height: zoomRow.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(0.2, 0.2, 0.2, 0.85)
        Row {
            id: zoomRow
            anchors.centerIn: parent
            AppToolButton {
                symbol: "minus.magnifyingglass"
                toolTip: Tr.t("Zoom out")
                iconColor: "white"
                enabled: editor.zoom > 1
                onClicked: editor.zoomOut()
            }
            AppToolButton {
                symbol: "plus.magnifyingglass"
                toolTip: Tr.t("Zoom in")
                iconColor: "white"
                enabled: editor.zoom < 6
                onClicked: editor.zoomIn()
            }
        }
    }

    Rectangle {
        objectName: "geometryToolPanel"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        // Sized to its content, but clear of the zoom buttons: a long area name elides.
        width: Math.max(Math.min(280, parent.width - 32),
                        Math.min(parent.width - 32 - zoomCluster.width - 12, Math.max(280, panel.implicitWidth + 28)))
        height: panel.implicitHeight + 22
        radius: 20
        color: Qt.rgba(0.12, 0.12, 0.12, 0.9)
        border.color: Qt.rgba(1, 1, 1, 0.12)

        ColumnLayout {
            id: panel
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 11
            anchors.bottomMargin: 11
            spacing: 9

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    text: editor.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: "white"
                    elide: Text.ElideRight
                }
                AppToolButton {
                    symbol: "trash"
                    toolTip: Tr.t("Remove area")
                    iconColor: Theme.red
                    enabled: editor.hasArea
                    onClicked: removeConfirm.open()
                }
                AppButton {
                    text: Tr.t("Done")
                    role: "default"
                    onClicked: {
                        root.done()
                        root.close()
                    }
                }
            }
            // One row whatever the values read: the panel grows with them instead of wrapping.
            RowLayout {
                objectName: "geometrySteppers"
                spacing: 8
                GeometryChip {
                    label: "L"
                    value: editor.lengthText
                    decreaseTip: "Shorter"
                    increaseTip: "Longer"
                    onDecrease: editor.resizeBy(-0.5, 0)
                    onIncrease: editor.resizeBy(0.5, 0)
                }
                GeometryChip {
                    label: "W"
                    value: editor.widthText
                    decreaseTip: "Narrower"
                    increaseTip: "Wider"
                    onDecrease: editor.resizeBy(0, -0.5)
                    onIncrease: editor.resizeBy(0, 0.5)
                }
                GeometryChip {
                    value: editor.orientationLabel
                    decreaseSymbol: "rotate.left"
                    increaseSymbol: "rotate.right"
                    decreaseTip: "Rotate left 5 degrees"
                    increaseTip: "Rotate right 5 degrees"
                    onDecrease: editor.rotateBy(-5)
                    onIncrease: editor.rotateBy(5)
                }
            }
        }
    }

    ConfirmDialog {
        id: removeConfirm
        title: "Remove this area from the draft?"
        confirmText: "Remove area"
        destructive: true
        onAccepted: {
            root.removeConfirmed()
            root.close()
        }
    }
}
