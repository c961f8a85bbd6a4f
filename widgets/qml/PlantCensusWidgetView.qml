import QtQuick

// Live plants with their lots; the medium size adds the stage bar and legend,
// the large size a row per stage and the plants needing attention.
Item {
    id: root
    property var view: ({})
    readonly property string form: view.form ?? ""

    WidgetEmptyState {
        anchors.fill: parent
        visible: root.form === "empty"
        icon: root.view.icon ?? ""
        tint: WidgetTheme.color(root.view.tint ?? "mora")
        message: root.view.message ?? ""
    }

    // Small
    Item {
        anchors.fill: parent
        visible: root.form === "small"
        Symbol {
            symbol: "leaf.fill"
            color: WidgetTheme.mora
            size: 18
        }
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 4
            Text {
                width: parent.width
                text: root.view.total ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 34
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 34 * 0.6
                maximumLineCount: 1
                color: WidgetTheme.primaryText
            }
            Text {
                text: root.view.caption ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.secondaryText
            }
        }
        WidgetStaleBadge {
            anchors.right: parent.right
            anchors.top: parent.top
            text: root.view.stale ?? ""
        }
    }

    // Medium
    Column {
        anchors.fill: parent
        visible: root.form === "medium"
        spacing: 10
        Row {
            width: parent.width
            spacing: 5
            Text {
                id: mediumTotal
                text: root.view.total ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.title
                font.weight: Font.Bold
                color: WidgetTheme.primaryText
            }
            Text {
                id: mediumPlants
                anchors.baseline: mediumTotal.baseline
                text: root.view.plants ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.secondaryText
            }
            Item {
                width: Math.max(0, parent.width - mediumTotal.width - mediumPlants.width - mediumBadge.width - mediumLots.width - 4 * parent.spacing)
                height: 1
            }
            WidgetStaleBadge {
                id: mediumBadge
                anchors.verticalCenter: mediumTotal.verticalCenter
                text: root.view.stale ?? ""
            }
            Text {
                id: mediumLots
                anchors.baseline: mediumTotal.baseline
                text: root.view.lots ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.Medium
                color: WidgetTheme.secondaryText
            }
        }
        Item {
            id: stageBar
            width: parent.width
            height: 12
            clip: true
            readonly property var segments: root.form === "medium" ? root.view.segments : []
            readonly property real available: width - 3 * Math.max(segments.length - 1, 0)
            Row {
                spacing: 3
                Repeater {
                    model: stageBar.segments
                    delegate: Rectangle {
                        required property var modelData
                        width: Math.max(4, modelData.share * stageBar.available)
                        height: 12
                        radius: 6
                        color: WidgetTheme.color(modelData.tint, modelData.tintOpacity)
                    }
                }
            }
        }
        Row {
            spacing: 12
            Repeater {
                model: root.form === "medium" ? root.view.legend : []
                delegate: Row {
                    id: legendItem
                    required property var modelData
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: WidgetTheme.color(legendItem.modelData.tint, legendItem.modelData.tintOpacity)
                    }
                    Text {
                        text: legendItem.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption2
                        color: WidgetTheme.secondaryText
                    }
                    Text {
                        text: legendItem.modelData.count
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption2
                        font.weight: Font.DemiBold
                        color: WidgetTheme.primaryText
                    }
                }
            }
        }
    }

    // Large
    Column {
        anchors.fill: parent
        visible: root.form === "large"
        spacing: 12
        Item {
            width: parent.width
            height: largeTitle.implicitHeight
            Text {
                id: largeTitle
                text: root.view.title ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.headline
                font.weight: Font.DemiBold
                color: WidgetTheme.primaryText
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
                    text: root.view.lots ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    color: WidgetTheme.secondaryText
                }
            }
        }
        Row {
            spacing: 5
            Text {
                id: largeTotal
                text: root.view.total ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 36
                font.weight: Font.Bold
                color: WidgetTheme.primaryText
            }
            Text {
                anchors.baseline: largeTotal.baseline
                text: root.view.plants ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.subheadline
                color: WidgetTheme.secondaryText
            }
        }
        Repeater {
            model: root.form === "large" ? root.view.rows : []
            delegate: Column {
                id: stageRow
                required property var modelData
                width: parent ? parent.width : 0
                spacing: 4
                Item {
                    width: parent.width
                    height: stageName.implicitHeight
                    Text {
                        id: stageName
                        text: stageRow.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.subheadline
                        color: WidgetTheme.primaryText
                    }
                    Text {
                        anchors.right: parent.right
                        text: stageRow.modelData.count
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.subheadline
                        font.weight: Font.DemiBold
                        color: WidgetTheme.primaryText
                    }
                }
                FillBar {
                    width: parent.width
                    height: 4
                    minimumFill: 0
                    fraction: stageRow.modelData.share
                    tint: WidgetTheme.color(stageRow.modelData.tint, stageRow.modelData.tintOpacity)
                }
            }
        }
        Rectangle {
            visible: (root.view.attention ?? "") !== ""
            width: parent.width
            height: attentionRow.implicitHeight + 16
            radius: 10
            color: WidgetTheme.color("red", 0.12)
            Row {
                id: attentionRow
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "exclamationmark.triangle.fill"
                    color: WidgetTheme.red
                    size: 14
                }
                Text {
                    text: root.view.attention ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    font.weight: Font.DemiBold
                    color: WidgetTheme.red
                }
            }
        }
    }
}
