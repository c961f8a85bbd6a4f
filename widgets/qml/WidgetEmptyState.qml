import QtQuick

// No usable snapshot: the widget's symbol over why.
Item {
    id: root
    property string icon
    property color tint: WidgetTheme.mora
    property string message

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 4
        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: root.icon
            color: root.tint
            size: 20
        }
        Text {
            width: parent.width
            text: root.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: WidgetTheme.caption
            color: WidgetTheme.secondaryText
        }
    }
}
