import QtQuick
import QtQuick.Layouts
import Tilmora

// A date of a certificate form: a switch (when `optional`) and the day picked
// from a month. The form holds the date as "yyyy-MM-dd"; `label` and
// `toggleLabel` are source texts; `minimumDate` (optional) stops earlier days.
ColumnLayout {
    id: root
    property string label
    property string toggleLabel
    property bool optional: true
    property bool checked: true
    property string date
    property var minimumDate
    signal toggled(bool on)
    signal dateEdited(string date)

    function asDate(text) {
        const parts = text.split("-")
        return parts.length === 3 ? new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2])) : new Date()
    }

    Layout.fillWidth: true
    spacing: 6
    AppSwitch {
        visible: root.optional
        text: Tr.t(root.toggleLabel)
        checked: root.checked
        onToggled: root.toggled(checked)
    }
    RowLayout {
        visible: root.checked || !root.optional
        Layout.fillWidth: true
        Text {
            text: Tr.t(root.label)
            textFormat: Text.PlainText
            font.pixelSize: Theme.body
            color: Theme.text
        }
        Item { Layout.fillWidth: true }
        DateField {
            date: root.asDate(root.date)
            minimumDate: root.minimumDate
            onPicked: function(day) { root.dateEdited(Qt.formatDate(day, "yyyy-MM-dd")) }
        }
    }
}
