import QtQuick
import QtQuick.Layouts
import Tilmora

// An operator's roles and farms.
TitledFormSheet {
    id: root
    property var model
    property var op: ({})
    property var selected: []
    property bool allFarms: true
    property var selectedFarmIds: []

    function openFor(operator) {
        op = operator
        selected = operator.roleIds ? operator.roleIds.slice() : []
        allFarms = operator.allFarms === true
        selectedFarmIds = operator.farmIds ? operator.farmIds.slice() : []
        errorText = ""
        busy = false
        open()
    }

    title: op.displayName || ""
    confirmText: "Save"
    canConfirm: op.editable === true && selected.length > 0 && (allFarms || selectedFarmIds.length > 0)
    onConfirmed: {
        if (!canConfirm || busy)
            return
        busy = true
        errorText = ""
        model.update(op.id, selected, allFarms, selectedFarmIds)
    }
    Connections {
        target: root.model ? root.model : null
        ignoreUnknownSignals: true
        enabled: root.visible && root.busy
        function onFinished(errorText) {
            root.busy = false
            root.errorText = errorText
            if (errorText === "")
                root.close()
        }
    }

    CrewRolesSection {
        roles: root.model ? root.model.roles : []
        target: root
    }
    CrewFarmAccessSection {
        farms: AppModel.farms
        target: root
    }
}
