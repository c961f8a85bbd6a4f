import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A farm's name and address. `saved` hands the updated farm (with the farm's
// own jurisdiction and active flag) to the presenter before the sheet closes.
TitledFormSheet {
    id: root
    // The presenter's farm: {id, name, address_line1, city, state, postal_code, jurisdiction, isActive}.
    property var farm: ({})
    signal saved(var farm)

    title: Tr.t("Edit farm")
    confirmText: "Save"
    busy: sheetModel.busy
    errorText: sheetModel.errorText
    canConfirm: name.text.trim() !== ""
    onConfirmed: sheetModel.submit(root.farm, name.text, address.text, city.text, stateField.text, postal.text)
    onOpened: {
        name.text = root.farm.name || ""
        address.text = root.farm.address_line1 || ""
        city.text = root.farm.city || ""
        stateField.text = root.farm.state || ""
        postal.text = root.farm.postal_code || ""
        sheetModel.clearError()
        name.forceActiveFocus()
    }

    EditFarmSheetModel {
        id: sheetModel
        onSaved: function(farm) {
            root.saved(farm)
            root.close()
        }
    }

    FormSection {
        header: "Farm"
        FormTextRow { id: name; label: "Name" }
        FormTextRow { id: address; label: "Street address" }
        FormTextRow { id: city; label: "City" }
        FormTextRow { id: stateField; label: "State" }
        FormTextRow { id: postal; label: "ZIP code"; inputMethodHints: Qt.ImhPreferNumbers }
    }
}
