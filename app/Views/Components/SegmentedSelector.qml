pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// A choice of a few values side by side, the chosen one filled. `model` is a
// list of { value, label } (labels are source texts, translated here, unless
// the entry says translate: false);
// `currentValue` is the chosen value; `activated(value)` fires on a choice by
// click, Space, Enter or the arrow keys. Segments share the width equally.
Rectangle {
    id: root
    property var model: []
    property string currentValue
    signal activated(string value)

    function choose(index) {
        if (index < 0 || index >= model.length)
            return
        const segment = segments.itemAt(index)
        if (segment)
            segment.forceActiveFocus(Qt.TabFocusReason)
        if (model[index].value !== currentValue)
            activated(model[index].value)
    }

    implicitHeight: Theme.controlHeight
    implicitWidth: row.implicitWidth + 4
    radius: Theme.controlRadius
    color: Theme.field
    border.width: 1
    border.color: Theme.fieldBorder
    Accessible.role: Accessible.PageTabList

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
        LayoutRepeater {
            id: segments
            model: root.model
            delegate: T.AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === root.currentValue

                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                implicitWidth: label.implicitWidth + 24
                focusPolicy: Qt.StrongFocus
                checkable: false
                checked: selected
                Accessible.role: Accessible.RadioButton
                Accessible.name: label.text
                Accessible.checked: selected
                onClicked: root.choose(index)
                Keys.onReturnPressed: root.choose(index)
                Keys.onEnterPressed: root.choose(index)
                Keys.onLeftPressed: root.choose(Math.max(0, index - 1))
                Keys.onRightPressed: root.choose(Math.min(root.model.length - 1, index + 1))

                contentItem: Text {
                    id: label
                    text: segment.modelData.translate === false ? segment.modelData.label : Tr.t(segment.modelData.label)
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    font.pixelSize: Theme.body
                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                    color: segment.selected ? Theme.onAccent : Theme.text
                }
                background: Rectangle {
                    radius: Theme.controlRadius - 2
                    color: segment.selected ? Theme.mora
                         : segment.down ? Theme.pressed
                         : segment.hovered ? Theme.hover : "transparent"
                    FocusFrame { control: segment; controlRadius: parent.radius; offset: 1 }
                }
            }
        }
    }
}
