import QtQuick

// The fill of all tanks together, up to four tanks with their fill, and in the large size the daily use.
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
        Column {
            anchors.centerIn: parent
            spacing: 6
            CapacityGauge {
                anchors.horizontalCenter: parent.horizontalCenter
                fraction: root.view.fraction ?? 0
                tint: WidgetTheme.color(root.view.tint ?? "water")
                symbol: "drop.fill"
                label: root.view.percent ?? ""
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.view.current ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.DemiBold
                color: WidgetTheme.slate
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.view.capacity ?? ""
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
        id: list
        anchors.fill: parent
        visible: root.form === "medium" || root.form === "large"
        spacing: root.form === "large" ? 10 : 8
        Item {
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
                    visible: root.form === "medium"
                    text: root.view.percent ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    font.weight: Font.DemiBold
                    color: WidgetTheme.color(root.view.tint ?? "water")
                }
                Text {
                    visible: root.form === "large"
                    text: root.view.totals ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    font.weight: Font.Medium
                    color: WidgetTheme.slate
                }
            }
        }
        Repeater {
            id: tanks
            model: root.form === "medium" || root.form === "large" ? root.view.tanks : []
            delegate: Column {
                id: tank
                required property var modelData
                width: list.width
                spacing: 3
                Item {
                    width: parent.width
                    height: tankName.implicitHeight
                    Text {
                        id: tankName
                        width: parent.width - gallons.width - 8
                        text: tank.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        color: WidgetTheme.primaryText
                    }
                    Text {
                        id: gallons
                        anchors.right: parent.right
                        text: tank.modelData.gallons
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption2
                        font.weight: Font.Medium
                        color: WidgetTheme.secondaryText
                    }
                }
                FillBar {
                    width: parent.width
                    height: 6
                    fraction: tank.modelData.fraction
                    tint: WidgetTheme.color(tank.modelData.tint)
                }
            }
        }
        Text {
            id: usageTitle
            visible: root.form === "large" && (root.view.usageTitle ?? "") !== ""
            topPadding: 2
            text: root.view.usageTitle ?? ""
            textFormat: Text.PlainText
            font.pixelSize: WidgetTheme.caption
            font.weight: Font.DemiBold
            color: WidgetTheme.secondaryText
        }
        BarChart {
            visible: usageTitle.visible
            width: list.width
            height: Math.max(40, list.height - y)
            values: root.view.bars ?? []
            chartScale: root.view.scale ?? ({ top: 1, ticks: [] })
            barColor: WidgetTheme.water
            radius: 3
            showAxis: true
        }
    }
}
