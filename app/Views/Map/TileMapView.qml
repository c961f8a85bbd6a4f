import QtQuick
import Tilmora

// A still map drawn from XYZ tiles (Web Mercator, 256-pixel tiles), centred
// on a coordinate, with an optional marker there. It does not react to
// input. `tileUrlTemplate` holds {z}, {x} and {y}; in the dark appearance
// the map switches at once to `darkTileUrlTemplate`, or, without one, dims
// the light tiles so the map does not glare out of a dark screen.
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

    clip: true

    readonly property real worldSize: 256 * Math.pow(2, zoom)
    readonly property real centerX: (longitude + 180) / 360 * worldSize
    readonly property real centerY: {
        const lat = Math.max(-85.05112878, Math.min(85.05112878, latitude)) * Math.PI / 180
        return (1 - Math.log(Math.tan(lat) + 1 / Math.cos(lat)) / Math.PI) / 2 * worldSize
    }
    readonly property real originX: centerX - width / 2
    readonly property real originY: centerY - height / 2
    readonly property var tiles: {
        const out = []
        if (width <= 0 || height <= 0 || shownTemplate === "")
            return out
        const n = Math.pow(2, zoom)
        for (let ty = Math.floor(originY / 256); ty <= Math.floor((originY + height) / 256); ++ty) {
            if (ty < 0 || ty >= n)
                continue
            for (let tx = Math.floor(originX / 256); tx <= Math.floor((originX + width) / 256); ++tx) {
                const wrapped = ((tx % n) + n) % n
                out.push({
                    x: tx * 256 - originX,
                    y: ty * 256 - originY,
                    url: shownTemplate.replace("{z}", zoom).replace("{x}", wrapped).replace("{y}", ty)
                })
            }
        }
        return out
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.faded(Theme.warmNeutral, 0.5)
    }
    Repeater {
        model: root.tiles
        delegate: Image {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: 256
            height: 256
            source: modelData.url
            asynchronous: true
            cache: true
        }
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
