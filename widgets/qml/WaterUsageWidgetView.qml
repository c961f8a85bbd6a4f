import QtQuick

// Today's water use against the average of the last seven days.
Item {
    id: root
    property var view: ({})
    readonly property string form: view.form ?? ""

    WidgetEmptyState {
        anchors.fill: parent
        visible: root.form === "empty"
        icon: root.view.icon ?? ""
        tint: WidgetTheme.color(root.view.tint ?? "water")
        message: root.view.message ?? ""
    }

    Item {
        anchors.fill: parent
        visible: root.form === "small"
        Row {
            spacing: 4
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "drop.fill"
                color: WidgetTheme.water
                size: 13
            }
            Text {
                text: root.view.label ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.DemiBold
                color: WidgetTheme.water
            }
        }
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 4
            Text {
                width: parent.width
                text: root.view.today ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.title2
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: WidgetTheme.title2 * 0.7
                maximumLineCount: 1
                color: WidgetTheme.slate
            }
            Row {
                spacing: 3
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: root.view.trendIcon ?? ""
                    color: WidgetTheme.color(root.view.trendTint ?? "amber")
                    size: 11
                }
                Text {
                    text: root.view.trend ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption2
                    color: WidgetTheme.color(root.view.trendTint ?? "amber")
                }
            }
            Text {
                text: root.view.average ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption2
                color: WidgetTheme.secondaryText
            }
        }
        WidgetStaleBadge {
            anchors.right: parent.right
            anchors.top: parent.top
            text: root.view.stale ?? ""
        }
    }

    Column {
        anchors.fill: parent
        visible: root.form === "medium"
        spacing: 6
        Item {
            id: mediumHeader
            width: parent.width
            height: header.implicitHeight
            Text {
                id: header
                text: root.view.header ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.DemiBold
                color: WidgetTheme.secondaryText
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                WidgetStaleBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.view.stale ?? ""
                }
                Text {
                    text: root.view.today ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    font.weight: Font.Medium
                    color: WidgetTheme.water
                }
            }
        }
        BarChart {
            width: parent.width
            height: parent.height - mediumHeader.height - parent.spacing
            values: root.form === "medium" ? root.view.bars : []
            chartScale: root.view.scale ?? ({ top: 1, ticks: [] })
            barColor: WidgetTheme.water
            radius: 3
            highlightLast: true
            showAxis: true
            average: root.form === "medium" ? root.view.average : NaN
            averageLabel: root.view.averageLabel ?? ""
        }
    }
}
