pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The site map step once it was read: the areas found, each kept or left out,
// renamed and typed, then created as spaces together.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 18
    OnboardingStepHeader {
        symbol: "checklist"
        title: Tr.t("Confirm your spaces")
        subtitle: Tr.t("We found these areas. Uncheck anything that isn't a space, fix names or types, then create them.")
    }
    WrappingText {
        visible: root.vm.uncertainRead
        Layout.fillWidth: true
        text: Tr.t("Areas read with less than 70% confidence are marked in amber: check them before you create them.")
        font.pixelSize: Theme.footnote
        color: Theme.faded(Theme.slate, 0.7)
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        LayoutRepeater {
            model: root.vm.areaRows
            Rectangle {
                id: areaRow
                required property string key
                required property string name
                required property string locationType
                required property bool included
                required property string confidence
                required property bool confident
                Layout.fillWidth: true
                implicitHeight: areaColumn.implicitHeight + 20
                radius: 14
                color: areaRow.included ? Theme.card : Theme.faded(Theme.slate, 0.03)
                opacity: areaRow.included ? 1 : 0.6
                ColumnLayout {
                    id: areaColumn
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    anchors.topMargin: 10
                    anchors.bottomMargin: 10
                    spacing: 10
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        AppToolButton {
                            symbol: areaRow.included ? "checkmark.circle.fill" : "circle"
                            iconColor: areaRow.included ? Theme.mora : Theme.faded(Theme.slate, 0.3)
                            toolTip: areaRow.included ? Tr.t("Leave out") : Tr.t("Include")
                            onClicked: root.vm.toggleArea(areaRow.key)
                        }
                        AppTextField {
                            Layout.fillWidth: true
                            enabled: areaRow.included
                            placeholderText: Tr.t("Space name")
                            text: areaRow.name
                            onTextEdited: root.vm.setAreaName(areaRow.key, text)
                        }
                        StatusChip {
                            visible: areaRow.confidence !== ""
                            text: areaRow.confidence
                            color: areaRow.confident ? Theme.moraLight : Theme.faded(Theme.amber, 0.3)
                            foreground: Theme.moraText
                        }
                    }
                    PickerRow {
                        visible: areaRow.included
                        title: "Type"
                        options: root.vm.typeChoices
                        currentValue: areaRow.locationType
                        valueText: currentLabel !== "" ? currentLabel : areaRow.locationType
                        onActivated: (value) => root.vm.setAreaType(areaRow.key, value)
                    }
                }
            }
        }
    }
    ErrorLine {
        Layout.fillWidth: true
        symbol: "exclamationmark.triangle"
        text: root.vm.scanError
    }
    PrimaryButton {
        text: root.vm.createLabel
        busy: root.vm.busy
        enabled: root.vm.includedCount > 0 && !root.vm.busy
        onClicked: root.vm.createSpacesFromScan()
    }
    AppButton {
        Layout.fillWidth: true
        role: "flat"
        text: Tr.t("Scan a different map")
        onClicked: root.vm.resetScan()
    }
}
