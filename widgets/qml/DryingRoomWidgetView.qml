import QtQuick

// The batches hanging in the drying rooms, nearest their target first.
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

    Item {
        anchors.fill: parent
        visible: root.form === "card"
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            spacing: 6
            Text {
                width: parent.width
                text: root.view.batchName ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.headline
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: WidgetTheme.primaryText
            }
            Text {
                text: root.view.dayLabel ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.Medium
                color: WidgetTheme.color(root.view.tint ?? "mora")
            }
            FillBar {
                width: parent.width
                height: 4
                visible: (root.view.progress ?? -1) >= 0
                fraction: Math.max(0, root.view.progress ?? 0)
                minimumFill: 0
                tint: WidgetTheme.color(root.view.tint ?? "mora")
            }
        }
        Symbol {
            anchors.left: parent.left
            anchors.top: parent.top
            symbol: "wind"
            color: WidgetTheme.color(root.view.tint ?? "mora")
            size: 18
        }
        WidgetStaleBadge {
            anchors.right: parent.right
            anchors.top: parent.top
            text: root.view.stale ?? ""
        }
    }

    Column {
        anchors.fill: parent
        visible: root.form === "list"
        spacing: root.view.spacing ?? 8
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
            WidgetStaleBadge {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.view.stale ?? ""
            }
        }
        Repeater {
            model: root.form === "list" ? root.view.rows : []
            delegate: Item {
                id: row
                required property var modelData
                width: parent ? parent.width : 0
                height: Math.max(names.implicitHeight, progressColumn.implicitHeight)
                Column {
                    id: names
                    anchors.left: parent.left
                    anchors.right: weight.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.modelData.batchName
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.subheadline
                        elide: Text.ElideRight
                        color: WidgetTheme.primaryText
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.locationName
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption2
                        elide: Text.ElideRight
                        color: WidgetTheme.secondaryText
                    }
                }
                Text {
                    id: weight
                    anchors.right: progressColumn.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.weight
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption
                    color: WidgetTheme.secondaryText
                }
                Column {
                    id: progressColumn
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        anchors.right: parent.right
                        text: row.modelData.dayLabel
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        font.weight: Font.Medium
                        color: WidgetTheme.color(row.modelData.tint)
                    }
                    FillBar {
                        anchors.right: parent.right
                        width: 64
                        height: 4
                        visible: row.modelData.progress >= 0
                        fraction: Math.max(0, row.modelData.progress)
                        minimumFill: 0
                        tint: WidgetTheme.color(row.modelData.tint)
                    }
                }
            }
        }
    }
}
