import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The wet-weight section of every sheet that starts a harvest: the app-wide
// unit, the optional weight and the estimate switch, and a footer that says
// what becomes of the weight. The sheet reads `grams` when it submits, keeps
// its action disabled while `invalid`, and calls reset() when it opens again.
ColumnLayout {
    id: root
    readonly property alias entry: entry
    readonly property alias weightText: entry.weightText
    readonly property alias isEstimate: entry.isEstimate
    // Grams rounded to 0.01, or undefined while the field is blank or unusable.
    readonly property var grams: entry.grams
    readonly property bool invalid: entry.invalid

    function reset() {
        entry.reset()
    }

    spacing: 6
    Layout.fillWidth: true

    HarvestWetWeightEntry { id: entry }

    FormSection {
        header: "Wet weight"
        WeightUnitPicker {}
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                text: Tr.t("Wet weight") + " (" + entry.unit + ")"
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            AppTextField {
                id: field
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                placeholderText: Tr.t("optional")
                horizontalAlignment: Text.AlignRight
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: entry.weightText
                Accessible.name: Tr.t("Wet weight") + " (" + entry.unit + ")"
                onTextEdited: entry.weightText = text
            }
        }
        AppSwitch {
            visible: entry.showsEstimate
            text: Tr.t("This is an estimate")
            checked: entry.isEstimate
            onToggled: entry.isEstimate = checked
            Layout.fillWidth: true
        }
    }
    Text {
        text: entry.footerKind === "invalid"
              ? Tr.t("Enter a weight greater than zero, or leave the field blank to weigh later.")
              : entry.footerKind === "later"
                ? Tr.t("Weigh now if you can — it's used for Metrc automatically. Leave blank to record the weight later from the harvest.")
                : Tr.t("Saved with the batch and used for Metrc automatically — nothing else to tap.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: entry.footerKind === "invalid" ? Theme.redText : Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
