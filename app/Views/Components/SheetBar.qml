import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The bar of an action sheet: the cancelling button at the left, the title
// (shown as given) in the middle, and the confirming button at the right, in
// semibold and replaced by a spinner while `busy`. No confirming button when
// `confirmText` is empty. Button texts are source texts.
RowLayout {
    id: root
    property string title
    property string cancelText: "Cancel"
    property string confirmText
    property bool confirmEnabled: true
    property bool busy: false
    signal cancelled
    signal confirmed

    spacing: 8
    Layout.fillWidth: true
    Layout.margins: 12

    Button {
        text: Tr.t(root.cancelText)
        flat: true
        onClicked: root.cancelled()
        contentItem: Text {
            text: parent.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.body
            color: Theme.mora
        }
    }
    Text {
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.slate
        Layout.fillWidth: true
    }
    Item {
        implicitWidth: Math.max(confirm.implicitWidth, 40)
        implicitHeight: confirm.implicitHeight
        visible: root.confirmText !== ""
        Spinner {
            anchors.centerIn: parent
            visible: root.busy
            color: Theme.mora
        }
        Button {
            id: confirm
            anchors.fill: parent
            visible: !root.busy
            text: Tr.t(root.confirmText)
            flat: true
            enabled: root.confirmEnabled && !root.busy
            onClicked: root.confirmed()
            contentItem: Text {
                text: confirm.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: confirm.enabled ? Theme.mora : Theme.faded(Theme.slate, 0.35)
            }
        }
    }
}
