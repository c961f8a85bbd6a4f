import QtQuick
import Tilmora

// The draft's image with its areas drawn over it, tinted by type; a click reports the
// smallest area under it, or none.
Item {
    id: root
    property SitePlanDraftReviewModel review
    // Width over height of the image, 4:3 until it is known.
    readonly property real aspect: image.status === Image.Ready && image.implicitHeight > 0
                                   ? image.implicitWidth / image.implicitHeight : 4 / 3


    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Theme.faded(Theme.warmNeutral, 0.4)
    }
    Image {
        id: image
        anchors.fill: parent
        source: root.review ? root.review.imageUrl : ""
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
            if (!root.review)
                return
            const areas = root.review.areas
            for (let i = 0; i < areas.length; ++i) {
                const a = areas[i]
                const pts = a.shape.points
                if (pts.length < 3)
                    continue
                const selected = a.key === root.review.selectedKey
                ctx.beginPath()
                ctx.moveTo(pts[0][0] * width, pts[0][1] * height)
                for (let j = 1; j < pts.length; ++j)
                    ctx.lineTo(pts[j][0] * width, pts[j][1] * height)
                ctx.closePath()
                ctx.fillStyle = Theme.faded(Theme.tints[Format.locationTint(a.location_type)] || Theme.mora,
                                            selected ? 0.55 : 0.32)
                ctx.fill()
                ctx.strokeStyle = Theme.faded(Theme.moraDark, 0.9)
                ctx.lineWidth = selected ? 3 : 1.5
                ctx.stroke()
            }
        }
        Connections {
            target: root.review
            function onAreasChanged() { drawing.requestPaint() }
            function onSelectionChanged() { drawing.requestPaint() }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    TapHandler {
        onTapped: (point) => root.review.toggleSelection(root.review.areaAt(point.position, Qt.size(root.width, root.height)))
    }
}
