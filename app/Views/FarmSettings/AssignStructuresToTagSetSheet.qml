pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// Moves chosen spaces of the farm to one tag set, and with the switch on their
// living plants, lots and those plants' tags too. After the move the sheet shows
// what moved and offers only "Done".
TeamFormSheet {
    id: root
    property string premisesId
    property var pools: []

    title: Tr.t("Assign structures")
    cancelText: form.resultMessage !== "" ? "Done" : "Cancel"
    confirmText: form.resultMessage !== "" ? "" : "Assign"
    busy: form.busy && !form.loading
    canConfirm: form.canAssign
    errorText: form.resultMessage !== "" ? "" : form.errorText
    onConfirmed: form.submit()
    onOpened: form.load()

    AssignStructuresToTagSetSheetModel {
        id: form
        premisesId: root.premisesId
        pools: root.pools
    }

    FormSection {
        visible: form.resultMessage === ""
        footer: "Pick the structures that belong under one license, then the tag set they should use. New plants and next-available tags in those spaces will come from that set."
        PickerRow {
            Layout.fillWidth: true
            title: "Move to tag set"
            options: form.poolChoices
            currentValue: form.targetPoolId
            onActivated: (value) => form.targetPoolId = value
        }
    }
    FormSection {
        visible: form.resultMessage === ""
        footer: "Turn this on when correcting a mis-assigned license so existing plant stickers follow the new set. Harvested history stays put."
        AppSwitch {
            Layout.fillWidth: true
            text: Tr.t("Also move living plants & tags in those spaces")
            checked: form.reattribute
            onToggled: form.reattribute = checked
        }
    }
    FormSection {
        visible: form.resultMessage === ""
        header: "Structures"
        Spinner {
            visible: form.loading
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            visible: !form.loading && form.spaces.length === 0
            Layout.fillWidth: true
            text: Tr.t("No structures on this farm yet.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }
        AppButton {
            visible: !form.loading && form.spaces.length > 0
            role: "flat"
            text: form.allSelected ? Tr.t("Clear all") : Tr.t("Select all")
            onClicked: form.toggleAll()
        }
        LayoutRepeater {
            model: form.loading ? [] : form.spaces
            delegate: T.AbstractButton {
                id: spaceRow
                required property var modelData
                Layout.fillWidth: true
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.role: Accessible.CheckBox
                Accessible.checked: modelData.selected
                Accessible.name: modelData.name
                implicitHeight: spaceContent.implicitHeight + 8
                onClicked: form.toggle(modelData.id)
                Keys.onReturnPressed: form.toggle(modelData.id)
                background: Rectangle {
                    radius: Theme.controlRadius
                    color: spaceRow.down ? Theme.pressed : Theme.hover
                    visible: spaceRow.hovered || spaceRow.down
                    FocusFrame { control: spaceRow }
                }
                contentItem: RowLayout {
                    id: spaceContent
                    spacing: 12
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        symbol: spaceRow.modelData.selected ? "checkmark.circle.fill" : "circle"
                        color: spaceRow.modelData.selected ? Theme.moraText : Theme.secondaryText
                        size: 20
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                width: Math.min(implicitWidth, parent.width)
                                text: spaceRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Text {
                                visible: spaceRow.modelData.type !== ""
                                text: spaceRow.modelData.type
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: spaceRow.modelData.current
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        visible: form.resultMessage !== ""
        Layout.fillWidth: true
        implicitHeight: result.implicitHeight + 24
        radius: 12
        color: Theme.faded(Theme.mora, 0.12)
        Text {
            id: result
            anchors.fill: parent
            anchors.margins: 12
            text: form.resultMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.moraText
        }
    }
}
