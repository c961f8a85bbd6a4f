pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The first space typed by hand: its name, type and what it is used for.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 20
    OnboardingStepHeader {
        symbol: "square.split.bottomrightquarter"
        title: Tr.t("Add your first space")
        subtitle: Tr.t("A space is a greenhouse, room, or area inside the farm where plants live. You need at least one before you can add plants.")
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 14
        AppTextField {
            id: spaceNameField
            Layout.fillWidth: true
            placeholderText: Tr.t("Space name, e.g. Greenhouse 1")
            text: root.vm.spaceName
            onTextEdited: root.vm.spaceName = text
            onAccepted: root.vm.createSpace()
        }
        PickerRow {
            title: "Type"
            options: root.vm.typeChoices
            currentValue: root.vm.spaceType
            onActivated: (value) => root.vm.spaceType = value
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Text {
                text: Tr.t("Used for")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: root.vm.purposeChoices
                    AbstractButton {
                        id: chip
                        required property var modelData
                        readonly property bool chosen: root.vm.purposes.includes(modelData.value)
                        text: modelData.label
                        focusPolicy: Qt.StrongFocus
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 7
                        bottomPadding: 7
                        Accessible.role: Accessible.CheckBox
                        Accessible.checked: chosen
                        Accessible.name: text
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: root.vm.togglePurpose(modelData.value)
                        background: Rectangle {
                            radius: height / 2
                            color: chip.chosen ? Theme.mora : Theme.faded(Theme.slate, 0.06)
                            FocusFrame { control: chip }
                        }
                        contentItem: Text {
                            text: chip.text
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.bold: true
                            color: chip.chosen ? Theme.onAccent : Theme.secondaryText
                        }
                    }
                }
            }
        }
    }
    ErrorLine {
        Layout.fillWidth: true
        symbol: "exclamationmark.triangle"
        text: root.vm.errorText
    }
    PrimaryButton {
        text: Tr.t("Add space")
        busy: root.vm.busy
        enabled: root.vm.canAddSpace && !root.vm.busy
        onClicked: root.vm.createSpace()
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: Tr.t("A space is required to add plants later.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
}
