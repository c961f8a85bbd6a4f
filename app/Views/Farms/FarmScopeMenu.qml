import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// The farm-scope choice of the list screens' top bars: all farms, or one
// active farm of the organization. It only sets AppModel.selectedFarmId (also
// to the value it already has); each host reloads for the new scope.
ToolButton {
    id: root
    readonly property bool farmSelected: AppModel.selectedFarmId !== ""
    readonly property string farmName: AppModel.selectedFarm.name !== undefined ? AppModel.selectedFarm.name : ""

    Accessible.name: farmName !== "" ? farmName : Tr.t("All farms")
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

    component ScopeItem: MenuItem {
        id: entry
        property string symbol
        contentItem: RowLayout {
            spacing: 8
            Icon {
                symbol: entry.symbol
                color: Theme.mora
                size: 15
            }
            Text {
                Layout.fillWidth: true
                text: entry.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.body
                color: Theme.slate
            }
        }
    }

    Menu {
        id: menu
        ScopeItem {
            text: Tr.t("All farms")
            symbol: root.farmSelected ? "square.grid.2x2" : "checkmark"
            onTriggered: AppModel.selectedFarmId = ""
        }
        Instantiator {
            model: AppModel.farms
            onObjectAdded: function(index, object) { menu.insertItem(index + 1, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
            delegate: ScopeItem {
                required property var modelData
                text: modelData.name
                symbol: AppModel.selectedFarmId === modelData.id ? "checkmark" : "leaf"
                onTriggered: AppModel.selectedFarmId = modelData.id
            }
        }
    }
}
