import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A new farm with its address and optional cultivation licence. After the
// create it hands the farm to the new-farm setup, and reports `created` when
// that ends.
TitledFormSheet {
    id: root
    signal created

    title: Tr.t("Add farm")
    confirmText: "Create"
    busy: sheetModel.busy
    errorText: sheetModel.errorText
    canConfirm: name.text.trim() !== ""
    covered: onboarding.visible
    onConfirmed: sheetModel.submit(name.text, address.text, city.text, stateField.text, postal.text, license.text)
    onOpened: {
        name.text = ""; address.text = ""; city.text = ""; stateField.text = "CA"
        postal.text = ""; license.text = ""
        sheetModel.clearError()
        name.forceActiveFocus()
    }

    AddFarmSheetModel {
        id: sheetModel
        onCreated: function(farm) {
            onboarding.farm = farm
            onboarding.open()
        }
    }

    FormSection {
        header: "Farm"
        FormTextRow { id: name; label: "Name" }
        FormTextRow { id: address; label: "Street address (optional)" }
        FormTextRow { id: city; label: "City (optional)" }
        FormTextRow { id: stateField; label: "State"; text: "CA" }
        FormTextRow { id: postal; label: "ZIP code (optional)"; inputMethodHints: Qt.ImhPreferNumbers }
    }
    FormSection {
        header: "License"
        FormTextRow {
            id: license
            label: "License number (optional)"
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            capitals: true
        }
    }

    // The new-farm setup covers the sheet until it finishes.
    Cover {
        id: onboarding
        property var farm: ({})
        function finish() {
            onboarding.close()
            root.created()
            root.close()
        }
        Loader {
            anchors.fill: parent
            active: onboarding.opened
            sourceComponent: FarmOnboardingView {
                farm: onboarding.farm
                onComplete: onboarding.finish()
            }
        }
    }
}
