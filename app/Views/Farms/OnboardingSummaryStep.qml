pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The first step: the new farm's name and place, and what the setup asks next.
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    spacing: 20
    OnboardingStepHeader {
        symbol: "checkmark.circle.fill"
        title: root.vm.summaryTitle
        subtitle: Tr.t("Let's get it ready for tracking. This takes about a minute.")
    }
    Rectangle {
        visible: root.vm.cityState !== ""
        Layout.fillWidth: true
        implicitHeight: locationRow.implicitHeight + 16
        radius: 10
        color: Theme.faded(Theme.slate, 0.04)
        RowLayout {
            id: locationRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            Text {
                Layout.minimumWidth: implicitWidth
                text: Tr.t("Location")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: root.vm.cityState
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.footnote
                font.bold: true
                color: Theme.text
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        Text {
            text: Tr.t("What's next:")
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            font.bold: true
            color: Theme.secondaryText
        }
        LayoutRepeater {
            model: ["Scan a site map or add a space (required)", "Add a cultivar (optional)"]
            RowLayout {
                id: nextRow
                required property string modelData
                Layout.fillWidth: true
                spacing: 10
                Icon { symbol: "circle"; color: Theme.faded(Theme.slate, 0.25); size: 18 }
                WrappingText {
                    text: Tr.t(nextRow.modelData)
                    font.pixelSize: Theme.subheadline
                    color: Theme.text
                }
            }
        }
    }
    PrimaryButton {
        text: Tr.t("Continue")
        busy: root.vm.busy
        enabled: !root.vm.busy
        onClicked: root.vm.continueFromSummary()
    }
}
