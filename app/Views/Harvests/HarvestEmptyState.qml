import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The centred state of an empty or failed list: a symbol, a title (source
// text), a description shown as given, and an optional action (source text).
ColumnLayout {
    id: root
    property string symbol
    property string title
    property string description
    property string actionText
    property bool prominent: true
    signal action

    spacing: 10
    Icon {
        Layout.alignment: Qt.AlignHCenter
        symbol: root.symbol
        color: Theme.secondaryText
        size: 40
    }
    Text {
        Layout.fillWidth: true
        text: Tr.t(root.title)
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Theme.title3
        font.weight: Font.DemiBold
        color: Theme.text
    }
    Text {
        Layout.fillWidth: true
        visible: root.description !== ""
        text: root.description
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    AppButton {
        visible: root.actionText !== ""
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        text: Tr.t(root.actionText)
        role: root.prominent ? "default" : "flat"
        onClicked: root.action()
    }
}
