import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Moving a document to a farm, optionally one of its spaces, or leaving it
// organization-wide.
TitledFormSheet {
    id: root
    property var document: ({})
    property string farmId
    property string spaceId
    signal moved

    title: Tr.t("Move document")
    confirmText: "Move"
    busy: mover.working
    errorText: mover.errorText
    onOpened: {
        root.farmId = root.document.premises_id || ""
        root.spaceId = root.document.location_id || ""
        mover.loadSpaces()
    }
    onConfirmed: mover.moveTo(root.farmId, root.spaceId)

    DocumentDetailModel {
        id: mover
        document: root.document
        onChanged: { root.moved(); root.close() }
    }

    FormSection {
        footer: "Assign this document to a farm, optionally pinned to one space, or leave it organization-wide."
        PickerRow {
            title: "Farm"
            options: [{ value: "", label: "Organization-wide (no farm)", translate: true }]
                     .concat(AppModel.farms.map(function(f) { return { value: f.id, label: f.name, translate: false } }))
            currentValue: root.farmId
            onActivated: function(value) { root.farmId = value; root.spaceId = "" }
        }
        PickerRow {
            visible: root.farmId !== ""
            title: "Space"
            options: [{ value: "", label: "Whole farm", translate: true }]
                     .concat(mover.spacesOf(root.farmId).map(function(l) { return { value: l.id, label: l.name, translate: false } }))
            currentValue: root.spaceId
            onActivated: function(value) { root.spaceId = value }
        }
        RowLayout {
            visible: mover.spacesLoadFailed
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't load spaces for this farm.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.redText
            }
            AppButton { text: Tr.t("Retry"); role: "flat"; onClicked: mover.loadSpaces() }
        }
    }
}
