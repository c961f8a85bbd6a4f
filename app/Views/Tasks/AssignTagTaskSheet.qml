import QtQuick
import QtQuick.Layouts
import Tilmora

// Fulfils a tag task from one starting tag: a tag assignment gives it and the
// next numbers up to the task's plants in order ("Assign tags"); any other task
// issues them for the request ("Fulfill tag request"). On success the sheet
// closes and `completed` hands the confirmation line to the opener.
TitledFormSheet {
    id: root
    property string taskId
    property string taskType
    property string taskTitle
    property string premisesId
    property string locationId
    property string note
    signal completed(string line)

    title: form.assignment ? Tr.t("Assign tags") : Tr.t("Fulfill tag request")
    confirmText: "Submit"
    busy: form.submitting
    errorText: form.errorText
    canConfirm: form.canSubmit
    onConfirmed: form.submit()
    onOpened: tagField.forceActiveFocus()

    AssignTagTaskSheetModel {
        id: form
        taskId: root.taskId
        taskType: root.taskType
        onCompleted: function(line) {
            if (root.opened)
                root.close()
            root.completed(line)
        }
    }

    FormSection {
        Text {
            Layout.fillWidth: true
            text: root.taskTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Text {
            Layout.fillWidth: true
            visible: root.note !== ""
            text: root.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }
    }

    FormSection {
        header: form.assignment ? "Starting tag" : "Next tag number"
        footer: form.assignment ? "Assigns this tag, then the next number up, to each plant on this task in order."
                                : "Issues this tag number, then the next number up, to fulfill the request."
        UseNextAvailableTagButton {
            Layout.fillWidth: true
            visible: root.premisesId !== ""
            premisesId: root.premisesId
            locationId: root.locationId
            kind: "plant"
            tagPoolId: ""
            purpose: form.assignment ? "assign" : "issue"
            tagCount: 1
            onFilled: function(first, last) { form.tag = first }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField {
                id: tagField
                Layout.fillWidth: true
                placeholderText: Tr.t("e.g. AON1193719")
                font.family: "monospace"
                font.pixelSize: Theme.subheadline
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                text: form.tag
                onTextEdited: form.tag = text
            }
            AppToolButton {
                symbol: "barcode.viewfinder"
                toolTip: Tr.t("Scan tag")
                onClicked: scanner.open()
            }
        }
    }

    TagCaptureSheet {
        id: scanner
        onCodeCaptured: function(code) { form.tag = code }
    }
}
