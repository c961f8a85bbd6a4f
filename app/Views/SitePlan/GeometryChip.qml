import QtQuick
import Tilmora

// One stepper of the geometry editor's panel: a label, a step down, the value, a step up.
Rectangle {
    id: root
    property string label
    property string value
    property string decreaseSymbol: "minus"
    property string increaseSymbol: "plus"
    // Source texts, translated by the buttons.
    property string decreaseTip: "Decrease"
    property string increaseTip: "Increase"
    signal decrease
    signal increase

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.08)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.label !== ""
            text: Tr.t(root.label)
            font.pixelSize: Theme.caption2
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        AppToolButton {
            symbol: root.decreaseSymbol
            toolTip: Tr.t(root.decreaseTip)
            iconColor: Qt.rgba(1, 1, 1, 0.85)
            compact: true
            onClicked: root.decrease()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(42, implicitWidth)
            horizontalAlignment: Text.AlignHCenter
            text: root.value
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: "white"
        }
        AppToolButton {
            symbol: root.increaseSymbol
            toolTip: Tr.t(root.increaseTip)
            iconColor: Qt.rgba(1, 1, 1, 0.85)
            compact: true
            onClicked: root.increase()
        }
    }
}
