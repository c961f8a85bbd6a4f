pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The optional step: a first cultivar, and where the rest is found later.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 20
    OnboardingStepHeader {
        symbol: "sparkles"
        tint: Theme.amber
        title: Tr.t("Optional quick setup")
        subtitle: Tr.t("These can always be done later — skip if you want to jump right in.")
    }
    MessageBar {
        Layout.fillWidth: true
        visible: root.vm.publishNote !== ""
        kind: "warning"
        text: root.vm.publishNote
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: cultivarCard.implicitHeight + 32
        radius: 14
        color: Theme.faded(Theme.slate, 0.04)
        ColumnLayout {
            id: cultivarCard
            anchors.fill: parent
            anchors.margins: 16
            spacing: 14
            Text {
                text: Tr.t("Add a cultivar")
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                font.bold: true
                color: Theme.text
            }
            RowLayout {
                visible: !root.vm.createdCultivar
                Layout.fillWidth: true
                spacing: 10
                AppTextField {
                    Layout.fillWidth: true
                    placeholderText: Tr.t("e.g. Blue Dream")
                    text: root.vm.cultivarName
                    onTextEdited: root.vm.cultivarName = text
                    onAccepted: root.vm.createCultivar()
                }
                Spinner {
                    visible: root.vm.busy
                    width: 18
                    height: 18
                }
                AppToolButton {
                    visible: !root.vm.busy
                    enabled: root.vm.canAddCultivar
                    symbol: "plus.circle.fill"
                    toolTip: Tr.t("Add cultivar")
                    onClicked: root.vm.createCultivar()
                }
            }
            RowLayout {
                visible: root.vm.createdCultivar
                Layout.fillWidth: true
                spacing: 6
                Icon { symbol: "checkmark.circle.fill"; color: Theme.moraText; size: 16 }
                WrappingText {
                    text: root.vm.cultivarAddedText
                    font.pixelSize: Theme.footnote
                    color: Theme.moraText
                }
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: Tr.t("Also available any time:")
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.bold: true
            color: Theme.secondaryText
        }
        LayoutRepeater {
            model: [
                { symbol: "person.2", text: "Invite teammates from the person menu → Team & invites" },
                { symbol: "tag.fill", text: "Manage Metrc tags from the Tags section on the farm page" },
                { symbol: "map", text: "Build a site plan to see your farm layout" }
            ]
            RowLayout {
                id: tip
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                Icon { symbol: tip.modelData.symbol; color: Theme.moraText; size: 14; Layout.preferredWidth: 20 }
                WrappingText {
                    text: Tr.t(tip.modelData.text)
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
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
        text: Tr.t("Finish setup")
        busy: root.vm.busy
        enabled: !root.vm.busy
        onClicked: root.vm.finishSetup()
    }
}
