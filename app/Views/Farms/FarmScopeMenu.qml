import QtQuick
import QtQuick.Layouts
import QtQml.Models
import Tilmora

// The farm-scope choice of the list screens' top bars: all farms, or one
// active farm of the organization. It only sets AppModel.selectedFarmId (also
// to the value it already has); each host reloads for the new scope.
AppButton {
    id: root
    readonly property bool farmSelected: AppModel.selectedFarmId !== ""
    // The farm name's widest (elided beyond).
    property real maximumTextWidth: 160
    readonly property string farmName: AppModel.selectedFarm.name !== undefined ? AppModel.selectedFarm.name : ""

    role: "flat"
    horizontalPadding: 8
    text: root.farmName !== "" ? root.farmName : Tr.t("All farms")
    Accessible.role: Accessible.ButtonMenu
    onClicked: menu.openUnder(root, 0)

    contentItem: RowLayout {
        spacing: 5
        Icon {
            symbol: root.farmSelected ? "leaf.fill" : "globe.americas.fill"
            color: Theme.moraText
            size: Theme.iconSize
        }
        Text {
            Layout.maximumWidth: root.maximumTextWidth
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            color: Theme.moraText
        }
        Icon {
            symbol: "chevron.down"
            color: Theme.moraText
            size: Theme.caption
        }
    }

    AppMenu {
        id: menu
        AppMenuItem {
            text: Tr.t("All farms")
            checked: !root.farmSelected
            onTriggered: AppModel.selectedFarmId = ""
        }
        Instantiator {
            model: AppModel.farms
            onObjectAdded: function(index, object) { menu.insertItem(index + 1, object) }
            onObjectRemoved: function(index, object) { menu.removeItem(object) }
            delegate: AppMenuItem {
                required property var modelData
                text: modelData.name
                checked: AppModel.selectedFarmId === modelData.id
                onTriggered: AppModel.selectedFarmId = modelData.id
            }
        }
    }
}
