import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A question with a confirming and a cancelling button; all texts are
// source texts and pass through the translator here.
Dialog {
    id: root
    property string message
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    property bool destructive: false
    property bool showCancel: true

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    background: Rectangle {
        color: Theme.card
        radius: 14
    }
    header: Text {
        visible: root.title !== ""
        text: Tr.t(root.title)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.slate
    }
    contentItem: Text {
        text: root.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.body
        color: Theme.faded(Theme.slate, 0.8)
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            visible: root.showCancel
            text: Tr.t(root.cancelText)
            flat: true
            onClicked: root.reject()
            Layout.bottomMargin: 16
        }
        Button {
            text: Tr.t(root.confirmText)
            highlighted: true
            palette.highlight: root.destructive ? Theme.red : Theme.mora
            onClicked: root.accept()
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
        }
    }
}
