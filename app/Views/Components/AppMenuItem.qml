import QtQuick
import QtQuick.Templates as T
import Tilmora

// One entry of an AppMenu: an optional leading symbol, or a check mark while
// `checked` (a check, not a box), the text as given, the hover and keyboard
// highlight. For the current one of several choices bind `checked` and leave
// `checkable` off (a click would toggle it and break the binding); for an
// on/off item set `checkable: true`. `destructive` draws it red. With `section` it is a
// group title that cannot be chosen, or with no text a separator line (see
// AppMenuSection).
T.MenuItem {
    id: root
    property string symbol
    property bool destructive: false
    property bool section: false
    readonly property bool separatorLine: section && text === ""
    readonly property color foreground: section ? Theme.secondaryText : destructive ? Theme.redText : Theme.text

    enabled: !section
    implicitWidth: leftPadding + (section ? 0 : Theme.iconSize + spacing) + label.implicitWidth + rightPadding
    implicitHeight: separatorLine ? 9
                  : section ? label.implicitHeight + topPadding + bottomPadding
                  : Math.max(Theme.controlHeight - 4, label.implicitHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 14
    topPadding: section ? 8 : 5
    bottomPadding: section ? 3 : 5
    spacing: 10
    font.pixelSize: section ? Theme.caption : Theme.body
    font.weight: section ? Font.DemiBold : Font.Normal
    opacity: enabled || section ? 1 : 0.5
    Accessible.checkable: checkable || checked
    Accessible.role: separatorLine ? Accessible.Separator : section ? Accessible.StaticText : Accessible.MenuItem
    // A choice closes its menu before the chooser's own handler runs: a handler
    // that rebuilds the options (a building's spots) removes this item from the
    // menu mid-signal, and the menu's own closing never ran then.
    onTriggered: if (menu) menu.dismiss()

    contentItem: Item {
        implicitHeight: root.separatorLine ? 0 : label.implicitHeight
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.section && (root.checked || root.symbol !== "")
            symbol: root.checked ? "checkmark" : root.symbol
            color: root.checked ? root.foreground : root.destructive ? Theme.redText : Theme.moraText
            size: Theme.iconSize
        }
        Text {
            id: label
            visible: !root.separatorLine
            x: root.section ? 0 : Theme.iconSize + root.spacing
            width: parent.width - x
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: root.font
            color: root.foreground
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius - 2
            visible: !root.section
            color: root.down ? Theme.pressed : root.highlighted ? Theme.faded(Theme.mora, Theme.dark ? 0.3 : 0.14) : "transparent"
        }
        Rectangle {
            visible: root.separatorLine
            anchors.verticalCenter: parent.verticalCenter
            x: 6
            width: parent.width - 12
            height: 1
            color: Theme.separator
        }
    }
}
