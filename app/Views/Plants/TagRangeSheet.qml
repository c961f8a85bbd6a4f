import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Two tags, first and last, that select every plant whose tag lies between
// them (an empty last tag: every tag at or after the first).
Sheet {
    id: root
    property string firstAvailableTag
    // Offered under the field being typed in.
    property var suggestions: []
    signal suggest(string typed)
    signal select(string first, string last)
    preferredWidth: 460

    onOpened: { firstField.text = ""; lastField.text = ""; firstField.forceActiveFocus() }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            text: Tr.t("Select tag range")
            textFormat: Text.PlainText
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.slate
            Layout.topMargin: 18
            Layout.leftMargin: 20
        }
        Text {
            visible: root.firstAvailableTag !== ""
            text: Tr.t("First tag") + ": " + root.firstAvailableTag
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            font.family: "monospace"
            color: Theme.faded(Theme.slate, 0.6)
            Layout.leftMargin: 20
        }
        TextField {
            id: firstField
            placeholderText: Tr.t("First tag")
            font.family: "monospace"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            onTextEdited: root.suggest(text)
        }
        TextField {
            id: lastField
            placeholderText: Tr.t("Last tag (optional)")
            font.family: "monospace"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            onTextEdited: root.suggest(text)
        }
        Flow {
            spacing: 6
            visible: root.suggestions.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Repeater {
                model: root.suggestions
                delegate: Button {
                    required property string modelData
                    text: modelData
                    flat: true
                    font.family: "monospace"
                    font.pixelSize: Theme.caption
                    onClicked: {
                        if (lastField.activeFocus)
                            lastField.text = modelData
                        else
                            firstField.text = modelData
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Item { Layout.fillWidth: true }
            Button {
                text: Tr.t("Cancel")
                flat: true
                onClicked: root.close()
            }
            Button {
                text: Tr.t("Select")
                highlighted: true
                enabled: firstField.text.replace(/^[ \t]+|[ \t]+$/g, "") !== ""
                onClicked: {
                    root.select(firstField.text, lastField.text)
                    root.close()
                }
            }
        }
    }
}
