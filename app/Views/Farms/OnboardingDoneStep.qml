pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The last step: the farm is ready.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    objectName: "doneStep"
    spacing: 20
    Item {
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 130
        implicitHeight: 130
        Rectangle { anchors.centerIn: parent; width: 130; height: 130; radius: 65; color: Theme.faded(Theme.mora, 0.10) }
        Rectangle { anchors.centerIn: parent; width: 90; height: 90; radius: 45; color: Theme.faded(Theme.mora, 0.15) }
        Icon { anchors.centerIn: parent; symbol: "party.popper.fill"; color: Theme.mora; size: 40 }
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: Tr.t("You're all set!")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.title2
        font.bold: true
        color: Theme.text
    }
    Text {
        Layout.fillWidth: true
        Layout.maximumWidth: 320
        Layout.alignment: Qt.AlignHCenter
        horizontalAlignment: Text.AlignHCenter
        text: root.vm.readyMessage
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    PrimaryButton {
        text: Tr.t("Go to farm")
        busy: root.vm.busy
        enabled: !root.vm.busy
        onClicked: root.vm.finish()
    }
}
