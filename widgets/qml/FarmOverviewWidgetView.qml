import QtQuick

// Four stat cards: plants, water, drying and the Metrc queue, with one badge for the oldest data.
Item {
    id: root
    property var view: ({})

    Column {
        anchors.fill: parent
        spacing: 10
        Item {
            width: parent.width
            height: title.implicitHeight
            Text {
                id: title
                text: root.view.title ?? ""
                textFormat: Text.PlainText
                font.pixelSize: WidgetTheme.headline
                font.weight: Font.DemiBold
                color: WidgetTheme.primaryText
            }
            WidgetStaleBadge {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.view.stale ?? ""
            }
        }
        Grid {
            id: grid
            columns: 2
            spacing: 10
            width: parent.width
            height: parent.height - title.implicitHeight - parent.spacing
            Repeater {
                model: root.view.cards ?? []
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    readonly property color tint: WidgetTheme.color(modelData.tint, modelData.tintOpacity)
                    width: (grid.width - grid.spacing) / 2
                    height: (grid.height - grid.spacing) / 2
                    radius: 14
                    color: WidgetTheme.quaternaryFill
                    Column {
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        Rectangle {
                            width: 30
                            height: 30
                            radius: 15
                            color: WidgetTheme.color(card.modelData.tint, 0.14 * card.modelData.tintOpacity)
                            Symbol {
                                anchors.centerIn: parent
                                symbol: card.modelData.icon
                                color: card.tint
                                size: 16
                            }
                        }
                        Item {
                            width: 1
                            height: Math.max(0, parent.height - 30 - value.height - caption.height - 3 * parent.spacing)
                        }
                        Text {
                            id: value
                            width: parent.width
                            text: card.modelData.value
                            textFormat: Text.PlainText
                            font.pixelSize: WidgetTheme.title2
                            font.weight: Font.Bold
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: WidgetTheme.title2 * 0.6
                            maximumLineCount: 1
                            color: card.modelData.placeholder ? WidgetTheme.secondaryText : card.tint
                        }
                        Text {
                            id: caption
                            width: parent.width
                            text: card.modelData.caption
                            textFormat: Text.PlainText
                            font.pixelSize: WidgetTheme.caption2
                            color: WidgetTheme.secondaryText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
