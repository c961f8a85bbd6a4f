import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The frame of the farm and space forms: an inline title, "Cancel" (never
// disabled, it only closes), the confirming action (a spinner while busy),
// the form's sections and the error line last. `title` is shown as given.
Sheet {
    id: root
    property string title
    property string confirmText: "Save"
    property bool busy: false
    property bool canConfirm: true
    property bool destructive: false
    property string errorText
    default property alias content: form.data
    signal confirmed

    preferredWidth: 520

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Button {
                text: Tr.t("Cancel")
                flat: true
                onClicked: root.close()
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
            Button {
                id: confirm
                enabled: !root.busy && root.canConfirm
                flat: true
                Accessible.name: Tr.t(root.confirmText)
                onClicked: root.confirmed()
                contentItem: Item {
                    implicitWidth: Math.max(confirmLabel.implicitWidth, 18)
                    implicitHeight: confirmLabel.implicitHeight
                    Spinner {
                        anchors.centerIn: parent
                        visible: root.busy
                        color: Theme.mora
                    }
                    Text {
                        id: confirmLabel
                        anchors.centerIn: parent
                        visible: !root.busy
                        text: Tr.t(root.confirmText)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: !confirm.enabled ? Theme.faded(Theme.slate, 0.35)
                                                : root.destructive ? Theme.red : Theme.mora
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.faded(Theme.warmNeutral, 0.8)
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(form.implicitHeight + 32, 620)
            contentWidth: availableWidth
            ColumnLayout {
                id: form
                width: scroll.availableWidth - 32
                x: 16
                y: 16
                spacing: 18
            }
        }
        ErrorLine {
            text: root.errorText
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            Layout.bottomMargin: 16
        }
    }
}
