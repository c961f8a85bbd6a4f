import QtQuick
import TilmoraWidgets

// The glanceable sizes, in one ink and no tints of their own: a figure or a
// gauge in a ring over its soft disc, a few short lines, or a single line.
Item {
    id: root
    property var view: ({})
    readonly property string form: view.form ?? ""
    readonly property color ink: WidgetTheme.primaryText

    component Line: Row {
        id: line
        property string symbol
        property string text
        property string style: "caption"
        // The glanceable headline is a size under the card widgets' one: a title
        // like "Needs Attention" fits the narrow block whole.
        readonly property int pixelSize: style === "headline" ? WidgetTheme.subheadline
                                       : style === "inline" ? WidgetTheme.subheadline
                                       : style === "caption2Secondary" ? WidgetTheme.caption2 : WidgetTheme.caption
        readonly property color lineColor: style === "caption2Secondary" ? WidgetTheme.secondaryText : root.ink
        spacing: 4
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: line.symbol !== ""
            symbol: line.symbol
            color: line.lineColor
            size: line.pixelSize - 2
        }
        Text {
            width: Math.min(implicitWidth, line.width - (line.symbol !== "" ? line.pixelSize + line.spacing : 0))
            text: line.text
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: line.pixelSize
            font.weight: line.style === "headline" || line.style === "captionSemibold" ? Font.DemiBold : Font.Normal
            color: line.lineColor
        }
    }

    // Circular: over the disc, a symbol alone, a symbol over a short figure, or a gauge.
    Item {
        anchors.fill: parent
        visible: root.form === "accessoryCircular"
        readonly property bool gauge: root.view.gauge !== undefined
        Rectangle {
            objectName: "accessoryBackground"
            anchors.fill: parent
            radius: width / 2
            color: WidgetTheme.accessoryBackground
        }
        Column {
            anchors.centerIn: parent
            visible: !parent.gauge
            spacing: 1
            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: root.view.symbol ?? ""
                color: root.ink
                size: root.view.symbolStyle === "caption2" ? WidgetTheme.caption2 + 1
                    : root.view.symbolStyle === "title3" ? WidgetTheme.title3 + 4 : WidgetTheme.headline + 5
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: root.view.value ?? ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.pixelSize: WidgetTheme.headline
                font.weight: Font.Bold
                color: root.ink
            }
        }
        // An open ring, its gap at the bottom holding the symbol; the value inside.
        Canvas {
            id: ring
            anchors.fill: parent
            anchors.margins: 6
            visible: parent.gauge
            readonly property real fraction: root.view.gauge ?? 0
            onFractionChanged: requestPaint()
            onVisibleChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = Math.min(width, height) / 2 - 3
                const start = Math.PI * 0.75
                const sweep = Math.PI * 1.5
                ctx.lineWidth = 5
                ctx.lineCap = "round"
                ctx.strokeStyle = WidgetTheme.accessoryTrack
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, start, start + sweep)
                ctx.stroke()
                ctx.strokeStyle = root.ink
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, start, start + sweep * Math.max(0, Math.min(1, fraction)))
                ctx.stroke()
            }
        }
        Text {
            anchors.centerIn: parent
            visible: parent.gauge
            text: root.view.value ?? ""
            textFormat: Text.PlainText
            font.pixelSize: WidgetTheme.footnote
            font.weight: Font.Bold
            color: root.ink
        }
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            visible: parent.gauge
            symbol: root.view.symbol ?? ""
            color: root.ink
            size: WidgetTheme.caption2
        }
    }

    // Rectangular: a few lines from the top, leading, and an optional bar gauge.
    Column {
        anchors.fill: parent
        anchors.topMargin: 2
        visible: root.form === "accessoryRectangular"
        spacing: 2
        Repeater {
            model: root.form === "accessoryRectangular" ? root.view.lines : []
            delegate: Line {
                required property var modelData
                width: parent.width
                symbol: modelData.symbol
                text: modelData.text
                style: modelData.style
            }
        }
        Item {
            visible: (root.view.gauge ?? -1) >= 0
            width: parent.width
            height: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 6
                radius: 3
                color: WidgetTheme.accessoryTrack
            }
            Rectangle {
                objectName: "accessoryBar"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(6, parent.width * Math.max(0, root.view.gauge ?? 0))
                height: 6
                radius: 3
                color: root.ink
            }
        }
    }

    // Inline: one line of a symbol and text, cut at the end when too long.
    Line {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        visible: root.form === "accessoryInline"
        symbol: root.view.symbol ?? ""
        text: root.view.text ?? ""
        style: "inline"
    }
}
