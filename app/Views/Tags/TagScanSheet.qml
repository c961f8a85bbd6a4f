pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Finds one plant by a typed tag (its own or lot tag, their last digits, or
// the internal code) and opens its record inside the sheet. Plants found stay
// as chips for a quick return while the sheet is open.
Sheet {
    id: root

    preferredWidth: 620
    height: Math.min(640, parent ? parent.height - 48 : 640)
    onOpened: field.forceActiveFocus()

    TagScanModel {
        id: vm
        onPlantFound: function(plantId) {
            const url = Router.viewUrlOf("PlantDetailView")
            if (url !== "")
                stack.push(url, { plantId: plantId })
            else
                stack.push(Router.viewUrlOf("NotBuiltView"), { title: "Plants", symbol: "camera.macro" })
        }
    }

    contentItem: StackView {
        id: stack
        clip: true
        initialItem: Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                SheetBar {
                    title: Tr.t("Scan tag")
                    cancelText: "Done"
                    onCancelled: root.close()
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    CameraUnavailableNotice {
                        anchors.centerIn: parent
                        width: Math.min(parent.width - 48, 420)
                        description: "Scanning needs a device camera. Enter the tag number below instead."
                    }
                }
                ColumnLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 16
                    RowLayout {
                        visible: vm.searching
                        spacing: 8
                        Layout.alignment: Qt.AlignHCenter
                        Spinner {}
                        Text {
                            text: Tr.t("Looking up") + " " + vm.searchingFor + "…"
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            color: Theme.secondaryText
                        }
                    }
                    ErrorLine {
                        visible: vm.lookupError !== "" || vm.notFound !== ""
                        symbol: vm.lookupError !== "" ? "wifi.exclamationmark" : "questionmark.circle"
                        color: vm.lookupError !== "" ? Theme.redText : Theme.amberText
                        text: vm.lookupError !== "" ? vm.lookupError
                                                   : Tr.t("No plant matches") + " “" + vm.notFound + "”"
                        Layout.fillWidth: true
                    }
                    ColumnLayout {
                        visible: vm.showRecent
                        spacing: 6
                        Layout.fillWidth: true
                        Text {
                            text: Tr.t("Scanned this session")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                        Flickable {
                            Layout.fillWidth: true
                            implicitHeight: chips.implicitHeight
                            contentWidth: chips.implicitWidth
                            clip: true
                            Row {
                                id: chips
                                spacing: 8
                                Repeater {
                                    model: vm.recentPlants
                                    delegate: PressableCard {
                                        id: chip
                                        required property var modelData
                                        radius: height / 2
                                        onClicked: vm.reopen(chip.modelData.plantId)
                                        Accessible.role: Accessible.Button
                                        Accessible.name: chip.modelData.label
                                        contentItem: Rectangle {
                                            implicitWidth: chipText.implicitWidth + 24
                                            implicitHeight: chipText.implicitHeight + 14
                                            radius: height / 2
                                            color: Theme.moraLight
                                            Text {
                                                id: chipText
                                                anchors.centerIn: parent
                                                text: chip.modelData.label
                                                textFormat: Text.PlainText
                                                font.family: "monospace"
                                                font.pixelSize: Theme.caption
                                                font.weight: Font.Medium
                                                color: Theme.moraDark
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        TagTextField {
                            id: field
                            placeholderText: Tr.t("Tag number, e.g. 1A4060300003F1000000123")
                            text: vm.manualTag
                            onTextEdited: vm.manualTag = text
                            onAccepted: vm.lookUp()
                            Layout.fillWidth: true
                        }
                        AppButton {
                            role: "default"
                            symbol: "magnifyingglass"
                            enabled: vm.canLookUp
                            Accessible.name: Tr.t("Look up")
                            onClicked: vm.lookUp()
                        }
                    }
                }
            }
        }
    }
}
