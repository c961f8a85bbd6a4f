import QtQuick
import QtQuick.Layouts
import Tilmora

// Where a lot's harvest dries: a drying building or spot of the lot's farm, or
// none yet ("Not specified"). Used by both lot harvest sheets.
FormSection {
    id: root
    // Space rows of any farm; only those on `premisesId` are offered.
    property var locations: []
    property string premisesId
    property string selection
    signal selectionEdited(string selection)

    header: "Where is it going? (Drying space)"
    footer: "Pick the building the harvest is drying in. Optional — you can assign it later."

    LocationPurposePicker {
        locations: (root.locations || []).filter(function(l) { return l.premises_id === root.premisesId })
        purpose: "drying"
        noneLabel: "Not specified"
        selection: root.selection
        onSelectionEdited: function(id) { root.selectionEdited(id) }
    }
}
