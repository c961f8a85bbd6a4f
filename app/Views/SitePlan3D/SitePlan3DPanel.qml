import QtQuick
import Tilmora

// The 3D view, made only while `active`: it needs the GPU and its textures.
// (A loader of its own file: Qt 6.4 will not load a bound component.)
Item {
    id: panel
    property bool active: false
    property var areas: []
    property real aspect: 4 / 3
    property string selectedKey
    property string premisesId
    property string farmName
    property string address
    signal tapped(string key)

    Loader {
        anchors.fill: parent
        active: panel.active
        sourceComponent: SitePlan3DView {
            objectName: "plan3d"
            areas: panel.areas
            aspect: panel.aspect
            selectedKey: panel.selectedKey
            premisesId: panel.premisesId
            farmName: panel.farmName
            address: panel.address
            onTapped: function(key) { panel.tapped(key) }
        }
    }
}
