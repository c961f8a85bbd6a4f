import QtQuick
import QtQuick.Layouts
import Tilmora

// One entry of the narrow window's tab bar.
PressableCard {
    id: root
    required property string tab
    readonly property bool selected: Router.tab === tab

    Accessible.role: Accessible.PageTab
    Accessible.name: Tr.t(Router.titleOf(tab))
    onClicked: Router.selectTab(tab)

    contentItem: ColumnLayout {
        spacing: 2
        Icon {
            Layout.alignment: Qt.AlignHCenter
            symbol: Router.symbolOf(root.tab)
            color: root.selected ? Theme.mora : Theme.faded(Theme.slate, 0.55)
            size: 20
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 4
            text: Tr.t(Router.titleOf(root.tab))
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.caption2
            color: root.selected ? Theme.mora : Theme.faded(Theme.slate, 0.55)
        }
    }
}
