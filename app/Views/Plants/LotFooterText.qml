import QtQuick
import QtQuick.Layouts
import Tilmora

// A footer of a lot sheet's section, already translated: `footer` is
// {text, tone} with tone "red", "muted" or "plain".
Text {
    property var footer: ({})
    visible: text !== ""
    text: footer && footer.text ? footer.text : ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.footnote
    color: footer && footer.tone === "red" ? Theme.redText : Theme.secondaryText
    Layout.fillWidth: true
    Layout.leftMargin: 14
    Layout.rightMargin: 14
}
