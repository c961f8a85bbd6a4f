import QtQuick
import Tilmora

// "Place on map" over the whole window, as the 3D plan view presents it. The
// screen is made each time the cover opens (it centres the map as it starts)
// and goes when it closes. (A loader of its own file: Qt 6.4 will not load a
// bound component.)
Cover {
    id: root
    objectName: "mapAlignmentCover"
    required property string premisesId
    property string farmName
    property string address
    property var areas: []
    property real aspect: 4 / 3
    property var existing: ({})
    signal saveRequested(var anchor)
    signal removeRequested

    contentItem: Loader {
        active: root.visible
        sourceComponent: Component {
            SitePlanMapAlignmentView {
                premisesId: root.premisesId
                farmName: root.farmName
                address: root.address
                areas: root.areas
                aspect: root.aspect
                existing: root.existing
                onSaveRequested: anchor => root.saveRequested(anchor)
                onRemoveRequested: root.removeRequested()
                onCloseRequested: root.close()
            }
        }
    }
}
