import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The app's multi-line text field: rounded like AppTextField, a focus
// border, growing from `minLines` to `maxLines` and then scrolling.
// `placeholderText` is shown as given (translate before); `edited` gives the
// text after each change by the person. With `sendsOnEnter`, Enter sends
// (`submitted`) as a desktop chat does and Shift+Enter starts a new line.
ScrollView {
    id: root
    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias textArea: area
    property int minLines: 2
    property int maxLines: 4
    property bool sendsOnEnter: false
    signal edited(string text)
    signal submitted

    readonly property real lineHeight: area.font.pixelSize * 1.35
    Layout.fillWidth: true
    Layout.preferredHeight: Math.min(Math.max(area.implicitHeight, lineHeight * minLines + area.topPadding + area.bottomPadding),
                                     lineHeight * maxLines + area.topPadding + area.bottomPadding)
    clip: true
    // The text wraps at the field's width: a content width taken from the
    // area's own (wrapped) width would loop through the area's width.
    contentWidth: availableWidth

    TextArea {
        id: area
        wrapMode: TextEdit.Wrap
        font.pixelSize: Theme.body
        color: Theme.text
        placeholderTextColor: Theme.placeholderText
        selectionColor: Theme.faded(Theme.mora, 0.35)
        selectedTextColor: Theme.text
        selectByMouse: true
        Accessible.name: placeholderText
        background: Rectangle {
            radius: Theme.controlRadius
            color: Theme.field
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Theme.focusRing : area.hovered ? Theme.faded(Theme.text, 0.45) : Theme.fieldBorder
            opacity: area.enabled ? 1 : 0.6
        }
        Keys.onPressed: function(event) {
            if (!root.sendsOnEnter || (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter))
                return
            if (event.modifiers & Qt.ShiftModifier)
                return
            event.accepted = true
            root.submitted()
        }
        // Typing needs the focus; a text set from outside while unfocused is no edit.
        onTextChanged: if (activeFocus) root.edited(text)
    }
}
