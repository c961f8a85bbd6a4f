import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Packs a harvest into 1 to 50 boxes under one shared Metrc package tag or one
// tag per box; box numbers continue after the boxes packed before.
HarvestSheetFrame {
    id: root
    property string harvestId
    property string batchName
    property int boxesSoFar: 0
    property string premisesId
    // boxes: how many were packed.
    signal packed(int boxes)

    property int boxCount: 1
    property bool perBoxTags: false
    property var boxTags: [""]
    // Which field the next-tag suggestion fills: "shared" or "boxes".
    property string suggestionTarget: "shared"

    title: "Pack Harvest"
    confirmText: "Pack"
    confirmEnabled: actions.packValid(perBoxTags, sharedTag.text, boxTags, boxCount)
    working: actions.busy && !actions.suggesting
    errorText: actions.errorText
    onConfirmed: actions.pack(root.harvestId, root.boxCount, root.perBoxTags, sharedTag.text, root.boxTags, notes.text)
    onAboutToShow: {
        boxCount = 1
        perBoxTags = false
        boxTags = [""]
        sharedTag.text = ""
        notes.text = ""
        actions.clearError()
    }
    onBoxCountChanged: boxTags = actions.resizedBoxTags(boxTags, boxCount)

    function setBoxTag(index, text) {
        const tags = actions.resizedBoxTags(root.boxTags, Math.max(root.boxCount, index + 1))
        tags[index] = text
        root.boxTags = tags
    }

    HarvestSheetModel {
        id: actions
        onSaved: function(value) {
            root.packed(value)
            root.close()
        }
        onSuggested: function(tag) {
            if (root.suggestionTarget === "shared")
                sharedTag.text = tag
            else
                root.boxTags = actions.filledBoxTags(tag, root.boxCount)
        }
    }

    FormSection {
        footer: root.boxesSoFar >= 1
                ? Tr.t("Box numbering continues from") + " #" + (root.boxesSoFar + 1) + "."
                : ""
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: Tr.t("Boxes to pack")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.slate
            }
            Item { Layout.fillWidth: true }
            SpinBox {
                from: 1
                to: 50
                value: root.boxCount
                editable: true
                onValueModified: root.boxCount = value
                Accessible.name: Tr.t("Boxes to pack")
            }
        }
        Switch {
            Layout.fillWidth: true
            text: Tr.t("Different tag per box")
            checked: root.perBoxTags
            onToggled: root.perBoxTags = checked
        }
    }

    FormSection {
        visible: root.perBoxTags
        header: "Package tags"
        footer: "Scan or fill the first available package tag; the rest of the boxes continue the sequence. Package tags go on boxes of finished product — a separate range from plant tags."
        Button {
            visible: root.premisesId !== ""
            flat: true
            text: actions.suggesting ? Tr.t("Finding the next tag…") : Tr.t("Use next available tags")
            enabled: !actions.suggesting
            icon.name: ""
            onClicked: {
                root.suggestionTarget = "boxes"
                actions.suggestPackageTag(root.premisesId)
            }
        }
        Repeater {
            model: root.boxCount
            delegate: TextField {
                required property int index
                readonly property string label: Tr.t("Box") + " " + (root.boxesSoFar + index + 1) + " " + Tr.t("package tag")
                Layout.fillWidth: true
                placeholderText: label
                text: index < root.boxTags.length ? root.boxTags[index] : ""
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                selectByMouse: true
                Accessible.name: label
                onTextEdited: root.setBoxTag(index, text)
            }
        }
    }

    FormSection {
        visible: !root.perBoxTags
        header: "Package tag"
        footer: "Scan a sticker or fill the first available package tag. Applied to every box in this packing session. Package tags are a separate range from plant tags."
        Button {
            visible: root.premisesId !== ""
            flat: true
            text: actions.suggesting ? Tr.t("Finding the next tag…") : Tr.t("Use next available tag")
            enabled: !actions.suggesting
            onClicked: {
                root.suggestionTarget = "shared"
                actions.suggestPackageTag(root.premisesId)
            }
        }
        TextField {
            id: sharedTag
            Layout.fillWidth: true
            placeholderText: Tr.t("Shared package tag for all boxes")
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            selectByMouse: true
            Accessible.name: Tr.t("Shared package tag for all boxes")
        }
    }

    FormSection {
        TextField {
            id: notes
            Layout.fillWidth: true
            placeholderText: Tr.t("Notes (optional)")
            selectByMouse: true
            Accessible.name: Tr.t("Notes (optional)")
        }
    }
}
