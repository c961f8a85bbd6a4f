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
    Row {
        spacing: 0
        Repeater {
            model: WeightUnit.units
            delegate: Button {
                required property string modelData
                text: modelData
                checkable: true
                checked: WeightUnit.unit === modelData
                flat: !checked
                highlighted: checked
                implicitWidth: 52
                Accessible.name: Tr.t("Unit") + " " + modelData
                onClicked: WeightUnit.unit = modelData
            }
        }
    }
}
