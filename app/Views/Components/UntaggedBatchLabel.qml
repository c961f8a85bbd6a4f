import QtQuick
import QtQuick.Layouts
import Tilmora

// The missing-tag mark followed by `text` as given; as an amber chip with
// `chipStyle`.
Rectangle {
    id: root
    required property string text
    property bool chipStyle: false
    property color foreground: Theme.slate
    property int fontSize: Theme.body

    implicitWidth: row.implicitWidth + (chipStyle ? 10 : 0)
    implicitHeight: row.implicitHeight + (chipStyle ? 2 : 0)
    radius: chipStyle ? height / 2 : 0
    color: chipStyle ? Theme.faded(Theme.amber, 0.25) : "transparent"

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: root.chipStyle ? 3 : 4
        MissingTagIndicator {}
        Text {
            text: root.text
            textFormat: Text.PlainText
            font.pixelSize: root.chipStyle ? Theme.caption2 : root.fontSize
            font.weight: root.chipStyle ? Font.DemiBold : Font.Normal
            color: root.chipStyle ? Theme.slate : root.foreground
        }
    }
}
