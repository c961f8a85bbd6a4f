import QtQuick
import QtQuick.Layouts
import Tilmora

// One row of a dashboard list: a symbol, a title with a subtitle, an optional
// number on the right, and a chevron.
PressableCard {
    id: root
    property string symbol
    property color tint: Theme.mora
    property string title
    property string subtitle
    property color subtitleColor: Theme.faded(Theme.slate, 0.5)
    property string trailingValue
    property string trailingCaption

    Accessible.name: title
    contentItem: Rectangle {
        implicitHeight: row.implicitHeight + 24
        implicitWidth: row.implicitWidth + 32
        color: Theme.card
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 14
            IconBubble {
                symbol: root.symbol
                tint: root.tint
                size: 40
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.slate
                }
                Text {
                    Layout.fillWidth: true
                    visible: root.subtitle !== ""
                    text: root.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.caption
                    color: root.subtitleColor
                }
            }
            ColumnLayout {
                visible: root.trailingValue !== ""
                spacing: 1
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: root.trailingValue
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.body
                    font.bold: true
                    color: Theme.mora
                }
                Text {
                    Layout.alignment: Qt.AlignRight
                    text: root.trailingCaption
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    color: Theme.faded(Theme.slate, 0.45)
                }
            }
            Icon {
                symbol: "chevron.right"
                color: Theme.faded(Theme.slate, 0.25)
                size: Theme.caption
            }
        }
    }
}
