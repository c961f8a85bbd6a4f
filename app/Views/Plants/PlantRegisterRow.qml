import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One plant of the register: its tag (or its lot's), space and stage.
ItemDelegate {
    id: root
    required property int index
    required property string rowKey
    required property var tagPlant
    required property string spaceName
    required property string stage
    required property bool selected
    property bool selecting: false
    property bool current: false
    signal activated(int index, int modifiers)

    width: ListView.view ? ListView.view.width : implicitWidth
    padding: 10
    leftPadding: 16
    rightPadding: 16
    background: Rectangle {
        color: root.selected ? Theme.faded(Theme.mora, 0.12) : root.hovered ? Theme.faded(Theme.slate, 0.04) : Theme.card
        border.color: root.current ? Theme.faded(Theme.mora, 0.5) : "transparent"
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            height: 1
            color: Theme.faded(Theme.slate, 0.08)
        }
    }
    onClicked: activated(index, 0)
    TapHandler {
        acceptedModifiers: Qt.ShiftModifier | Qt.ControlModifier | Qt.MetaModifier
        onTapped: function(point) { root.activated(root.index, point.modifiers) }
    }

    contentItem: RowLayout {
        spacing: 10
        Icon {
            visible: root.selecting
            symbol: root.selected ? "checkmark.circle.fill" : "circle"
            color: root.selected ? Theme.mora : Theme.faded(Theme.slate, 0.35)
            size: 20
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            PlantTagLabel {
                plant: root.tagPlant
                fontSize: Theme.footnote
            }
            Text {
                visible: root.spaceName !== ""
                text: root.spaceName
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.faded(Theme.slate, 0.55)
            }
        }
        PlantStageChip { stage: root.stage }
    }
}
