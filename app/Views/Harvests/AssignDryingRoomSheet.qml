pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Places a harvest in a drying or processing space of its farm, or moves it.
HarvestSheetFrame {
    id: root
    property string harvestId
    property string premisesId
    // The space of the current placement, or "" when the harvest is not placed.
    property string currentLocationId
    signal assigned

    property string selectedId: ""

    title: currentLocationId === "" ? "Assign drying room" : "Change drying room"
    confirmText: "Save"
    confirmEnabled: selectedId !== "" && selectedId !== currentLocationId
    working: actions.busy && !actions.roomsLoading
    errorText: actions.errorText
    onConfirmed: actions.assignRoom(root.harvestId, root.selectedId)
    onAboutToShow: {
        selectedId = ""
        actions.clearError()
        actions.loadRooms(root.premisesId)
    }

    HarvestSheetModel {
        id: actions
        onRoomsChanged: if (!roomsLoading) root.selectedId = root.currentLocationId
        onSaved: {
            root.assigned()
            root.close()
        }
    }

    BrandLoadingView {
        visible: actions.roomsLoading
        variant: "compact"
        markSize: 40
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredHeight: 80
        Layout.preferredWidth: 80
    }

    FormSection {
        visible: !actions.roomsLoading && actions.rooms.length > 0
        header: "Drying room"
        footer: "Moving a harvest to a new room removes it from its old one."
        LayoutRepeater {
            model: actions.rooms
            delegate: ListRow {
                id: row
                required property var modelData
                Layout.fillWidth: true
                padding: 6
                separator: false
                Accessible.name: modelData.name
                onClicked: root.selectedId = modelData.id
                contentItem: RowLayout {
                    spacing: 8
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Text {
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.body
                            color: Theme.text
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        Text {
                            visible: row.modelData.typeLabel !== ""
                            text: row.modelData.typeLabel
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    Text {
                        visible: row.modelData.id === root.currentLocationId
                        text: Tr.t("Current")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption2
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                    Icon {
                        visible: row.modelData.id === root.selectedId
                        symbol: "checkmark"
                        color: Theme.moraText
                        size: 16
                    }
                }
            }
        }
    }

    FormSection {
        visible: !actions.roomsLoading && actions.rooms.length === 0
        Text {
            Layout.fillWidth: true
            text: Tr.t("No drying or processing spaces on this farm yet. Add one from the farm's spaces first.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
        }
    }
}
