import QtQuick
import Tilmora

// A still map of the app's own map item (GeoMap) centred on a coordinate,
// with an optional marker there. It does not react to input. `tileUrlTemplate`
// holds {z}, {x} and {y}; in the dark appearance the map switches at once to
// `darkTileUrlTemplate`, or, without one, dims the light tiles so the map does
// not glare out of a dark screen.
Item {
    id: root
    property real latitude: 0
    property real longitude: 0
    property int zoom: 14
    property string tileUrlTemplate
    property string darkTileUrlTemplate
    readonly property string shownTemplate: Theme.dark && darkTileUrlTemplate !== "" ? darkTileUrlTemplate
                                                                                     : tileUrlTemplate
    property bool showMarker: true
    property string markerTitle
    property color markerColor: Theme.mora
    // The tiles shown now, as {url}.
    readonly property var tiles: geoMap.visibleTileUrls.map(url => ({ url: url }))

    clip: true

    GeoMap {
        id: geoMap
        anchors.fill: parent
        interactive: false
        backgroundColor: Theme.faded(Theme.warmNeutral, 0.5)
        tileUrlTemplate: root.shownTemplate
        latitude: root.latitude
        longitude: root.longitude
        zoom: root.zoom
    }
    Rectangle {
        objectName: "tileDimmer"
        anchors.fill: parent
        visible: Theme.dark && root.darkTileUrlTemplate === "" && root.shownTemplate !== ""
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    Item {
        visible: root.showMarker
        x: root.width / 2
        y: root.height / 2
        Rectangle {
            x: -width / 2
            y: -height
            width: 26
            height: 26
            radius: 13
            color: root.markerColor
            border.color: Theme.card
            border.width: 2
            Icon {
                anchors.centerIn: parent
                symbol: "leaf.fill"
                color: Theme.onAccent
                size: 13
            }
        }
        // The name on a card-coloured label, readable over any tile in
        // light and dark.
        Rectangle {
            visible: root.markerTitle !== ""
            x: -width / 2
            y: 4
            width: Math.min(markerLabel.implicitWidth + 12, root.width - 16)
            height: markerLabel.implicitHeight + 4
            radius: height / 2
            color: Theme.card
            border.color: Theme.separator
            Text {
                id: markerLabel
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 12)
                text: root.markerTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.caption
                font.weight: Font.DemiBold
                color: Theme.text
            }
        }
    }
}
