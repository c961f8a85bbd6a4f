pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A field for one official tag with suggestions from `source` (a TagSource
// of the presenting screen): up to six matches appear under it 200 ms after
// typing stops, with the typed part emphasised. In fill mode the tag stays in
// the field (`text`); otherwise each tag goes out through `committed` and the
// field empties for the next one.
ColumnLayout {
    id: root
    // Shown when empty; already translated.
    property string placeholder
    property alias text: vm.value
    property alias source: vm.source
    // Upper-case tags never offered.
    property alias exclude: vm.exclude
    // The scan button's spoken label; already translated.
    property string scanLabel
    property alias fillOnly: vm.fillOnly
    // The full tag the text stands for, once a suggestion settles it.
    readonly property string resolved: vm.resolved
    signal committed(string tag)

    spacing: 6
    Layout.fillWidth: true

    TagAutocompleteModel {
        id: vm
        onCommitted: function(tag) { root.committed(tag) }
        onReleaseFocus: field.focus = false
        onKeepFocus: field.forceActiveFocus()
    }
    Component.onCompleted: vm.appear()

    TagCaptureSheet { id: capture; onCodeCaptured: function(code) { vm.captured(code) } }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        TagTextField {
            id: field
            placeholderText: root.placeholder
            text: vm.value
            onTextEdited: vm.value = text
            onAccepted: vm.commitValue()
            Layout.fillWidth: true
        }
        Spinner {
            visible: vm.busy
            implicitWidth: Theme.caption
            implicitHeight: Theme.caption
        }
        AppToolButton {
            visible: vm.showAddButton
            symbol: "plus.circle.fill"
            toolTip: Tr.t("Add tag")
            onClicked: vm.commitValue()
        }
        TagScanButton { label: root.scanLabel; onClicked: capture.open() }
    }
    LayoutRepeater {
        model: vm.rows
        delegate: PressableCard {
            id: row
            required property var modelData
            Layout.fillWidth: true
            onClicked: vm.pick(row.modelData.tag)
            Accessible.role: Accessible.Button
            Accessible.name: row.modelData.tag
            contentItem: RowLayout {
                spacing: 8
                Icon { symbol: "tag"; color: Theme.moraText; size: Theme.caption }
                Text {
                    text: row.modelData.before
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.subheadline
                    color: Theme.text
                }
                Text {
                    text: row.modelData.match
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.Bold
                    color: Theme.moraText
                    Layout.leftMargin: -8
                }
                Text {
                    text: row.modelData.after
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: Theme.subheadline
                    color: Theme.text
                    elide: Text.ElideRight
                    Layout.leftMargin: -8
                    Layout.fillWidth: true
                }
                Icon {
                    symbol: vm.fillOnly ? "arrow.up.left" : "plus"
                    color: Theme.moraText
                    size: Theme.caption
                }
            }
        }
    }
}
