import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tilmora

// One action of the lot page: a symbol and a label in the brand colour (red when
// destructive), with a small spinner after it while `working`.
T.AbstractButton {
    id: root
    property string symbol
    property bool destructive: false
    property bool working: false

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + leftPadding + rightPadding
    implicitHeight: row.implicitHeight + topPadding + bottomPadding
    leftPadding: 4
    rightPadding: 4
    topPadding: 6
    bottomPadding: 6
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    readonly property color tone: !enabled ? Theme.secondaryText : destructive ? Theme.redText : Theme.moraText

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 10
            Icon { symbol: root.symbol; color: root.tone; size: Theme.subheadline + 2 }
            Text {
                text: root.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: root.tone
                Layout.fillWidth: true
            }
            Spinner { visible: root.working; color: Theme.mora }
        }
    }
    background: Rectangle {
        radius: Theme.controlRadius
        color: root.down ? Theme.pressed : Theme.hover
        visible: (root.hovered || root.down) && root.enabled
        FocusFrame { control: root }
    }
}
