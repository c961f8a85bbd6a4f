import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Moving a document to a farm, optionally one of its spaces, or leaving it
// organization-wide.
TitledFormSheet {
    id: root
    property var document: ({})
    signal moved

    title: Tr.t("Move document")
    confirmText: "Move"
    busy: mover.working
    canConfirm: !mover.working && !mover.moveUnchanged
    errorText: mover.errorText
    onOpened: mover.beginMove()
    onConfirmed: mover.move()

    DocumentDetailModel {
        id: mover
        document: root.document
        onChanged: { root.moved(); root.close() }
    }

    FormSection {
        footer: "Assign this document to a farm, optionally pinned to one space, or leave it organization-wide."
        PickerRow {
            title: "Farm"
            options: mover.moveFarmChoices
            currentValue: mover.moveFarmId
            onActivated: function(value) { mover.moveFarmId = value }
        }
        PickerRow {
            visible: mover.moveFarmId !== ""
            // Still loading, or a farm with no active space: nothing to choose but the whole farm.
            enabled: mover.farmSpaces.length > 0 || mover.spacesLoadFailed
            title: "Space"
            options: [{ value: "", label: "Whole farm", translate: true }]
                     .concat(mover.farmSpaces.map(function(l) { return { value: l.id, label: l.name, translate: false } }))
            currentValue: mover.moveSpaceId
            onActivated: function(value) { mover.moveSpaceId = value }
        }
        // A failed read of the farm's spaces takes the footer's place, with its Retry.
        footerRows: RowLayout {
            visible: mover.spacesLoadFailed
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't load spaces for this farm.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.redText
            }
            AppButton {
                text: Tr.t("Retry")
                role: "flat"
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                onClicked: mover.loadSpaces()
            }
        }
    }
}
