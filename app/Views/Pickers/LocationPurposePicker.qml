import QtQuick
import QtQuick.Layouts
import Tilmora

// Where plants or a harvest go: a building (a top-level space of the farm) and,
// when it has suitable direct children, a spot inside it. Only places that serve
// `purpose` are offered. Put it in a form section:
//
//   LocationPurposePicker {
//       locations: form.visibleLocations      // space rows: id, name, parent_id, purposes
//       purpose: "growing"
//       noneLabel: ""                         // or "Not specified": a "no building" choice
//       selection: form.locationId            // the chosen space id, "" for none
//       onSelectionEdited: function(id) { form.locationId = id }
//   }
//
// It never derives the building from an incoming `selection`; reset() starts
// over with no building chosen (call it when the farm changes).
ColumnLayout {
    id: root
    property var locations: []
    property string purpose
    property string noneLabel
    property string selection
    signal selectionEdited(string selection)

    function reset() { picker.reset() }

    spacing: 2
    Layout.fillWidth: true

    LocationPurposePickerModel {
        id: picker
        locations: root.locations
        purpose: root.purpose
        noneLabel: root.noneLabel
        selection: root.selection
        onSelectionEdited: function(value) { root.selectionEdited(value) }
    }

    PickerRow {
        title: "Building"
        options: picker.buildingOptions
        currentValue: picker.buildingId
        onActivated: function(value) { picker.chooseBuilding(value) }
    }
    PickerRow {
        visible: picker.spotsVisible
        title: "Spot"
        options: picker.spotOptions
        currentValue: root.selection
        onActivated: function(value) { picker.chooseSpot(value) }
    }
}
