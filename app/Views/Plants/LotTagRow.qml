import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One plant of a lot's tag list: its tag (or its lot's, or "Untagged") and its stage.
ItemDelegate {
    id: root
    required property string plantId
    required property var plant
    required property string stage
    topPadding: 8
    bottomPadding: 8
    leftPadding: 16
    rightPadding: 16
    background: Rectangle {
        color: root.hovered ? Theme.hover : Theme.card
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            height: 1
            color: Theme.separator
        }
        FocusFrame { control: root }
    }
    contentItem: RowLayout {
        spacing: 10
        PlantTagLabel {
            plant: root.plant
            fontSize: Theme.footnote
            textColor: Theme.text
            Layout.fillWidth: true
        }
        StatusChip { text: Tr.t(root.stage) }
        Icon { symbol: "chevron.right"; color: Theme.secondaryText; size: Theme.caption }
    }
}
