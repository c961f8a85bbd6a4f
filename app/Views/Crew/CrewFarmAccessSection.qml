pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tilmora

// Every farm, or the farms ticked below.
FormSection {
    id: root
    property var farms: []
    // The sheet whose `allFarms` and `selectedFarmIds` this section reads and writes.
    property var target: null
    readonly property bool allFarms: target ? target.allFarms : true
    header: "Farm access"
    footer: "Choose whether this operator can work at every farm or only specific ones. Their roles apply only where they have access."

    function toggled(list, id) {
        const copy = list.slice()
        const at = copy.indexOf(id)
        if (at >= 0) copy.splice(at, 1); else copy.push(id)
        return copy
    }

    SegmentedSelector {
        Layout.fillWidth: true
        model: [{ value: "all", label: "All farms" }, { value: "some", label: "Specific farms" }]
        currentValue: root.allFarms ? "all" : "some"
        onActivated: function(value) { root.target.allFarms = value === "all" }
    }
    Text {
        visible: !root.allFarms && root.farms.length === 0
        text: Tr.t("No farms in this organization yet.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    LayoutRepeater {
        model: root.allFarms ? [] : root.farms
        AppSwitch {
            required property var modelData
            Layout.fillWidth: true
            text: modelData.name
            checked: root.target.selectedFarmIds.indexOf(modelData.id) >= 0
            onToggled: root.target.selectedFarmIds = root.toggled(root.target.selectedFarmIds, modelData.id)
        }
    }
}
