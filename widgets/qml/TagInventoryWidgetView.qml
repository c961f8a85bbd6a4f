import QtQuick

// Plant tags in stock, with the warning at the reorder level; the medium size adds the other states.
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
        visible: root.form === "small"
        Symbol {
            symbol: root.view.icon ?? ""
            color: WidgetTheme.color(root.view.tint ?? "mora")
            size: 18
        }
        Rectangle {
            anchors.right: parent.right
            visible: root.view.low ?? false
            width: lowText.implicitWidth + 14
            height: lowText.implicitHeight + 4
            radius: height / 2
            color: WidgetTheme.red
            Text {
                id: lowText
                anchors.centerIn: parent
                text: root.view.badge ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption2
                font.weight: Font.Bold
                color: "white"
            }
        }
        // The caption runs the full width, whole; the age, when it shows, sits
        // in the corner under it rather than over its end.
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: smallBadge.visible ? smallBadge.height + 4 : 0
            spacing: 4
            Text {
                width: parent.width
                text: root.view.count ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 34
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 34 * 0.6
                maximumLineCount: 1
                elide: Text.ElideRight
                color: WidgetTheme.color(root.view.tint ?? "mora")
            }
            Text {
                objectName: "tagCaption"
                width: parent.width
                text: root.view.caption ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: (root.view.low ?? false) ? Font.DemiBold : Font.Normal
                color: (root.view.low ?? false) ? WidgetTheme.red : WidgetTheme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
            }
        }
        WidgetStaleBadge {
            id: smallBadge
            objectName: "tagStaleBadge"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            text: root.view.stale ?? ""
        }
    }

    Column {
        anchors.fill: parent
        visible: root.form === "medium"
        spacing: 10
        Item {
            width: parent.width
            height: Math.max(header.implicitHeight, lowCapsule.height)
            Text {
                id: header
                anchors.verticalCenter: parent.verticalCenter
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
                Rectangle {
                    id: lowCapsule
                    visible: root.view.low ?? false
                    width: lowRow.implicitWidth + 16
                    height: lowRow.implicitHeight + 6
                    radius: height / 2
                    color: WidgetTheme.red
                    Row {
                        id: lowRow
                        anchors.centerIn: parent
                        spacing: 3
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "exclamationmark.triangle.fill"
                            color: "white"
                            size: 11
                        }
                        Text {
                            text: root.view.lowLabel ?? ""
                            textFormat: Text.PlainText
                            font.pixelSize: WidgetTheme.caption2
                            font.weight: Font.Bold
                            color: "white"
                        }
                    }
                }
            }
        }
        Grid {
            id: cells
            width: parent.width
            columns: 2
            columnSpacing: 12
            rowSpacing: 10
            Repeater {
                model: root.form === "medium" ? root.view.cells : []
                delegate: Row {
                    id: cell
                    required property var modelData
                    width: (cells.width - cells.columnSpacing) / 2
                    spacing: 8
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 26
                        height: 26
                        radius: 13
                        color: WidgetTheme.color(cell.modelData.tint, 0.14)
                        Symbol {
                            anchors.centerIn: parent
                            symbol: cell.modelData.icon
                            color: WidgetTheme.color(cell.modelData.tint)
                            size: 14
                        }
                    }
                    Column {
                        spacing: 0
                        Text {
                            text: cell.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: WidgetTheme.title3
                            font.weight: Font.Bold
                            color: WidgetTheme.color(cell.modelData.tint)
                        }
                        Text {
                            text: cell.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: WidgetTheme.caption2
                            color: WidgetTheme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
