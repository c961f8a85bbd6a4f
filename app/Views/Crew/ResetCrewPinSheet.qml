import QtQuick
import QtQuick.Layouts
import Tilmora

// A new PIN for an operator; it also ends a lock-out.
TitledFormSheet {
    id: root
    property var model
    property string operatorId: ""
    property bool locked: false
    property string pin: ""
    property string confirmPin: ""

    function openFor(operator) {
        operatorId = operator.id
        title = operator.displayName
        locked = operator.locked === true
        pin = ""
        confirmPin = ""
        errorText = ""
        busy = false
        open()
    }

    confirmText: "Save"
    canConfirm: /^[0-9]{4}$/.test(pin) && pin === confirmPin
    onConfirmed: {
        if (!canConfirm || busy)
            return
        busy = true
        errorText = ""
        model.resetPin(operatorId, pin)
    }
    onClosed: { pin = ""; confirmPin = "" }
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

    FormSection {
        footer: root.locked ? "Sets a new 4-digit PIN and clears the current lockout."
                            : "Sets a new 4-digit PIN for this operator."
        PinField {
            Layout.fillWidth: true
            placeholderText: Tr.t("New PIN")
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
}
