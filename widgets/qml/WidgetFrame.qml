import QtQuick
import TilmoraWidgets

// One placed widget: its background in its family's size, its view, and a
// click that opens the app.
Rectangle {
    id: frame
    required property string kind
    required property string family
    property bool preview: false
    readonly property alias tile: tile
    signal clicked()

    width: WidgetTheme.widgetWidth(family)
    height: WidgetTheme.widgetHeight(family)
    radius: 20
    color: WidgetTheme.widgetBackground

    WidgetTile {
        id: tile
        kind: frame.kind
        family: frame.family
        preview: frame.preview
    }

    Loader {
        id: content
        anchors.fill: parent
        anchors.margins: WidgetTheme.padding
        sourceComponent: frame.kind === "FarmOverviewWidget" ? farmOverview
                       : frame.kind === "WaterStorageWidget" ? waterStorage
                       : frame.kind === "WaterUsageWidget" ? waterUsage
                       : frame.kind === "PlantCensusWidget" ? plantCensus
                       : frame.kind === "PlantAttentionWidget" ? plantAttention
                       : frame.kind === "TagInventoryWidget" ? tagInventory
                       : frame.kind === "DryingRoomWidget" ? dryingRoom
                       : frame.kind === "HarvestSeasonWidget" ? harvestSeason
                       : frame.kind === "TeamActivityWidget" ? teamActivity : null
    }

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
