pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Which channels reach this person for each kind of notice, saved as each
// switch moves, and the devices that receive their pushes. Shown in a sheet
// of the inbox; `closeRequested` asks the sheet to close.
ColumnLayout {
    id: root
    signal closeRequested
    spacing: 0

    NotificationPreferencesViewModel { id: vm }
    Component.onCompleted: vm.load()
    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    SheetBar {
        Layout.fillWidth: true
        title: Tr.t("Notifications")
        cancelText: "Done"
        onCancelled: root.closeRequested()
    }

    SheetScrollView {
        Layout.fillWidth: true
        maximumHeight: 620
        spacing: 18

        ErrorLine {
            Layout.fillWidth: true
            text: vm.errorText
        }

        BrandLoadingView {
            Layout.alignment: Qt.AlignHCenter
            visible: vm.state === ScreenModel.Loading
            variant: "compact"
            markSize: 48
        }

        FormSection {
            Layout.fillWidth: true
            header: "Notify me about"
            footer: "Changes save immediately and apply to every device signed in to this account."
            LayoutRepeater {
                model: vm.kinds
                // Positioned, not laid out: each line is as tall as its words at the
                // card's width, so a group ends where its last switch does, in
                // every language (a layout measured before the width is known
                // left gaps or let a long label run into the next group).
                delegate: Column {
                    id: kindRow
                    required property var modelData
                    Layout.fillWidth: true
                    topPadding: 6
                    bottomPadding: 6
                    spacing: 4
                    Text {
                        width: kindRow.width
                        text: Tr.t(kindRow.modelData.title)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        width: kindRow.width
                        bottomPadding: 4
                        text: Tr.t(kindRow.modelData.subtitle)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                    Repeater {
                        model: kindRow.modelData.switches
                        delegate: AppSwitch {
                            required property var modelData
                            width: kindRow.width
                            text: Tr.t(modelData.label)
                            checked: vm.channels[kindRow.modelData.key + "/" + modelData.channel] === true
                            enabled: vm.busyKey !== kindRow.modelData.key
                            onToggled: vm.setChannel(kindRow.modelData.key, modelData.channel, checked)
                        }
                    }
                }
            }
        }

        FormSection {
            Layout.fillWidth: true
            visible: vm.showDevices && (vm.devices.count > 0 || !vm.loading)
            header: "Your devices receiving push"
            footer: "Only your own signed-in devices are listed here. Remove a device you no longer use — it stops receiving push notifications immediately."
            Text {
                Layout.fillWidth: true
                visible: vm.devices.count === 0
                text: Tr.t("No devices registered for push yet.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            LayoutRepeater {
                model: vm.devices
                delegate: RowLayout {
                    id: deviceRow
                    required property string id
                    required property string name
                    required property bool nameIsSource
                    required property string symbol
                    required property string lastSeen
                    Layout.fillWidth: true
                    spacing: 12
                    IconBubble {
                        symbol: deviceRow.symbol
                        tint: Theme.slate
                        size: 32
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            Layout.fillWidth: true
                            text: deviceRow.nameIsSource ? Tr.t(deviceRow.name) : deviceRow.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Medium
                            color: Theme.text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: deviceRow.lastSeen
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    AppButton {
                        text: Tr.t("Remove")
                        role: "destructiveOutline"
                        onClicked: vm.revoke(deviceRow.id)
                    }
                }
            }
        }
    }
}
