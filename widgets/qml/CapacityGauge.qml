import QtQuick

// A ring filled clockwise to a fraction, with a symbol and the value inside.
Item {
    id: root
    property real fraction: 0
    property color tint: WidgetTheme.water
    property string symbol
    property string label
    implicitWidth: 64
    implicitHeight: 64

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - 4
            ctx.lineWidth = 6
            ctx.lineCap = "round"
            ctx.strokeStyle = WidgetTheme.quaternaryFill
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = root.tint
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * Math.max(0, Math.min(1, root.fraction)))
            ctx.stroke()
        }
    }
    onFractionChanged: ring.requestPaint()
    onTintChanged: ring.requestPaint()

    Column {
        anchors.centerIn: parent
        spacing: 0
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: root.symbol
            color: root.tint
            size: 12
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: WidgetTheme.headline - 2
            font.weight: Font.DemiBold
            color: WidgetTheme.primaryText
        }
    }
}
