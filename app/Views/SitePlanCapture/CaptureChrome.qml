import QtQuick
import QtQuick.Layouts
import Tilmora

// What a capture screen is doing while the person waits (finding the farm,
// capturing the imagery, reading it): a card in the middle of the screen with
// a large spinner over the text, and an optional second line.
Rectangle {
    id: root
    property string text
    property string detail

    anchors.centerIn: parent
    width: Math.min(340, parent.width - 60)
    height: column.implicitHeight + 48
    radius: 20
    color: Theme.card
    border.color: Theme.separator

    // Shadow: a soft dark copy of the card, a little lower.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: root.radius
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 24 }
        spacing: 12
        Spinner {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 36
            implicitHeight: 36
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.slate
        }
        Text {
            Layout.fillWidth: true
            visible: root.detail !== ""
            horizontalAlignment: Text.AlignHCenter
            text: root.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
        }
    }
}
