pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The harvests drying in the space (and the spaces inside it).
FormSection {
    id: root
    // The page's model; a blank one when the section stands alone.
    property SpaceDetailViewModel model: SpaceDetailViewModel {}
    signal harvestRequested(string harvestId)
    signal rackRequested(string placementId)
    readonly property bool canRack: model.canRack

    header: "Drying here"
    footer: root.canRack && model.placementRows.length > 0
            ? "Use a harvest's rack button (or right-click it) to type in which rack it's on." : ""

    Text {
        visible: root.model.placementRows.length === 0
        text: Tr.t("Nothing is drying here right now.")
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.secondaryText
    }
    LayoutRepeater {
        model: root.model.placementRows
        delegate: PressableCard {
            id: placement
            required property var modelData
            Layout.fillWidth: true
            topPadding: 2
            bottomPadding: 2
            radius: Theme.controlRadius
            Accessible.name: placement.modelData.batchName
            onClicked: root.harvestRequested(placement.modelData.harvestId)
            onPressAndHold: if (root.canRack) rackMenu.popup()
            // Above the card, so a right click never reaches the card itself: it
            // asks for the menu, and for someone who may not rack it does nothing
            // rather than open the harvest.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.RightButton
                onClicked: if (root.canRack) rackMenu.popup()
            }
            AppMenu {
                id: rackMenu
                AppMenuItem {
                    text: Tr.t("Set rack…")
                    symbol: "square.stack.3d.up"
                    onTriggered: root.rackRequested(placement.modelData.placementId)
                }
            }
            contentItem: RowLayout {
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    // A layout grows no wider than its children allow: a row
                    // without a count or weight would pull the rack button and
                    // the chip in from the trailing edge.
                    Layout.maximumWidth: Infinity
                    spacing: 4
                    RowLayout {
                        spacing: 5
                        Text {
                            text: placement.modelData.batchName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.subheadline
                            font.bold: true
                            color: Theme.text
                        }
                        Text {
                            visible: text !== ""
                            text: placement.modelData.plantsText || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    RowLayout {
                        spacing: 5
                        visible: (placement.modelData.wetText || placement.modelData.sourcesText || "") !== ""
                        Text {
                            visible: text !== ""
                            text: placement.modelData.wetText || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.amberText
                        }
                        Text {
                            visible: text !== ""
                            Layout.fillWidth: true
                            text: placement.modelData.sourcesText || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    RowLayout {
                        spacing: 5
                        Icon {
                            visible: (placement.modelData.rack || "") !== ""
                            symbol: "square.stack.3d.up"
                            color: Theme.secondaryText
                            size: Theme.caption + 1
                        }
                        Text {
                            visible: text !== ""
                            text: placement.modelData.rack || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                        Text {
                            visible: text !== ""
                            text: placement.modelData.spaceName || ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                        Text {
                            visible: text !== ""
                            text: placement.modelData.startedAt
                                  ? root.model.sinceText(placement.modelData.startedAt, root.model.clock) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
                AppToolButton {
                    visible: root.canRack
                    symbol: "square.stack.3d.up"
                    iconColor: Theme.amberText
                    iconSize: Theme.iconSize
                    toolTip: Tr.t("Rack")
                    onClicked: root.rackRequested(placement.modelData.placementId)
                }
                StatusChip {
                    text: placement.modelData.status
                    color: Theme.moraLight
                    foreground: Theme.moraDark
                }
            }
        }
    }
}
