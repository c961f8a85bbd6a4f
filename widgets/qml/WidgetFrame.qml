import QtQuick
import TilmoraWidgets

// One placed widget: its background in its family's size, its view, and a
// click that opens the app. A family the widget does not offer is drawn (and
// sized) as its small one. The glanceable families have no card of their own.
Rectangle {
    id: frame
    required property string kind
    required property string family
    property bool preview: false
    readonly property alias tile: tile
    readonly property bool accessory: WidgetTheme.isAccessory(tile.layoutFamily)
    signal clicked()

    width: WidgetTheme.widgetWidth(tile.layoutFamily)
    height: WidgetTheme.widgetHeight(tile.layoutFamily)
    radius: accessory ? 0 : 20
    color: accessory ? "transparent" : WidgetTheme.widgetBackground

    WidgetTile {
        id: tile
        kind: frame.kind
        family: frame.family
        preview: frame.preview
    }

    Loader {
        id: content
        anchors.fill: parent
        anchors.margins: frame.accessory ? 0 : WidgetTheme.padding
        sourceComponent: frame.accessory ? accessoryView
                       : frame.kind === "FarmOverviewWidget" ? farmOverview
                       : frame.kind === "WaterStorageWidget" ? waterStorage
                       : frame.kind === "WaterUsageWidget" ? waterUsage
                       : frame.kind === "PlantCensusWidget" ? plantCensus
                       : frame.kind === "PlantAttentionWidget" ? plantAttention
                       : frame.kind === "TagInventoryWidget" ? tagInventory
                       : frame.kind === "DryingRoomWidget" ? dryingRoom
                       : frame.kind === "HarvestSeasonWidget" ? harvestSeason
                       : frame.kind === "TeamActivityWidget" ? teamActivity : null
    }

    Component { id: accessoryView; AccessoryWidgetView { view: tile.view } }
    Component { id: farmOverview; FarmOverviewWidgetView { view: tile.view } }
    Component { id: waterStorage; WaterStorageWidgetView { view: tile.view } }
    Component { id: waterUsage; WaterUsageWidgetView { view: tile.view } }
    Component { id: plantCensus; PlantCensusWidgetView { view: tile.view } }
    Component { id: plantAttention; PlantAttentionWidgetView { view: tile.view } }
    Component { id: tagInventory; TagInventoryWidgetView { view: tile.view } }
    Component { id: dryingRoom; DryingRoomWidgetView { view: tile.view } }
    Component { id: harvestSeason; HarvestSeasonWidgetView { view: tile.view } }
    Component { id: teamActivity; TeamActivityWidgetView { view: tile.view } }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: frame.clicked()
    }
}
