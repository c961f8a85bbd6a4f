import QtQuick

// The age of data more than twelve hours old; nothing (and no room) otherwise.
Row {
    id: root
    property string text
    visible: text !== ""
    spacing: 3
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        symbol: "clock.arrow.circlepath"
        color: WidgetTheme.secondaryText
        size: 10
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: WidgetTheme.caption2
        font.weight: Font.Medium
        color: WidgetTheme.secondaryText
        maximumLineCount: 1
    }
}
