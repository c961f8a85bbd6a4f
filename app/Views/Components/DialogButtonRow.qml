import QtQuick
import QtQuick.Layouts
import Tilmora

// The buttons at the foot of a dialog or sheet, right-aligned: the cancelling
// button, then the default one filled (red when `destructive`). Texts are
// source texts, translated here. Enter in the surrounding form should call
// `accepted` through the default button (see ConfirmDialog).
RowLayout {
    id: root
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    property bool destructive: false
    property bool showCancel: true
    property bool confirmEnabled: true
    property bool busy: false
    readonly property alias defaultButton: confirm
    signal accepted
    signal rejected

    spacing: 8
    Item { Layout.fillWidth: true }
    AppButton {
        visible: root.showCancel
        role: "secondary"
        text: Tr.t(root.cancelText)
        onClicked: root.rejected()
    }
    AppButton {
        id: confirm
        role: root.destructive ? "destructive" : "default"
        text: Tr.t(root.confirmText)
        enabled: root.confirmEnabled && !root.busy
        busy: root.busy
        onClicked: root.accepted()
    }
}
