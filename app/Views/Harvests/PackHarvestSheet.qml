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
    // Each box's weight in the chosen unit: the package's quantity in Metrc (all blank: not weighed).
    property var boxWeights: [""]
    // The unit the typed weights are in: a change of unit converts them.
    property string shownUnit: WeightUnit.unit
    // The box whose tag the capture sheet gives, or -1 for the shared tag.
    property int scanningBoxIndex: -1

    title: "Pack Harvest"
    confirmText: "Pack"
    // A box count typed out of range keeps the last good count: "Pack" waits,
    // and the line under the count says why.
    readonly property string boxCountProblem: boxesField.acceptableInput ? ""
                                              : parseInt(boxesField.text) > 50 ? QT_TR_NOOP("At most 50 boxes.")
                                              : QT_TR_NOOP("At least one box.")
    readonly property string weightsProblem: actions.boxWeightsProblem(boxWeights, boxCount, WeightUnit.unit)
    confirmEnabled: boxCountProblem === "" && weightsProblem === ""
                    && actions.packValid(perBoxTags, sharedTag.text, boxTags, boxCount)
    working: actions.busy
    errorText: actions.errorText
    onConfirmed: actions.packWeighed(root.harvestId, root.boxCount, root.perBoxTags, sharedTag.text, root.boxTags,
                                     notes.text, root.boxWeights, WeightUnit.unit)
    onAboutToShow: {
        boxCount = 1
        perBoxTags = false
        boxTags = [""]
        boxWeights = [""]
        shownUnit = WeightUnit.unit
        sharedTag.text = ""
        notes.text = ""
        actions.clearError()
    }
    onBoxCountChanged: {
        boxTags = actions.resizedBoxTags(boxTags, boxCount)
        boxWeights = actions.resizedBoxTags(boxWeights, boxCount)
    }

    Connections {
        target: WeightUnit
        function onUnitChanged() {
            root.boxWeights = root.boxWeights.map(function(w) {
                return actions.convertField(w, root.shownUnit, WeightUnit.unit)
            })
            root.shownUnit = WeightUnit.unit
        }
    }

    function setBoxWeight(index, text) {
        const weights = actions.resizedBoxTags(root.boxWeights, Math.max(root.boxCount, index + 1))
        weights[index] = text
        root.boxWeights = weights
    }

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
    }

    FormSection {
        footer: root.boxesSoFar >= 1
                ? "Box numbering continues from #" + (root.boxesSoFar + 1) + "."
                : ""
        RowLayout {
            Layout.fillWidth: true
            Text {
                text: Tr.t("Boxes to pack")
                textFormat: Text.PlainText
                font.pixelSize: Theme.body
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            AppTextField {
                id: boxesField
                Layout.preferredWidth: Theme.body * 4
                clearable: false
                horizontalAlignment: TextInput.AlignRight
                inputMethodHints: Qt.ImhDigitsOnly
                validator: IntValidator { bottom: 1; top: 50 }
                text: String(root.boxCount)
                Accessible.name: Tr.t("Boxes to pack")
                onTextEdited: if (acceptableInput) root.boxCount = parseInt(text)
                onEditingFinished: text = Qt.binding(() => String(root.boxCount))
            }
            AppToolButton {
                symbol: "minus"
                toolTip: Tr.t("Fewer")
                enabled: root.boxCount > 1
                autoRepeat: true
                onClicked: root.boxCount = root.boxCount - 1
            }
            AppToolButton {
                symbol: "plus"
                toolTip: Tr.t("More")
                enabled: root.boxCount < 50
                autoRepeat: true
                onClicked: root.boxCount = root.boxCount + 1
            }
        }
        ErrorLine {
            Layout.fillWidth: true
            text: root.boxCountProblem === "" ? "" : Tr.t(root.boxCountProblem)
        }
        AppSwitch {
            font.pixelSize: Theme.body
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
        Loader {
            Layout.fillWidth: true
            // Asks for the next tags only while the form is open.
            active: root.visible && root.premisesId !== ""
            sourceComponent: UseNextAvailableTagButton {
                premisesId: root.premisesId
                kind: "package"
                purpose: "assign"
                tagCount: root.boxCount
                onFilled: function(first, last) { root.boxTags = actions.filledBoxTags(first, root.boxCount) }
            }
        }
        LayoutRepeater {
            model: root.boxCount
            delegate: RowLayout {
                id: boxRow
                required property int index
                readonly property string label: Tr.format("Box {0} package tag", root.boxesSoFar + index + 1)
                Layout.fillWidth: true
                spacing: 10
                AppTextField {
                    Layout.fillWidth: true
                    placeholderText: boxRow.label
                    text: boxRow.index < root.boxTags.length ? root.boxTags[boxRow.index] : ""
                    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                    selectByMouse: true
                    Accessible.name: boxRow.label
                    onTextEdited: root.setBoxTag(boxRow.index, text)
                }
                AppToolButton {
                    symbol: "barcode.viewfinder"
                    toolTip: Tr.t("Scan package tag") + " — " + boxRow.label
                    onClicked: {
                        root.scanningBoxIndex = boxRow.index
                        capture.open()
                    }
                }
            }
        }
    }

    FormSection {
        visible: !root.perBoxTags
        header: "Package tag"
        footer: "Scan a sticker or fill the first available package tag. Applied to every box in this packing session. Package tags are a separate range from plant tags."
        Loader {
            Layout.fillWidth: true
            active: root.visible && root.premisesId !== ""
            sourceComponent: UseNextAvailableTagButton {
                premisesId: root.premisesId
                kind: "package"
                purpose: "assign"
                tagCount: 1
                onFilled: function(first, last) { sharedTag.text = first }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextField {
                id: sharedTag
                Layout.fillWidth: true
                placeholderText: Tr.t("Shared package tag for all boxes")
                inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                selectByMouse: true
                Accessible.name: Tr.t("Shared package tag for all boxes")
            }
            AppToolButton {
                symbol: "barcode.viewfinder"
                toolTip: Tr.t("Scan package tag")
                onClicked: {
                    root.scanningBoxIndex = -1
                    capture.open()
                }
            }
        }
    }

    FormSection {
        header: "Box weights"
        footer: "Each box's weight is its package's quantity in Metrc. Weigh every box, or leave them all empty."
        WeightUnitPicker {}
        LayoutRepeater {
            model: root.boxCount
            delegate: AppTextField {
                id: weightField
                required property int index
                readonly property string label: Tr.format("Box {0} weight ({1})",
                                                          [root.boxesSoFar + index + 1, WeightUnit.unit])
                Layout.fillWidth: true
                placeholderText: weightField.label
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                selectByMouse: true
                Accessible.name: weightField.label
                text: weightField.index < root.boxWeights.length ? root.boxWeights[weightField.index] : ""
                onTextEdited: root.setBoxWeight(weightField.index, text)
            }
        }
        ErrorLine {
            Layout.fillWidth: true
            text: root.weightsProblem
        }
    }

    FormSection {
        AppTextField {
            id: notes
            Layout.fillWidth: true
            placeholderText: Tr.t("Notes (optional)")
            selectByMouse: true
            Accessible.name: Tr.t("Notes (optional)")
        }
    }

    TagCaptureSheet {
        id: capture
        onCodeCaptured: function(code) {
            if (root.scanningBoxIndex < 0)
                sharedTag.text = code
            else
                root.setBoxTag(root.scanningBoxIndex, code)
        }
        onDismissed: root.scanningBoxIndex = -1
    }
}
