pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The living plant lots of the space and the spaces directly inside it, with
// adding, replanting and merging above them and quick actions on each lot.
FormSection {
    id: root
    // The page's model; a blank one when the section stands alone.
    property SpaceDetailViewModel model: SpaceDetailViewModel {}
    signal addRequested
    signal replantRequested
    signal mergeRequested
    signal batchOpened(string batchId)
    signal harvestRequested(string batchId)
    signal splitRequested(string batchId)
    signal statusRequested(string batchId, string mode)

    readonly property bool canCreate: model.canAddPlants
    readonly property bool canUpdate: model.canUpdatePlants
    readonly property bool canHarvest: model.canHarvest
    // A person who may do none of the quick actions gets no menu at all.
    readonly property bool hasQuickActions: canHarvest || canUpdate

    header: "Plants"
    footer: model.plantsFooter

    // `label` is a source text.
    component ActionButton: AppButton {
        property string label
        // Where a label's translation depends on its use ("Replanted" as an action).
        property string context
        role: "flat"
        text: context !== "" ? Tr.tIn(label, context) : Tr.t(label)
        leftPadding: 4
        Layout.alignment: Qt.AlignLeft
    }

    ActionButton {
        visible: root.canCreate
        symbol: "plus.circle.fill"
        label: "Add plants here"
        onClicked: root.addRequested()
    }
    ActionButton {
        visible: root.canCreate
        symbol: "leaf.arrow.circlepath"
        label: "Replanted"
        context: "action"
        onClicked: root.replantRequested()
    }
    ActionButton {
        visible: root.model.canMerge
        symbol: "arrow.triangle.merge"
        label: "Merge batches…"
        onClicked: root.mergeRequested()
    }
    Text {
        visible: root.model.showNoPlants
        text: Tr.t("No living plants here right now.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    LayoutRepeater {
        model: root.model.batches
        delegate: PressableCard {
            id: lot
            required property string batchId
            required property string countText
            required property string cultivarName
            required property string tagLabel
            required property string untaggedText
            required property string stage
            required property bool harvestEnabled
            required property bool splitEnabled
            required property bool stageEnabled
            Layout.fillWidth: true
            topPadding: 2
            bottomPadding: 2
            radius: Theme.controlRadius
            Accessible.name: lot.countText + " " + lot.cultivarName
            onClicked: root.batchOpened(lot.batchId)
            onPressAndHold: {
                if (root.hasQuickActions)
                    lotMenu.popup()
            }
            // Above the card, so a right click never reaches the card itself (a
            // control takes any button's click as its own): it asks for the menu,
            // and for someone with no quick action it does nothing rather than
            // open the lot.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.RightButton
                onClicked: if (root.hasQuickActions) lotMenu.popup()
            }
            AppMenu {
                id: lotMenu
                AppMenuItem {
                    visible: root.canHarvest
                    height: visible ? implicitHeight : 0
                    enabled: lot.harvestEnabled
                    text: Tr.t("Harvest entire lot")
                    onTriggered: root.harvestRequested(lot.batchId)
                }
                AppMenuItem {
                    visible: root.canUpdate
                    height: visible ? implicitHeight : 0
                    enabled: lot.splitEnabled
                    text: Tr.t("Move / split…")
                    onTriggered: root.splitRequested(lot.batchId)
                }
                AppMenuItem {
                    visible: root.canUpdate
                    height: visible ? implicitHeight : 0
                    enabled: lot.stageEnabled
                    text: Tr.t("Change stage…")
                    onTriggered: root.statusRequested(lot.batchId, "stage")
                }
                AppMenuSection {
                    visible: root.canUpdate
                    height: visible ? implicitHeight : 0
                }
                AppMenuItem {
                    visible: root.canUpdate
                    height: visible ? implicitHeight : 0
                    enabled: lot.stageEnabled
                    destructive: true
                    text: Tr.t("Destroy / kill out…")
                    onTriggered: root.statusRequested(lot.batchId, "destroy")
                }
            }
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    // A layout grows no wider than its children allow; without a
                    // cultivar name none of them grows, and the stage chip would
                    // follow the count instead of keeping the trailing edge.
                    Layout.maximumWidth: Infinity
                    spacing: 4
                    RowLayout {
                        spacing: 5
                        Text {
                            text: lot.countText
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.bold: true
                            color: Theme.text
                        }
                        Text {
                            visible: lot.cultivarName !== ""
                            Layout.fillWidth: true
                            text: lot.cultivarName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    RowLayout {
                        spacing: 5
                        Text {
                            visible: lot.tagLabel !== ""
                            text: lot.tagLabel
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.family: "monospace"
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                        UntaggedBatchLabel {
                            visible: lot.tagLabel !== "" && lot.untaggedText !== ""
                            text: lot.untaggedText
                            chipStyle: true
                        }
                        UntaggedBatchLabel {
                            visible: lot.tagLabel === ""
                            text: Tr.t("Untagged")
                            fontSize: Theme.caption
                            foreground: Theme.secondaryText
                        }
                    }
                }
                StatusChip {
                    text: lot.stage
                    color: Theme.moraLight
                    foreground: Theme.moraDark
                }
            }
        }
    }
}
