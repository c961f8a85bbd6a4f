import QtQuick
import QtQuick.Layouts
import Tilmora

// A new crew operator: name, PIN twice, optional picture, roles and farms.
TitledFormSheet {
    id: root
    property var model
    property string name: ""
    property string pin: ""
    property string confirmPin: ""
    property string avatarUrl: ""
    property var selected: []
    property bool allFarms: true
    property var selectedFarmIds: []
    property string createdName: ""

    title: Tr.t("Add operator")
    // Once added, the form gives way to the success view, closed with "Done"
    // where "Cancel" was.
    confirmText: root.createdName === "" ? "Add" : ""
    cancelText: root.createdName === "" ? "Cancel" : "Done"
    canConfirm: root.createdName === "" && (root.name.trim() !== "" && /^[0-9]{4}$/.test(root.pin)
                && root.pin === root.confirmPin && root.selected.length > 0
                && (root.allFarms || root.selectedFarmIds.length > 0))
    onConfirmed: {
        if (!canConfirm || busy)
            return
        busy = true
        errorText = ""
        model.provision(root.name, root.pin, root.avatarUrl, root.selected, root.allFarms, root.selectedFarmIds)
    }
    onOpened: {
        name = ""; pin = ""; confirmPin = ""; avatarUrl = ""; selected = []; allFarms = true
        selectedFarmIds = []; createdName = ""; errorText = ""; busy = false
    }
    Connections {
        target: root.model ? root.model : null
        ignoreUnknownSignals: true
        enabled: root.visible && root.busy
        function onFinished(errorText) {
            root.busy = false
            root.errorText = errorText
            if (errorText === "") {
                root.createdName = root.name.replace(/^[ \t]+|[ \t]+$/g, "")
                root.pin = ""
                root.confirmPin = ""
            }
        }
    }

    FormSection {
        visible: root.createdName !== ""
        footer: "For security the PIN isn't stored in a form you can read back later. If it's forgotten, use Reset PIN to set a new one."
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Icon {
                Layout.alignment: Qt.AlignTop
                symbol: "checkmark.circle.fill"
                color: Theme.moraText
                size: 18
            }
            WrappingText {
                text: Tr.format("{0} can now unlock a shared device with the PIN you set.", root.createdName)
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.text
            }
        }
    }
    FormSection {
        visible: root.createdName === ""
        header: "Operator"
        AppTextField {
            Layout.fillWidth: true
            placeholderText: Tr.t("Display name")
            text: root.name
            onTextEdited: root.name = text
        }
    }
    FormSection {
        visible: root.createdName === ""
        header: "PIN"
        footer: "Share this PIN with the operator directly. For security it can't be read back later \u2014 use Reset PIN if it's forgotten."
        PinField {
            Layout.fillWidth: true
            placeholderText: Tr.t("4-digit PIN")
            pin: root.pin
            onPinEdited: function(value) { root.pin = value }
        }
        PinField {
            Layout.fillWidth: true
            placeholderText: Tr.t("Confirm PIN")
            pin: root.confirmPin
            onPinEdited: function(value) { root.confirmPin = value }
        }
        ErrorLine {
            Layout.fillWidth: true
            text: root.confirmPin.length === 4 && root.confirmPin !== root.pin ? Tr.t("The two PINs don't match.") : ""
        }
    }
    FormSection {
        visible: root.createdName === ""
        header: "Photo (optional)"
        AppTextField {
            Layout.fillWidth: true
            placeholderText: Tr.t("Avatar URL")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            text: root.avatarUrl
            onTextEdited: root.avatarUrl = text
        }
    }
    CrewRolesSection {
        visible: root.createdName === ""
        roles: root.model ? root.model.roles : []
        target: root
    }
    CrewFarmAccessSection {
        visible: root.createdName === ""
        farms: AppModel.farms
        target: root
    }
}
