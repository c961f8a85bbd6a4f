import QtQuick
import QtQuick.Layouts
import Tilmora

// The first of the tags a lot's plants get when they leave the immature stages
// (a tag each, counted up from it), and the line under it saying what the run
// gives. `text`, `footer` and `footerIsError` come from the sheet's model;
// `edited` hands back what was typed. A split-off lot's own lot tag is asked the
// same way, under its own header and label.
ColumnLayout {
    id: root
    property string header: "Plant tags"
    property string label: "First plant tag"
    property string text
    property string footer
    property bool footerIsError: false
    signal edited(string text)

    spacing: 6
    Layout.fillWidth: true
    FormSection {
        header: root.header
        Layout.fillWidth: true
        AppTextField {
            Layout.fillWidth: true
            placeholderText: Tr.t(root.label)
            Accessible.name: Tr.t(root.label)
            font.family: "monospace"
            font.pixelSize: Theme.subheadline
            font.capitalization: Font.AllUppercase
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            text: root.text
            onTextEdited: root.edited(text)
        }
    }
    Text {
        text: root.footer
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: root.footerIsError ? Theme.redText : Theme.secondaryText
        Layout.fillWidth: true
        Layout.leftMargin: 14
    }
}
