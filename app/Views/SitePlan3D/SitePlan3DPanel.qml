pragma ComponentBehavior: Bound

import QtQuick
import Tilmora

// The 3D view, made only while `active`: it needs the GPU and its textures.
// The host takes it away safely when the mode changes or the page goes. The
// view lives in a module of its own (Tilmora.Plan3D), loaded with Qt Quick 3D
// when the first view is made, so the app starts without them.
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
        id: host
        anchors.fill: parent
        active: panel.active
        viewModule: "Tilmora.Plan3D"
        viewType: "SitePlan3DView"
        viewProperties: ({
            objectName: "plan3d",
            areas: panel.areas,
            aspect: panel.aspect,
            selectedKey: panel.selectedKey,
            premisesId: panel.premisesId,
            farmName: panel.farmName,
            address: panel.address
        })
    }

    Connections {
        target: host.item
        ignoreUnknownSignals: true
        function onTapped(key: string) { panel.tapped(key) }
    }
}
