import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Settles one discrepancy with what caused it. `resolved` fires once the backend
// took it (the screen reloads its discrepancies); the sheet closes after the
// widget data has followed.
Sheet {
    id: root
    working: form.resolving
    preferredWidth: 520
    property string locationName
    property string expectedText
    property string countedText
    signal resolved

    ResolveDiscrepancySheetModel {
        id: form
        onResolved: root.resolved()
        onFinished: root.close()
    }

    function present(inputs) {
        root.locationName = inputs.locationName || ""
        root.expectedText = inputs.expectedText || "\u2014"
        root.countedText = inputs.countedText || "\u2014"
        form.reset(inputs.discrepancyId || "")
        open()
        reasonField.textArea.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 12
        SheetBar {
            title: Tr.t("Resolve discrepancy")
            confirmText: "Mark resolved"
            busy: form.resolving
            confirmEnabled: form.canResolve
            onCancelled: root.close()
            onConfirmed: form.resolve()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 10
            Text {
                Layout.fillWidth: true
                text: Tr.format("{0} — expected {1}, counted {2}.", [root.locationName, root.expectedText, root.countedText])
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Explain what caused the mismatch. The explanation is recorded in the audit trail.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            Text {
                text: Tr.t("Reason")
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.secondaryText
            }
            AppTextArea {
                id: reasonField
                Layout.fillWidth: true
                placeholderText: Tr.t("e.g. Two plants destroyed yesterday were not yet recorded")
                minLines: 3
                maxLines: 6
                text: form.reason
                onEdited: (text) => form.reason = text
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
