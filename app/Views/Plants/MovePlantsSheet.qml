import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Moves the plants `plantIds` into another growing space among `locations`,
// with an optional reason. `moved` carries how many plants moved; the sheet
// then closes. A flowering-capacity warning never blocks the move.
HarvestSheetFrame {
    id: root
    property var locations: []
    property var plantIds: []
    signal moved(int count)

    title: vm.title
    translateTitle: false
    confirmText: "Move"
    confirmEnabled: vm.canMove
    working: vm.busy
    errorText: vm.errorText
    onConfirmed: vm.submit()

    MovePlantsSheetModel {
        id: vm
        locations: root.locations
        plantIds: root.plantIds
        onMoved: function(count) {
            root.moved(count)
            root.close()
        }
    }

    FormSection {
        footer: "Only spaces tagged for growing are offered."
        LocationPurposePicker {
            locations: root.locations
            purpose: "growing"
            selection: vm.locationId
            onSelectionEdited: function(id) { vm.locationId = id }
        }
        AppTextField {
            Layout.fillWidth: true
            placeholderText: Tr.t("Reason (optional)")
            text: vm.reason
            onTextEdited: vm.reason = text
            onAccepted: if (vm.canMove) vm.submit()
        }
    }
    Text {
        visible: vm.floweringWarn !== ""
        text: vm.floweringWarn
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.footnote
        color: Theme.amberText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
