import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tilmora

// One entry of the narrow window's tab bar: the symbol over a short label,
// the tab's full title as tooltip and accessible name.
T.AbstractButton {
    id: root
    required property string tab
    readonly property bool selected: Router.tab === tab
    readonly property color tint: selected ? Theme.moraText : Theme.secondaryText

    implicitWidth: 48
    implicitHeight: column.implicitHeight + topPadding + bottomPadding
    padding: 4
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: Tr.t(Router.titleOf(tab))
    Accessible.selected: selected
    onClicked: Router.selectTab(tab)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: Tr.t(Router.titleOf(tab))

    contentItem: Item {
        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width
            spacing: 2
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: Router.symbolOf(root.tab)
                color: root.tint
                size: Theme.iconSize + 4
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: Tr.t(Router.shortTitleOf(root.tab))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption2
                font.weight: root.selected ? Font.DemiBold : Font.Normal
                color: root.tint
            }
        }
    }
    background: Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: Theme.controlRadius
        color: root.down ? Theme.pressed : root.hovered ? Theme.hover : "transparent"
        FocusFrame { control: root; offset: 0 }
    }
}
