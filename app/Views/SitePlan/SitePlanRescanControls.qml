import QtQuick
import QtQuick.Layouts
import Tilmora

// Under a plan read from a drawing: read its source again (within the quota the
// server keeps), or upload a new plan instead; when no rescan is left, the upload
// is the way on.
ColumnLayout {
    id: root
    property string sourceId
    property int rescansLeft: 3
    // Something else is running (a reading, a rescan, publishing): both wait.
    property bool busy: false
    signal rescanRequested
    // The upload menu, opened under `anchor`.
    signal uploadRequested(Item anchor)

    // Whether the person may add plans on this farm (the screen model's answer).
    property bool allowed: false
    // Only for those who may add plans, and only under a plan read from an image.
    readonly property bool offered: allowed && sourceId !== ""

    visible: offered
    spacing: 6
    Layout.topMargin: 2

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppButton {
            visible: root.rescansLeft >= 1
            text: Tr.format("Rescan ({0} left)", root.rescansLeft)
            symbol: "arrow.clockwise"
            role: "tinted"
            enabled: !root.busy
            onClicked: root.rescanRequested()
        }
        AppButton {
            id: uploadButton
            text: Tr.t("Upload new plan")
            symbol: "square.and.arrow.up"
            // The brand's tint once it is the way on, no rescan being left.
            role: root.rescansLeft < 1 ? "tinted" : "secondary"
            enabled: !root.busy
            Accessible.role: Accessible.ButtonMenu
            onClicked: root.uploadRequested(uploadButton)
        }
        Item { Layout.fillWidth: true }
    }
    Text {
        Layout.fillWidth: true
        text: root.rescansLeft >= 1
              ? Tr.t("Rescan keeps your spaces and plants; it updates the map. Renamed boxes stay linked when possible.")
              : Tr.t("No rescans left — upload a new plan to replace this one.")
        font.pixelSize: Theme.caption2
        color: Theme.secondaryText
        wrapMode: Text.WordWrap
    }
}
