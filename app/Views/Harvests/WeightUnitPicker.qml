import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The segmented "Unit" picker of the weight forms, bound to the app-wide
// weight unit. A stored code outside the four selects no segment.
RowLayout {
    id: root
    Layout.fillWidth: true
    spacing: 12
    Text {
        text: Tr.t("Unit")
        textFormat: Text.PlainText
        font.pixelSize: Theme.body
        color: Theme.text
    }
    Item { Layout.fillWidth: true }
    SegmentedSelector {
        Layout.preferredWidth: 4 * 52
        Accessible.name: Tr.t("Unit")
        model: WeightUnit.units.map(function(u) { return { value: u, label: u } })
        currentValue: WeightUnit.unit
        onActivated: function(value) { WeightUnit.unit = value }
    }
}
