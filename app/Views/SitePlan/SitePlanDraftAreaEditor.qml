import QtQuick
import QtQuick.Layouts
import Tilmora

// The card editing the selected draft area: name, type, the area it sits inside, the
// way into the geometry editor with its size on the ground, and its 3D look.
Rectangle {
    id: root
    property SitePlanDraftReviewModel review
    readonly property int index: review ? review.selectedIndex : -1
    readonly property var area: review ? review.selectedArea : ({})
    signal geometryRequested

    implicitHeight: column.implicitHeight + 28
    radius: 16
    color: Theme.card
    border.color: Theme.faded(Theme.mora, 0.5)
    border.width: 1.5

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: Tr.t("Edit area").toUpperCase()
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            AppButton {
                text: Tr.t("Remove")
                symbol: "trash"
                role: "destructiveOutline"
                onClicked: root.review.removeDraftArea(root.area.key)
            }
        }

        AppTextField {
            Layout.fillWidth: true
            placeholderText: Tr.t("Area name")
            text: root.area.name || ""
            onTextEdited: root.review.setAreaName(root.index, text)
        }

        PickerRow {
            Layout.fillWidth: true
            title: "Type"
            options: root.review ? root.review.typeOptions : []
            currentValue: root.area.location_type || ""
            onActivated: (value) => root.review.setAreaType(root.index, value)
        }

        PickerRow {
            Layout.fillWidth: true
            title: "Inside"
            options: root.review ? root.review.parentOptions : []
            currentValue: root.area.parent_key || ""
            onActivated: (value) => root.review.setAreaParent(root.index, value)
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        // The way into the geometry editor: what it does, the footprint's size on the
        // ground when the draft has a frame, and the sign of a view opening full size.
        PressableCard {
            id: geometryButton
            objectName: "geometryButton"
            Layout.fillWidth: true
            radius: 12
            Accessible.name: geometryLabel.text
            onClicked: root.geometryRequested()
            contentItem: Rectangle {
                implicitWidth: geometryRow.implicitWidth + 24
                implicitHeight: geometryRow.implicitHeight + 24
                radius: 12
                color: Theme.faded(Theme.moraLight, 0.4)
                RowLayout {
                    id: geometryRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    Icon {
                        symbol: "arrow.up.and.down.and.arrow.left.and.right"
                        color: Theme.moraText
                        size: Theme.subheadline
                    }
                    Text {
                        id: geometryLabel
                        Layout.fillWidth: true
                        text: Tr.t("Move, rotate & resize on map")
                        font.pixelSize: Theme.subheadline
                        font.weight: Font.DemiBold
                        color: Theme.moraText
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: text !== ""
                        text: root.area.footprint || ""
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: Theme.faded(Theme.text, 0.55)
                    }
                    Icon {
                        symbol: "arrow.up.left.and.arrow.down.right"
                        color: Theme.faded(Theme.text, 0.35)
                        size: Theme.caption
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.separator }

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "shapeHeader"
                text: Tr.t("3D shape").toUpperCase()
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            // Always in the row at its full width, shown or not: a text whose width
            // changes while the card comes into view was left where its empty self
            // had been, past the card's trailing edge.
            Text {
                objectName: "typeDefault"
                text: Tr.t("type default")
                opacity: root.area.typeDefault === true ? 1 : 0
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Tr.t("Wall height")
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            AppToolButton { symbol: "minus"; toolTip: Tr.t("Lower"); onClicked: root.review.stepHeight(root.index, -1) }
            Text {
                Layout.minimumWidth: 52
                horizontalAlignment: Text.AlignHCenter
                text: root.area.heightFt || ""
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppToolButton { symbol: "plus"; toolTip: Tr.t("Higher"); onClicked: root.review.stepHeight(root.index, 1) }
        }

        PickerRow {
            Layout.fillWidth: true
            title: "Roof"
            options: root.review ? root.review.roofOptions : []
            currentValue: root.area.roof || ""
            onActivated: (value) => root.review.setRoof(root.index, value)
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Tr.t("Floors")
                font.pixelSize: Theme.subheadline
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            AppToolButton { symbol: "minus"; toolTip: Tr.t("Fewer floors"); onClicked: root.review.stepFloors(root.index, -1) }
            Text {
                Layout.minimumWidth: 52
                horizontalAlignment: Text.AlignHCenter
                text: root.area.floors !== undefined ? String(root.area.floors) : ""
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppToolButton { symbol: "plus"; toolTip: Tr.t("More floors"); onClicked: root.review.stepFloors(root.index, 1) }
        }
    }
}
