import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A plan's key: one line per kind of structure (with how many and their size)
// and the notes the reading kept. Nothing at all when both are empty.
Rectangle {
    id: root
    property var entries: []
    property var notes: []

    visible: root.entries.length > 0 || root.notes.length > 0
    implicitHeight: visible ? keyColumn.implicitHeight + 24 : 0
    radius: 14
    color: Theme.card

    ColumnLayout {
        id: keyColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 8
        Label {
            text: Tr.t("Key").toUpperCase()
            font.pixelSize: Theme.caption
            font.bold: true
            color: Theme.secondaryText
        }
        LayoutRepeater {
            model: root.entries
            delegate: RowLayout {
                id: keyRow
                required property var modelData
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    implicitWidth: 18
                    implicitHeight: 14
                    radius: 3
                    color: Theme.tints[Format.locationTint(keyRow.modelData.type)] || Theme.mora
                    border.color: Theme.faded(Theme.moraDark, 0.35)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        // A long name ends in "…" inside the card, its count still beside it.
                        RowLayout {
                            width: Math.min(implicitWidth, parent.width)
                            spacing: 6
                            Label {
                                Layout.fillWidth: true
                                Layout.maximumWidth: implicitWidth
                                elide: Text.ElideRight
                                text: keyRow.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Label {
                                visible: keyRow.modelData.count >= 2
                                text: "×" + keyRow.modelData.count
                                font.pixelSize: Theme.caption
                                font.bold: true
                                color: Theme.moraText
                            }
                        }
                        Label {
                            visible: keyRow.modelData.dimension !== ""
                            text: keyRow.modelData.dimension
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: Tr.t(keyRow.modelData.typeLabel)
                        font.pixelSize: Theme.caption2
                        color: Theme.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        visible: keyRow.modelData.notes !== ""
                        text: keyRow.modelData.notes
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            visible: root.notes.length > 0
            spacing: 4
            Label {
                text: Tr.t("Notes").toUpperCase()
                font.pixelSize: Theme.caption2
                font.bold: true
                color: Theme.secondaryText
            }
            LayoutRepeater {
                model: root.notes
                delegate: Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: "▪ " + modelData
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
