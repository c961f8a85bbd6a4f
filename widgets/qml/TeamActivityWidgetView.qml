import QtQuick

// Today's actions and members, and the latest recorded actions with how long ago.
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
            symbol: "person.2"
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
                text: root.view.events ?? ""
                textFormat: Text.PlainText
                font.pixelSize: 40
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 24
                maximumLineCount: 1
                color: WidgetTheme.mora
            }
            Text {
                text: root.view.eventsLabel ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                color: WidgetTheme.slate
            }
            Text {
                width: parent.width
                text: root.view.members ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption2
                elide: Text.ElideRight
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
        visible: root.form === "medium" || root.form === "large"
        spacing: root.form === "large" ? 10 : 8
        Item {
            width: parent.width
            height: 18
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.form === "medium"
                text: root.view.header ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.caption
                font.weight: Font.DemiBold
                color: WidgetTheme.secondaryText
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.form === "large"
                spacing: 16
                Row {
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "clock"
                        color: WidgetTheme.mora
                        size: 13
                    }
                    Text {
                        text: root.view.eventsText ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        font.weight: Font.DemiBold
                        color: WidgetTheme.mora
                    }
                }
                Row {
                    spacing: 4
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "person.2"
                        color: WidgetTheme.slate
                        size: 13
                    }
                    Text {
                        text: root.view.activeText ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        font.weight: Font.DemiBold
                        color: WidgetTheme.slate
                    }
                }
            }
            WidgetStaleBadge {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.view.stale ?? ""
            }
        }
        Rectangle {
            visible: root.form === "large"
            width: parent.width
            height: 1
            color: WidgetTheme.quaternaryFill
        }
        Repeater {
            model: root.form === "medium" || root.form === "large" ? root.view.rows : []
            delegate: Item {
                id: eventRow
                required property var modelData
                width: parent ? parent.width : 0
                height: lines.implicitHeight
                Symbol {
                    id: person
                    y: 1
                    symbol: "person.circle"
                    color: WidgetTheme.mora
                    size: 13
                }
                Column {
                    id: lines
                    anchors.left: person.right
                    anchors.leftMargin: 8
                    anchors.right: ago.left
                    anchors.rightMargin: 8
                    spacing: 1
                    Text {
                        width: parent.width
                        text: eventRow.modelData.actor
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: WidgetTheme.slate
                    }
                    Text {
                        width: parent.width
                        text: eventRow.modelData.summary
                        textFormat: Text.PlainText
                        font.pixelSize: WidgetTheme.caption
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: WidgetTheme.secondaryText
                    }
                }
                Text {
                    id: ago
                    anchors.right: parent.right
                    text: eventRow.modelData.ago
                    textFormat: Text.PlainText
                    font.pixelSize: WidgetTheme.caption2
                    color: WidgetTheme.secondaryText
                }
            }
        }
    }
}
