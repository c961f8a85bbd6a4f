import QtQuick
import Tilmora

// Finds the farm's address on aerial imagery and frames `metres` of ground
// around it on `map`, once, as a capture screen opens; `located` says whether
// the farm was found (when not, the person finds it by hand). The geocoding is
// the farm map's.
Item {
    id: root
    property GeoMap map
    property string farmName
    property string address
    // The ground shown around the farm, north-south and east-west.
    property real metres: 250
    // Still looking for the address.
    readonly property bool locating: place.state === "loading"
    signal located(bool found)

    visible: false

    FarmMapModel {
        id: place
        name: root.farmName
        address: root.address
        onPlaceChanged: root.settle()
    }
    function settle() {
        if (place.state === "map") {
            if (root.map)
                root.map.showRegion(place.latitude, place.longitude, root.metres, root.metres)
            root.located(true)
        } else if (place.state === "notFound" || place.state === "nothing") {
            root.located(false)
        }
    }
    Component.onCompleted: settle()
}
