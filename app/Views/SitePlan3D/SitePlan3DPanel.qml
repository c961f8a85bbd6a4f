pragma ComponentBehavior: Bound

import QtQuick
import Tilmora

// The 3D view, made only while `active`: it needs the GPU and its textures.
// The host takes it away safely when the mode changes or the page goes.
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

    Scene3DHost {
        anchors.fill: parent
        active: panel.active
        component: Component {
            SitePlan3DView {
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
}
