import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tilmora

// A square symbol button for tool bars and fields, with a round hover wash,
// a focus ring and a tooltip. `toolTip` (shown as given, translate before)
// is also its accessible name.
T.ToolButton {
    id: root
    property string symbol
    property string toolTip
    property color iconColor: Theme.moraText
    property real iconSize: Theme.iconSize + 4
    // Inside a field: no minimum size of its own.
    property bool compact: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    focusPolicy: Qt.StrongFocus
    // Disabled, the symbol is drawn dimmed, as every disabled control is.
    opacity: enabled ? 1 : 0.5
    Accessible.name: toolTip

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // Once clicked, the tip stays away until the pointer leaves: what the
    // click opened (a menu below the button) is not to be covered by it.
    property bool tipSpent: false
    onHoveredChanged: if (!hovered) tipSpent = false
    onPressed: tipSpent = true
    onClicked: tipSpent = true
    ToolTip.visible: hovered && !tipSpent && toolTip !== ""
    ToolTip.delay: 600
    ToolTip.text: toolTip

    contentItem: Item {
        implicitWidth: root.iconSize
        implicitHeight: root.iconSize
        Icon {
            anchors.centerIn: parent
            symbol: root.symbol
            color: root.iconColor
            size: root.iconSize
        }
    }
    background: Rectangle {
        implicitWidth: root.compact ? 0 : Theme.controlHeight
        implicitHeight: root.compact ? 0 : Theme.controlHeight
        radius: root.compact ? height / 2 : Theme.controlRadius
        color: root.down ? Theme.pressed : root.hovered ? Theme.hover : "transparent"
        FocusFrame { control: root }
    }
}
