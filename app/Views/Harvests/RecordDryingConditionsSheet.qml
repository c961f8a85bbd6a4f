import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Records the latest temperature and humidity of the room a harvest dries in.
HarvestSheetFrame {
    id: root
    property string placementId
    property var currentTempF
    property var currentHumidityPct
    signal recorded
    readonly property string problem: actions.conditionsProblem(temperature.text, humidity.text)

    title: "Drying conditions"
    confirmText: "Save"
    confirmEnabled: actions.conditionsValid(temperature.text, humidity.text)
    working: actions.busy
    errorText: actions.errorText !== "" || problem === "" ? actions.errorText : Tr.t(problem)
    onConfirmed: actions.recordConditions(root.placementId, temperature.text, humidity.text)
    onAboutToShow: {
        temperature.text = (root.currentTempF === undefined || root.currentTempF === null)
                           ? "" : actions.conditionsFieldText(root.currentTempF)
        humidity.text = (root.currentHumidityPct === undefined || root.currentHumidityPct === null)
                        ? "" : actions.conditionsFieldText(root.currentHumidityPct)
        actions.clearError()
    }

    HarvestSheetModel {
        id: actions
        onSaved: {
            root.recorded()
            root.close()
        }
    }

    FormSection {
        footer: "Replaces the last reading for this drying room — leave a field blank to leave it unchanged."
        HarvestFieldRow {
            id: temperature
            label: Tr.t("Temperature (°F)")
            placeholder: "e.g. 68"
        }
        HarvestFieldRow {
            id: humidity
            label: Tr.t("Humidity (%)")
            placeholder: "e.g. 55"
        }
    }
}
