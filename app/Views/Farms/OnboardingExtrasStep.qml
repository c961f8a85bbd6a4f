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
    // Positioned, not laid out: each line is as tall as its words at the
    // column's width (rows laid out while their wrapped height was still
    // being measured were drawn over each other).
    Column {
        objectName: "anyTimeTips"
        Layout.fillWidth: true
        spacing: 8
        Text {
            width: parent.width
            text: Tr.t("Also available any time:")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            font.bold: true
            color: Theme.secondaryText
        }
        Repeater {
            model: [
                { symbol: "person.2", text: "Invite teammates from the person menu → Team & invites" },
                { symbol: "tag.fill", text: "Manage Metrc tags from the Tags section on the farm page" },
                { symbol: "map", text: "Build a site plan to see your farm layout" }
            ]
            Item {
                id: tip
                required property var modelData
                width: parent ? parent.width : 0
                height: Math.max(tipSymbol.height, tipText.contentHeight)
                Icon {
                    id: tipSymbol
                    y: Math.max(0, (tipText.font.pixelSize * 1.3 - height) / 2)
                    symbol: tip.modelData.symbol
                    color: Theme.moraText
                    size: 14
                    width: 20
                }
                Text {
                    id: tipText
                    x: 26
                    width: tip.width - x
                    text: Tr.t(tip.modelData.text)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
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
