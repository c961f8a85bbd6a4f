import QtQuick
import QtQuick.Layouts
import Tilmora

// One space of a count: its expected plants and, while the count is open, the
// floor count typed or counted by hand on the counting sheet, saved when it is
// a new whole number of 0 or more.
Item {
    id: root
    required property string entryId
    property var model: null
    property bool editable: false
    readonly property var entry: {
        root.model ? root.model.revision : 0
        return root.model ? root.model.entryData(root.entryId) : ({})
    }
    readonly property bool hasCounted: (root.entry.countedText || "") !== ""
    property string value: ""
    property bool saving: false
    // Read by the model: counts are 64-bit there and stay text here.
    readonly property var typed: {
        root.model ? root.model.revision : 0
        return root.model ? root.model.typedState(root.entryId, root.value) : ({})
    }
    readonly property bool showsBadge: root.typed.showsBadge === true
    readonly property bool showsSave: root.typed.showsSave === true

    implicitHeight: row.implicitHeight + 24
    Component.onCompleted: root.value = root.entry.countedText || ""

    // The number a save under way sends: leaving the field right after Return, or
    // clicking the save button from the field, asks for that same save again.
    property string savingValue: ""

    function commit() {
        if (root.saving && root.savingValue === root.value)
            return
        if (root.model && root.model.commitTyped(root.entryId, root.value)) {
            root.saving = true
            root.savingValue = root.value
        }
    }

    Connections {
        target: root.model
        function onSaveFinished(entryId, saved) {
            if (entryId === root.entryId)
                root.saving = false
        }
    }

    ScanCountSheet {
        id: scanSheet
        onDone: (total) => {
            root.value = String(total)
            root.commit()
        }
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: root.entry.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.text
            }
            Row {
                readonly property bool mismatch: (root.entry.mismatch || "") !== ""
                visible: root.showsBadge
                spacing: 3
                Icon {
                    symbol: parent.mismatch ? "exclamationmark.triangle.fill" : "checkmark"
                    color: parent.mismatch ? Theme.amberText : Theme.moraText
                    size: 12
                }
                Text {
                    // Already translated by the model.
                    text: parent.mismatch ? root.entry.mismatch : Tr.t("Counted")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    font.weight: Font.Medium
                    color: parent.mismatch ? Theme.amberText : Theme.moraText
                }
            }
        }
        Text {
            Layout.preferredWidth: 60
            horizontalAlignment: Text.AlignRight
            text: String(root.entry.expected !== undefined ? root.entry.expected : 0)
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            color: Theme.secondaryText
        }
        RowLayout {
            visible: root.editable
            Layout.preferredWidth: 120
            spacing: 6
            AppToolButton {
                symbol: "barcode.viewfinder"
                toolTip: Tr.t("Count by hand")
                onClicked: scanSheet.present(root.entry.name || "", root.typed.startText || "")
            }
            AppTextField {
                Layout.preferredWidth: 64
                placeholderText: "\u2014"
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                inputMethodHints: Qt.ImhDigitsOnly
                text: root.value
                onTextEdited: root.value = text
                // Return, Tab, a click elsewhere or leaving the page: a typed count is saved
                // however the field is left.
                onEditingFinished: root.commit()
                Accessible.name: (root.entry.name || "") + ", " + Tr.t("Counted")
            }
            Item {
                implicitWidth: 24
                implicitHeight: 24
                Spinner {
                    anchors.centerIn: parent
                    visible: root.saving
                }
                AppToolButton {
                    anchors.centerIn: parent
                    visible: !root.saving && root.showsSave
                    symbol: "checkmark.circle.fill"
                    toolTip: Tr.t("Save count")
                    onClicked: root.commit()
                }
            }
        }
        Text {
            visible: !root.editable
            Layout.preferredWidth: 120
            horizontalAlignment: Text.AlignRight
            text: root.hasCounted ? root.entry.countedText : "\u2014"
            textFormat: Text.PlainText
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.text
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.separator
    }
}
