import QtQuick
import QtQuick.Layouts
import Tilmora

// The cultivar row of a form: shows the current choice and opens
// CultivarPickerSheet. The choice is one text the form owns: "" for none,
// "__new__" for a cultivar the form creates from its own name field (shown
// here as `newCultivarName`), otherwise a cultivar id.
//
//   CultivarPickerField {
//       cultivars: form.visibleCultivars        // rows: id, name, category, is_active
//       selection: form.cultivarId
//       newCultivarName: form.newCultivar
//       onSelectionEdited: function(value) { form.cultivarId = value }
//   }
PickerRow {
    id: root
    property var cultivars: []
    property string selection
    property string newCultivarName
    signal selectionEdited(string value)

    title: "Cultivar"
    valueText: picker.selectedLabel
    opensMenu: false
    Accessible.role: Accessible.Button
    onClicked: sheet.open()

    CultivarPickerModel {
        id: picker
        cultivars: root.cultivars
        selection: root.selection
        newCultivarName: root.newCultivarName
    }

    CultivarPickerSheet {
        id: sheet
        cultivars: root.cultivars
        selection: root.selection
        onChosen: function(value) { root.selectionEdited(value) }
    }
}
