pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQml.Models
import QtQuick.Templates as T
import Tilmora

// A choice inside a form section: the title (a source text) at the left, the
// chosen option's label at the right with an up-and-down chevron; a click opens
// the options as a menu. `options` are [{value, label, translate}]: `translate`
// marks a source text, other labels are shown as stored. `activated(value)`
// reports a choice; the form decides what `currentValue` becomes.
T.AbstractButton {
    id: root
    property string title
    property var options: []
    property string currentValue
    // The text shown at the right; by default the current option's label.
    property string valueText: currentLabel
    // False for a row that opens something of its own on click.
    property bool opensMenu: true
    signal activated(string value)

    readonly property string currentLabel: {
        for (let i = 0; i < options.length; ++i) {
            const o = options[i]
            if (o.value === currentValue)
                return o.translate ? Tr.t(o.label) : o.label
        }
        return ""
    }

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(Theme.controlHeight, row.implicitHeight + topPadding + bottomPadding)
    leftPadding: 4
    rightPadding: 4
    topPadding: 4
    bottomPadding: 4
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: Tr.t(title) + ", " + valueText
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: if (opensMenu) menu.openUnder(root, root.width - menu.implicitWidth)

    // The ring sits beside the hover wash, not in it: a row reached by Tab
    // shows it without the pointer over it.
    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius
            color: root.down ? Theme.pressed : Theme.hover
            visible: (root.hovered || root.down) && root.enabled
        }
        FocusFrame { control: root; offset: 0 }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 8
            Text {
                Layout.minimumWidth: implicitWidth
                text: Tr.t(root.title)
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            // What the title leaves, right-aligned, shortened only when it cannot fit.
            Text {
                Layout.fillWidth: true
                Layout.minimumWidth: Math.min(implicitWidth, 60)
                horizontalAlignment: Text.AlignRight
                text: root.valueText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.body
                color: Theme.secondaryText
            }
            Icon {
                symbol: "chevron.up.chevron.down"
                size: Theme.caption2
                color: Theme.secondaryText
            }
        }
    }

    AppMenu {
        id: menu
        Instantiator {
            model: root.options
            onObjectAdded: function(index, object) { menu.insertItem(index, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
            delegate: AppMenuItem {
                required property var modelData
                text: modelData.translate ? Tr.t(modelData.label) : modelData.label
                checked: modelData.value === root.currentValue
                onTriggered: root.activated(modelData.value)
            }
        }
    }
}
