import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A multi-line text field of the plant sheets that grows from `minLines` to
// `maxLines` and then scrolls. `placeholder` is a source text; `edited` gives
// the text after each change by the person.
ScrollView {
    id: root
    property string placeholder
    property string text
    property int minLines: 2
    property int maxLines: 4
    signal edited(string text)

    readonly property real lineHeight: area.font.pixelSize * 1.35
    Layout.fillWidth: true
    Layout.preferredHeight: Math.min(Math.max(area.implicitHeight, lineHeight * minLines + area.topPadding + area.bottomPadding),
                                     lineHeight * maxLines + area.topPadding + area.bottomPadding)
    clip: true

    TextArea {
        id: area
        text: root.text
        placeholderText: Tr.t(root.placeholder)
        wrapMode: TextEdit.Wrap
        font.pixelSize: Theme.body
        color: Theme.text
        placeholderTextColor: Theme.placeholderText
        selectByMouse: true
        Accessible.name: Tr.t(root.placeholder)
        background: Rectangle {
            radius: Theme.controlRadius
            color: Theme.field
            border.width: 1
            border.color: area.activeFocus ? Theme.focusRing : Theme.fieldBorder
        }
        onTextChanged: if (text !== root.text) root.edited(text)
    }
}
