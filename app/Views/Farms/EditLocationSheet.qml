import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Changes one space: name, type, parent, purposes, capacities, the water-tank
// settings and, on farms with several tag sets, its tag set. The tag set is
// sent only when the choice changed. `saved(complete)` fires after the space
// was written; complete is false when the tag set could not be changed, and
// the sheet then stays open saying so.
TitledFormSheet {
    id: root
    // The space's row: {id, name, location_type, parent_id, purposes, capacity,
    // flowering_capacity, tank_capacity_gallons, water_reporting_enabled, tag_pool_id}.
    property var location: ({})
    // [{id, name}]: the farm's spaces without this one and the ones below it.
    property var parents: []
    // [{id, name, is_default}]: the farm's tag sets.
    property var pools: []
    property string type: "other"
    property var purposes: []
    property string openedWithTagPoolId
    property string parentId
    property string tagPoolId
    signal saved(bool complete)

    title: Tr.t("Edit space")
    confirmText: "Save"
    busy: sheetModel.busy
    errorText: sheetModel.errorText
    canConfirm: name.text.trim() !== ""
    onConfirmed: sheetModel.submit({
        locationId: root.location.id,
        name: name.text,
        type: root.type,
        parentId: root.parentId,
        purposes: root.purposes,
        capacity: capacity.text,
        floweringCapacity: flowering.text,
        tankGallons: gallons.text,
        weeklyReport: weekly.checked,
        poolCount: root.pools.length,
        tagPoolId: root.tagPoolId,
        openedWithTagPoolId: root.openedWithTagPoolId
    })
    onOpened: {
        const row = root.location
        name.text = row.name || ""
        root.type = row.location_type || "other"
        // A parent or tag set the lists do not hold shows and sends as none.
        root.parentId = root.parents.some(p => p.id === row.parent_id) ? row.parent_id : ""
        root.purposes = Array.isArray(row.purposes) ? row.purposes.slice()
                                                    : sheetModel.defaultPurposes(row.location_type || "")
        capacity.text = sheetModel.numberText(row.capacity)
        flowering.text = sheetModel.numberText(row.flowering_capacity)
        gallons.text = sheetModel.numberText(row.tank_capacity_gallons)
        weekly.checked = row.water_reporting_enabled === true
        root.openedWithTagPoolId = row.tag_pool_id || ""
        root.tagPoolId = root.pools.some(p => p.id === root.openedWithTagPoolId) ? root.openedWithTagPoolId : ""
        sheetModel.clearError()
    }

    EditLocationSheetModel {
        id: sheetModel
        onSaved: function(complete) {
            root.saved(complete)
            if (complete)
                root.close()
        }
    }

    FormSection {
        FormTextRow { id: name; label: "Name" }
        PickerRow {
            title: "Type"
            options: {
                // A stored type outside the list stays choosable.
                const known = sheetModel.typeChoices
                const current = root.location.location_type || ""
                if (current !== "" && !known.some(c => c.value === current))
                    return known.concat([{ value: current, label: current }])
                return known
            }
            currentValue: root.type
            onActivated: function(value) { root.type = value }
        }
        PickerRow {
            visible: root.parents.length > 0
            title: "Inside"
            options: [{ value: "", label: Tr.t("Top level") }].concat(root.parents.map(p => ({ value: p.id, label: p.name })))
            currentValue: root.parentId
            onActivated: function(value) { root.parentId = value }
        }
    }
    PurposeToggles {
        choices: sheetModel.purposeChoices
        purposes: root.purposes
        onEdited: function(next) { root.purposes = next }
    }
    FormSection {
        footer: "Flowering capacity is the max flowering plants at once. Immature plants are not limited by it."
        RowLayout {
            Layout.fillWidth: true
            Text { text: Tr.t("Plant capacity"); textFormat: Text.PlainText; color: Theme.text; font.pixelSize: Theme.body }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: capacity
                Layout.maximumWidth: Theme.body * 8
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                placeholderText: Tr.t("optional")
                Accessible.name: Tr.t("Plant capacity")
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text { text: Tr.t("Flowering capacity"); textFormat: Text.PlainText; color: Theme.text; font.pixelSize: Theme.body }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: flowering
                Layout.maximumWidth: Theme.body * 8
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                placeholderText: Tr.t("optional")
                Accessible.name: Tr.t("Flowering capacity")
            }
        }
    }
    FormSection {
        visible: root.pools.length > 1
        footer: "For multi-license farms: new plants and next-available tags in this building default to this tag set (e.g. greenhouse vs outdoor)."
        PickerRow {
            title: "Tag set"
            options: {
                const fallback = root.pools.find(p => p.is_default === true)
                const label = fallback ? Tr.t("Farm default") + " (" + fallback.name + ")" : Tr.t("Farm default")
                return [{ value: "", label: label }].concat(root.pools.map(p => ({ value: p.id, label: p.name })))
            }
            currentValue: root.tagPoolId
            onActivated: function(value) { root.tagPoolId = value }
        }
    }
    FormSection {
        visible: root.type === "water_tank"
        footer: "Weekly reports remind the team to record this tank's water level every week."
        RowLayout {
            Layout.fillWidth: true
            Text { text: Tr.t("Capacity"); textFormat: Text.PlainText; color: Theme.text; font.pixelSize: Theme.body }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: gallons
                Layout.maximumWidth: Theme.body * 9
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                placeholderText: Tr.t("gallons")
                Accessible.name: Tr.t("Capacity")
            }
            Text { text: Tr.t("gal"); textFormat: Text.PlainText; color: Theme.secondaryText; font.pixelSize: Theme.body }
        }
        AppSwitch {
            id: weekly
            Layout.fillWidth: true
            font.pixelSize: Theme.body
            text: Tr.t("Weekly water report")
        }
    }
}
