import QtQuick
import QtQuick.Layouts
import Tilmora

// The bar of an action sheet: the cancelling button at the left, the title
// (shown as given) in the middle, and the confirming button at the right, in
// semibold and replaced by a spinner while `busy`; red when `destructive`.
// No confirming button when `confirmText` is empty. Button texts are source
// texts.
RowLayout {
    id: root
    property string title
    property string cancelText: "Cancel"
    property string confirmText
    property bool confirmEnabled: true
    property bool busy: false
    property bool destructive: false
    signal cancelled
    signal confirmed

    spacing: 8
    Layout.fillWidth: true
    Layout.margins: 12

    AppButton {
        visible: root.cancelText !== ""
        role: "flat"
        text: Tr.t(root.cancelText)
        font.weight: Font.Normal
        onClicked: root.cancelled()
    }
    // A title longer than the room between the buttons (a count and a long
    // language) takes a second line rather than losing its end.
    Text {
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
        Layout.fillWidth: true
    }
    AppButton {
        id: confirm
        visible: root.confirmText !== ""
        role: root.destructive ? "destructive" : "flat"
        text: Tr.t(root.confirmText)
        font.weight: Font.DemiBold
        busy: root.busy
        enabled: root.confirmEnabled && !root.busy
        onClicked: root.confirmed()
    }
}
