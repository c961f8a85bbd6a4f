import QtQuick
import QtQuick.Layouts
import Tilmora

// One sidebar entry: a tab's symbol and translated title; selects the tab.
PressableCard {
    id: root
    required property string tab
    readonly property bool selected: Router.tab === tab

    implicitHeight: Theme.controlHeight
    radius: 8
    hoverWash: false
    scale: 1
    Accessible.role: Accessible.PageTab
    Accessible.selected: selected
    Accessible.name: Tr.t(Router.titleOf(tab))
    onClicked: Router.selectTab(tab)

    background: Rectangle {
        radius: 8
        color: root.selected ? Theme.faded(Theme.mora, Theme.dark ? 0.3 : 0.16) : root.down ? Theme.pressed : root.hovered ? Theme.hover : "transparent"
    }
    contentItem: RowLayout {
        spacing: 10
        Icon {
            Layout.leftMargin: 10
            symbol: Router.symbolOf(root.tab)
            color: root.selected ? Theme.moraText : Theme.secondaryText
            size: Theme.iconSize + 2
        }
        Text {
            Layout.fillWidth: true
            text: Tr.t(Router.titleOf(root.tab))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.body
            font.weight: root.selected ? Font.DemiBold : Font.Normal
            color: root.selected ? Theme.moraText : Theme.text
        }
    }
}
