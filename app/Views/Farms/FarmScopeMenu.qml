import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// The farm-scope choice of the list screens' top bars: all farms, or one. It
// only sets AppModel.selectedFarmId; each host reloads for the new scope.
ToolButton {
    id: root
    readonly property bool farmSelected: AppModel.selectedFarmId !== ""
    readonly property string farmName: AppModel.selectedFarm.name !== undefined ? AppModel.selectedFarm.name : ""

    onClicked: menu.popup(root, 0, root.height)

    contentItem: RowLayout {
        spacing: 5
        Icon {
            symbol: root.farmSelected ? "leaf.fill" : "globe.americas.fill"
            color: Theme.mora
            size: Theme.caption
        }
        Text {
            Layout.maximumWidth: 160
            text: root.farmName !== "" ? root.farmName : Tr.t("All farms")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.mora
        }
        Icon {
            symbol: "chevron.down"
            color: Theme.faded(Theme.mora, 0.6)
            size: Theme.caption2
        }
    }

    Menu {
        id: menu
        MenuItem {
            text: Tr.t("All farms")
            checkable: true
            checked: !root.farmSelected
            onTriggered: AppModel.selectedFarmId = ""
        }
        Instantiator {
            model: AppModel.farms
            onObjectAdded: function(index, object) { menu.insertItem(index + 1, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
            delegate: MenuItem {
                required property var modelData
                text: modelData.name
                checkable: true
                checked: AppModel.selectedFarmId === modelData.id
                onTriggered: AppModel.selectedFarmId = modelData.id
            }
        }
    }
}
