import QtQuick
import QtQuick.Layouts
import Tilmora

// A group of rows on a card, with an optional header and footer (source
// texts, translated here). Rows go inside; a footer with controls of its own
// (a failure and its Retry) goes in `footerRows`, shown in the footer's place
// while one of them is visible.
ColumnLayout {
    id: root
    property string header
    property string footer
    default property alias rows: card.data
    property alias footerRows: footerColumn.data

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
    ColumnLayout {
        id: footerColumn
        visible: visibleChildren.length > 0
        spacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
    Text {
        visible: root.footer !== "" && !footerColumn.visible
        text: Tr.t(root.footer)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
