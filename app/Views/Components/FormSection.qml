import QtQuick
import QtQuick.Layouts
import Tilmora

// A group of rows on a card, with an optional header and footer (source
// texts, translated here). Rows go inside.
ColumnLayout {
    id: root
    property string header
    property string footer
    default property alias rows: card.data

    spacing: 6
    Layout.fillWidth: true

    Text {
        visible: root.header !== ""
        text: Tr.t(root.header)
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        font.weight: Font.DemiBold
        color: Theme.secondaryText
        Layout.leftMargin: 14
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 20
        radius: Theme.radius
        color: Theme.card
        ColumnLayout {
            id: card
            anchors.fill: parent
            anchors.margins: 10
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 10
        }
    }
    Text {
        visible: root.footer !== ""
        text: Tr.t(root.footer)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
