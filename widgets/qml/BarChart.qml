import QtQuick

// Bars from zero on one shared scale, oldest first; optionally the last one
// highlighted, a dashed average rule with its label (along the top of the rule,
// clear of the bars), and value marks on the trailing edge with grid lines.
Item {
    id: root
    property var values: []
    property var chartScale: ({ top: 1, ticks: [] })
    property color barColor: WidgetTheme.mora
    property bool highlightLast: false
    property real radius: 2
    property bool showAxis: false
    property real average: NaN
    property string averageLabel
    readonly property real scaleTop: chartScale && chartScale.top > 0 ? chartScale.top : 1
    readonly property real axisWidth: showAxis ? 34 : 0
    // The rule's height in the plot and the bars' places across it.
    readonly property real ruleY: isNaN(average) ? 0 : plot.height - plot.height * average / scaleTop
    readonly property real barSpacing: Math.max(2, plot.width / Math.max(1, values.length) * 0.25)
    readonly property real barWidth: (plot.width - barSpacing * Math.max(0, values.length - 1)) / Math.max(1, values.length)
    // Where the average's label starts along the top of its rule: the leading-most
    // place where no bar reaches up into it, so it never sits over a bar. It may run
    // on into the value marks' column where no mark is beside it; -1 when every place
    // is taken (it then starts at the leading end on a backing).
    readonly property real averageLabelX: {
        const w = averageText.implicitWidth + 2
        const h = averageText.implicitHeight
        const bottom = ruleY - 1
        const right = plot.width + (showAxis ? axisWidth : 0)
        const candidates = [0]
        for (let i = 0; i < values.length; ++i) {
            const left = i * (barWidth + barSpacing)
            candidates.push(left + barWidth + 1, left + barWidth + barSpacing - w)
        }
        candidates.push(plot.width - w)
        candidates.sort((a, b) => a - b)
        for (const x of candidates) {
            if (x < 0 || x + w > right)
                continue
            let free = true
            for (let i = 0; i < values.length && free; ++i) {
                const left = i * (barWidth + barSpacing)
                const top = plot.height - plot.height * Math.max(0, values[i]) / scaleTop
                if (left < x + w && left + barWidth > x && top < bottom && values[i] > 0)
                    free = false
            }
            // A value mark is about 11 points high, centred on its line.
            if (x + w > plot.width && showAxis && chartScale && chartScale.ticks)
                for (const tick of chartScale.ticks) {
                    const y = plot.height - plot.height * tick.value / scaleTop
                    if (y - 5.5 < bottom && y + 5.5 > bottom - h)
                        free = false
                }
            if (free)
                return x
        }
        return -1
    }

    Item {
        id: plot
        anchors.fill: parent
        anchors.rightMargin: root.axisWidth
        anchors.topMargin: root.averageLabel !== "" ? 14 : 0

        Repeater {
            model: root.showAxis ? root.chartScale.ticks : []
            delegate: Item {
                required property var modelData
                width: plot.width + root.axisWidth
                y: plot.height - plot.height * modelData.value / root.scaleTop
                Rectangle {
                    width: plot.width
                    height: 1
                    color: WidgetTheme.quaternaryFill
                }
                Text {
                    x: plot.width + 3
                    y: -height / 2
                    text: parent.modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    color: WidgetTheme.secondaryText
                }
            }
        }

        Row {
            id: bars
            anchors.fill: parent
            spacing: root.barSpacing
            Repeater {
                model: root.values
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: root.barWidth
                    height: plot.height
                    Rectangle {
                        objectName: "chartBar"
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: Math.max(0, plot.height * Math.max(0, parent.modelData) / root.scaleTop)
                        radius: Math.min(root.radius, width / 2)
                        opacity: root.highlightLast && parent.index < root.values.length - 1 ? 0.45 : 1
                        gradient: Gradient {
                            GradientStop { position: 0; color: Qt.lighter(root.barColor, 1.25) }
                            GradientStop { position: 1; color: root.barColor }
                        }
                    }
                }
            }
        }

        Item {
            visible: !isNaN(root.average)
            width: plot.width
            y: root.ruleY
            Row {
                spacing: 3
                Repeater {
                    model: Math.max(0, Math.floor(plot.width / 7))
                    delegate: Rectangle {
                        width: 4
                        height: 1
                        color: WidgetTheme.color("slate", 0.6)
                    }
                }
            }
            Rectangle {
                visible: root.averageLabelX < 0
                x: averageText.x - 2
                y: averageText.y
                width: averageText.implicitWidth + 4
                height: averageText.implicitHeight
                radius: 3
                color: WidgetTheme.widgetBackground
                opacity: 0.9
            }
            Text {
                id: averageText
                objectName: "chartAverageLabel"
                x: Math.max(0, root.averageLabelX)
                y: -height - 1
                text: root.averageLabel
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption2
                color: WidgetTheme.secondaryText
            }
        }
    }
}
