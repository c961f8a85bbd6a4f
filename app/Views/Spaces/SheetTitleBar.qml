import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The bar of a form sheet: Cancel, the title and the confirming button, which
// shows a spinner while the sheet works. `title` is shown as given.
RowLayout {
    id: root
    property string title
    property string confirmText: "Save"
    property bool busy: false
    property bool confirmEnabled: true
    property bool destructive: false
    signal cancel
    signal confirm

    spacing: 8
    Button {
        text: Tr.t("Cancel")
        flat: true
        onClicked: root.cancel()
    }
    Text {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.slate
    }
    Item {
        implicitWidth: Math.max(confirmButton.implicitWidth, 60)
        implicitHeight: confirmButton.implicitHeight
        Spinner {
            anchors.centerIn: parent
            visible: root.busy
        }
        Button {
            id: confirmButton
            anchors.fill: parent
            visible: !root.busy
            enabled: root.confirmEnabled && !root.busy
            flat: true
            contentItem: Text {
                text: Tr.t(root.confirmText)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: !confirmButton.enabled ? Theme.faded(Theme.slate, 0.35)
                                              : (root.destructive ? Theme.red : Theme.mora)
            }
            onClicked: root.confirm()
        }
    }
}
