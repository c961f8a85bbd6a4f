import QtQuick
import QtQuick.Layouts
import Tilmora

// A label at the left and a value at the right, as given (labels already
// translated, values as stored); a value to type into Metrc can be selected
// and copied. When the two do not fit side by side on one line the value goes
// under its label, so neither is squeezed: a licence number or tag is never
// broken inside a word. The widths come from the texts alone (not from the
// laid-out items), so the row never lays itself out again in a loop.
Item {
    id: root
    property string label
    property string value
    property bool alert: false
    property bool selectable: false

    readonly property real spacing: 12
    readonly property bool stacked: labelMetrics.advanceWidth + spacing + valueMetrics.advanceWidth > width
    implicitWidth: labelMetrics.advanceWidth + spacing + valueMetrics.advanceWidth
    implicitHeight: stacked ? labelText.implicitHeight + 2 + valueText.implicitHeight
                            : Math.max(labelText.implicitHeight, valueText.implicitHeight)

    TextMetrics {
        id: labelMetrics
        font: labelText.font
        text: root.label
    }
    TextMetrics {
        id: valueMetrics
        font: valueText.font
        text: root.value
    }

    Text {
        id: labelText
        x: 0
        y: 0
        width: root.stacked ? root.width : Math.ceil(labelMetrics.advanceWidth)
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.subheadline
        color: Theme.secondaryText
    }
    TextEdit {
        id: valueText
        x: root.stacked ? 0 : root.width - width
        y: root.stacked ? labelText.height + 2 : 0
        width: root.stacked ? root.width : Math.ceil(valueMetrics.advanceWidth) + 1
        readOnly: true
        selectByMouse: root.selectable
        activeFocusOnPress: root.selectable
        persistentSelection: root.selectable
        text: root.value
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WordWrap
        horizontalAlignment: root.stacked ? TextEdit.AlignLeft : TextEdit.AlignRight
        font.pixelSize: Theme.subheadline
        font.weight: Font.Medium
        color: root.alert ? Theme.redText : Theme.text
        selectionColor: Theme.mora
        selectedTextColor: Theme.onAccent
        Accessible.role: Accessible.StaticText
        Accessible.name: root.label + ": " + root.value
        // Ctrl+C copies the selection; with none, the whole value.
        Keys.onPressed: function(event) {
            if (root.selectable && event.matches(StandardKey.Copy) && selectedText === "") {
                selectAll()
                copy()
                deselect()
                event.accepted = true
            }
        }
    }
}
