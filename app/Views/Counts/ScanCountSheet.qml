import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Counts one space by hand while walking it: plus and minus, then "Use N" hands
// the total to the row. This build has no camera scanner, so it says so and
// counts by hand only; a count made here replaces the row's count.
Sheet {
    id: root
    preferredWidth: 440
    property string locationName
    // The row's earlier count as text (empty below 1): counts are 64-bit in the
    // model, past what a JavaScript number holds exactly.
    property string startText: ""
    property double manualAdjustment: 0
    readonly property double total: root.manualAdjustment
    signal done(double total)

    function present(name, startText) {
        root.locationName = name
        root.startText = startText
        root.manualAdjustment = 0
        open()
    }

    contentItem: ColumnLayout {
        spacing: 12
        SheetBar {
            title: root.locationName
            confirmText: "Use " + root.total
            onCancelled: root.close()
            onConfirmed: {
                root.done(root.total)
                root.close()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12

            MessageBar {
                Layout.fillWidth: true
                kind: "info"
                title: Tr.t("Camera not available")
                text: Tr.t("Use the + and \u2212 buttons to count this space by hand.")
            }

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: String(root.total)
                textFormat: Text.PlainText
                font.pixelSize: Theme.display * 1.7
                font.weight: Font.Bold
                color: Theme.text
                Accessible.name: String(root.total)
            }
            Text {
                visible: root.startText !== ""
                Layout.alignment: Qt.AlignHCenter
                text: Tr.format("Previously recorded: {0} — this starts a fresh count", root.startText)
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16
                CountStepButton {
                    symbol: "minus"
                    label: Tr.t("One fewer")
                    onClicked: if (root.manualAdjustment >= 1) root.manualAdjustment -= 1
                }
                Text {
                    text: Tr.t("Adjust for untagged plants")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                }
                CountStepButton {
                    symbol: "plus"
                    label: Tr.t("One more")
                    onClicked: root.manualAdjustment += 1
                }
            }
        }
    }
}
