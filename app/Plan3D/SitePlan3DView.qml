pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick3D
import Tilmora
import Tilmora.Plan3D

// The published plan as a 3D model of the farm: drag to orbit, right- or
// middle-drag to pan, wheel or pinch to zoom, click a structure to select it.
// Camera buttons, the satellite ground and the AR file sit in the corners.
Item {
    id: root
    required property var areas
    required property real aspect
    property string selectedKey
    property string premisesId
    property string farmName
    property string address
    signal tapped(string key)

    readonly property alias scene: vm
    readonly property alias view3d: view

    SitePlan3DViewModel {
        id: vm
        areas: root.areas
        aspect: root.aspect
        selectedKey: root.selectedKey
        premisesId: root.premisesId
        shown: root.visible
        onTapped: function(key) { root.tapped(key) }
        onExportChanged: {
            if (vm.exportError !== "" && !errorAlert.visible)
                errorAlert.open()
            else if (vm.exportedPath !== "" && !exportSheet.visible)
                exportSheet.open()
        }
    }

    View3D {
        id: view
        objectName: "view3d"
        anchors.fill: parent
        camera: camera
        environment: SceneEnvironment {
            clearColor: "#E8E4D8"
            backgroundMode: SceneEnvironment.Color
            antialiasingMode: SceneEnvironment.NoAA
        }
        // The sky and earth around the scene, for metal and glass to mirror, as
        // they do in daylight; mirroring nothing, they read black. Looked up as
        // it is: a light probe would be filtered into a 512-pixel cube map at
        // 1,024 samples a pixel before the first frame, about a minute's work
        // for software OpenGL.
        Texture {
            id: skyReflection
            textureData: vm.skyTexture
            mappingMode: Texture.Environment
        }

        PerspectiveCamera {
            id: camera
            position: vm.cameraPosition
            rotation: vm.cameraRotation
            fieldOfView: vm.fieldOfView
            fieldOfViewOrientation: PerspectiveCamera.Vertical
            clipNear: 0.05
            clipFar: 400
        }
        DirectionalLight {
            rotation: vm.keyLightRotation
            color: Qt.rgba(1.0, 0.97, 0.91, 1)
            brightness: 1.0
            castsShadow: true
            shadowFactor: 45
            shadowMapQuality: Light.ShadowMapQualityMedium
            shadowMapFar: 80
            shadowBias: 1.2
        }
        DirectionalLight {
            rotation: vm.fillLightRotation
            color: Qt.rgba(0.78, 0.86, 1.0, 1)
            brightness: 0.24
        }
        DirectionalLight {
            rotation: vm.bounceLightRotation
            color: Qt.rgba(0.98, 0.94, 0.86, 1)
            brightness: 0.11
        }

        // Turf and satellite ground are two pads shown in turn, each keeping
        // its own texture: a texture swapped out of a material and back in is
        // drawn blank by the renderer.
        Model {
            objectName: "groundPad"
            visible: !vm.satelliteGround
            geometry: vm.padGeometry
            receivesShadows: true
            materials: PrincipledMaterial {
                baseColor: vm.grassTexture ? "#FFFFFF" : vm.turfColor
                baseColorMap: Texture {
                    textureData: vm.grassTexture
                    tilingModeHorizontal: Texture.Repeat
                    tilingModeVertical: Texture.Repeat
                    generateMipmaps: true
                    mipFilter: Texture.Linear
                }
                roughness: 1
                metalness: 0
            }
        }
        Model {
            objectName: "satellitePad"
            visible: vm.satelliteGround
            geometry: vm.satellitePadGeometry
            receivesShadows: true
            materials: PrincipledMaterial {
                baseColor: "#FFFFFF"
                baseColorMap: Texture {
                    textureData: vm.satelliteTexture
                    tilingModeHorizontal: Texture.ClampToEdge
                    tilingModeVertical: Texture.ClampToEdge
                    generateMipmaps: true
                    mipFilter: Texture.Linear
                }
                roughness: 1
                metalness: 0
            }
        }
        Model {
            objectName: "groundFrame"
            visible: !vm.satelliteGround
            source: "#Rectangle"
            y: 0.002
            eulerRotation.x: -90
            scale: Qt.vector3d(vm.frameWidth / 100, vm.frameDepth / 100, 1)
            receivesShadows: true
            materials: PrincipledMaterial {
                baseColor: vm.frameColor
                roughness: 0.9
                metalness: 0
                opacity: 0.5
                alphaMode: PrincipledMaterial.Blend
            }
        }

        Repeater3D {
            model: vm.structures
            delegate: Node {
                id: structure
                required property Plan3DStructure modelData
                readonly property bool glazed: modelData.kind === "glazed"
                objectName: "structure:" + modelData.key

                Model {
                    geometry: structure.modelData.geometry
                    castsShadows: true
                    receivesShadows: true
                    materials: PrincipledMaterial {
                        cullMode: Material.NoCulling
                        baseColor: structure.modelData.selected ? structure.modelData.selectedTint
                                                                 : structure.modelData.normalTint
                        baseColorMap: structure.modelData.hasUVs ? surfaceTexture : null
                        normalMap: structure.modelData.hasUVs && vm.buildingNormalTexture
                                   && (structure.modelData.kind === "building" || structure.modelData.kind === "tank")
                                   ? normalTexture : null
                        roughness: structure.glazed ? 0.08 : structure.modelData.kind === "tank" ? 0.22
                                 : structure.modelData.kind === "bed" ? 0.97 : 0.42
                        metalness: structure.glazed ? 0.05 : structure.modelData.kind === "tank" ? 0.78
                                 : structure.modelData.kind === "bed" ? 0 : 0.42
                        // Beds have no lacquer; the others a coat over the metal or glass.
                        clearcoatAmount: structure.glazed ? 0.85 : structure.modelData.kind === "tank" ? 0.45
                                       : structure.modelData.kind === "bed" ? 0 : 0.12
                        clearcoatRoughnessAmount: structure.glazed ? 0.06 : structure.modelData.kind === "tank" ? 0.15
                                                : structure.modelData.kind === "bed" ? 0 : 0.35
                        specularAmount: structure.glazed ? 0.55 : 0.5
                        specularReflectionMap: structure.modelData.kind === "bed" ? null : skyReflection
                        opacity: structure.glazed ? (structure.modelData.selected ? 0.78 : 0.48) : 1
                        alphaMode: structure.glazed ? PrincipledMaterial.Blend : PrincipledMaterial.Opaque
                        emissiveFactor: structure.modelData.selected
                                        ? Qt.vector3d(0.122, 0.361, 0.263).times(structure.glazed ? 0.35 : 0.5)
                                        : Qt.vector3d(0, 0, 0)
                    }
                    Texture {
                        id: surfaceTexture
                        textureData: structure.modelData.kind === "glazed" ? vm.glassTexture
                                   : structure.modelData.kind === "tank" ? vm.tankTexture
                                   : structure.modelData.kind === "bed" ? vm.bedTexture : vm.buildingTexture
                        tilingModeHorizontal: Texture.Repeat
                        tilingModeVertical: Texture.Repeat
                        generateMipmaps: true
                        mipFilter: Texture.Linear
                    }
                    // Mipmapped like the colour: a far roof's ribs otherwise shimmer
                    // into black stripes.
                    Texture {
                        id: normalTexture
                        textureData: vm.buildingNormalTexture
                        tilingModeHorizontal: Texture.Repeat
                        tilingModeVertical: Texture.Repeat
                        generateMipmaps: true
                        mipFilter: Texture.Linear
                    }
                }
                // Flat on the roof, letters' tops towards the plan's top edge: a
                // dark copy a little below and aside, then the light one, so the
                // name reads on a pale glass roof as on a dark one.
                Node {
                    objectName: "labelShadow"
                    visible: structure.modelData.showLabel
                    position: structure.modelData.labelPosition.plus(Qt.vector3d(0.012, -0.012, -0.004))
                    eulerRotation.x: -90
                    scale: Qt.vector3d(0.01, 0.01, 0.01)
                    Text {
                        x: -width / 2
                        y: -height / 2
                        text: structure.modelData.labelText
                        textFormat: Text.PlainText
                        font.pixelSize: 32
                        font.bold: true
                        color: Qt.rgba(0.08, 0.08, 0.08, 0.85)
                    }
                }
                Node {
                    objectName: "labelFront"
                    visible: structure.modelData.showLabel
                    position: structure.modelData.labelPosition
                    eulerRotation.x: -90
                    scale: Qt.vector3d(0.01, 0.01, 0.01)
                    Text {
                        x: -width / 2
                        y: -height / 2
                        text: structure.modelData.labelText
                        textFormat: Text.PlainText
                        font.pixelSize: 32
                        font.bold: true
                        color: Qt.rgba(0.98, 0.98, 0.98, 1)
                    }
                }
            }
        }

        DragHandler {
            id: orbitDrag
            objectName: "orbitDrag"
            target: null
            acceptedButtons: Qt.LeftButton
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad | PointerDevice.Stylus
            property point last
            onActiveChanged: if (active) last = Qt.point(0, 0)
            onTranslationChanged: {
                vm.orbitBy(translation.x - last.x, translation.y - last.y)
                last = Qt.point(translation.x, translation.y)
            }
        }
        DragHandler {
            objectName: "panDrag"
            target: null
            acceptedButtons: Qt.RightButton | Qt.MiddleButton
            property point last
            onActiveChanged: if (active) last = Qt.point(0, 0)
            onTranslationChanged: {
                vm.panBy(translation.x - last.x, translation.y - last.y)
                last = Qt.point(translation.x, translation.y)
            }
        }
        DragHandler {
            // One finger orbits; two move the view.
            target: null
            acceptedDevices: PointerDevice.TouchScreen
            minimumPointCount: 1
            maximumPointCount: 1
            property point last
            onActiveChanged: if (active) last = Qt.point(0, 0)
            onTranslationChanged: {
                vm.orbitBy(translation.x - last.x, translation.y - last.y)
                last = Qt.point(translation.x, translation.y)
            }
        }
        PinchHandler {
            target: null
            property real lastScale: 1
            property vector2d lastTranslation: Qt.vector2d(0, 0)
            onActiveChanged: if (active) {
                lastScale = 1
                lastTranslation = Qt.vector2d(0, 0)
            }
            onActiveScaleChanged: {
                vm.zoomBy(activeScale / lastScale)
                lastScale = activeScale
            }
            // Qt 6.4's signal carries no delta: the step is taken from the last one.
            onTranslationChanged: {
                vm.panBy(translation.x - lastTranslation.x, translation.y - lastTranslation.y)
                lastTranslation = translation
            }
        }
        WheelHandler {
            objectName: "wheelZoom"
            target: null
            onWheel: function(event) { vm.zoomBy(Math.pow(1.0015, event.angleDelta.y)) }
        }
        TapHandler {
            objectName: "pickTap"
            acceptedButtons: Qt.LeftButton
            onTapped: function(eventPoint) {
                vm.tapAt(eventPoint.position.x, eventPoint.position.y, view.width, view.height)
            }
        }
    }

    // Gesture hint: lets every press through to the scene below.
    Rectangle {
        x: 10
        y: 10
        width: hintRow.implicitWidth + 20
        height: hintRow.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.35)
        RowLayout {
            id: hintRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                symbol: "hand.draw"
                size: 13
                color: "white"
            }
            Label {
                text: Tr.t("Drag to orbit · right-drag to pan · scroll to zoom")
                font.pixelSize: Theme.caption2
                font.weight: Font.Medium
                color: "white"
            }
        }
    }

    // Nearly opaque over the scene, lifted off it by a faint shadow a point
    // down, softened over three points: rings one point wider each, their
    // faint blacks adding up to 15 % at the bar's edge and fading to nothing.
    component CornerBar: Rectangle {
        id: bar
        default property alias content: barRow.data
        width: barRow.implicitWidth
        height: barRow.implicitHeight
        radius: 10
        color: Theme.faded(Theme.card, 0.95)
        border.color: Qt.rgba(0, 0, 0, 0.12)
        Repeater {
            model: 3
            delegate: Rectangle {
                required property int index
                readonly property int spread: index + 1
                objectName: "barShadow"
                z: -1
                x: -spread
                y: 1 - spread
                width: bar.width + 2 * spread
                height: bar.height + 2 * spread
                radius: bar.radius + spread
                color: Qt.rgba(0, 0, 0, 0.05)
            }
        }
        RowLayout {
            id: barRow
            spacing: 0
        }
    }
    // Each button's symbol in a 40 × 34 frame.
    component CornerButton: AppToolButton {
        Layout.preferredWidth: 40
        Layout.preferredHeight: 34
        implicitWidth: 40
        implicitHeight: 34
    }
    component BarDivider: Rectangle {
        Layout.preferredWidth: 1
        Layout.preferredHeight: 18
        color: Theme.separator
    }

    CornerBar {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 10
        CornerButton {
            objectName: "topDownButton"
            symbol: "square.grid.2x2"
            toolTip: Tr.t("Top-down view")
            onClicked: vm.topDown()
        }
        BarDivider {}
        CornerButton {
            objectName: "resetCameraButton"
            symbol: "arrow.counterclockwise"
            toolTip: Tr.t("Reset view")
            onClicked: vm.resetCamera()
        }
        BarDivider {
            visible: root.premisesId !== ""
        }
        CornerButton {
            objectName: "satelliteButton"
            visible: root.premisesId !== ""
            symbol: vm.hasGeoAnchor ? "globe.americas.fill" : "globe.americas"
            toolTip: Tr.t("Satellite ground")
            Accessible.name: Tr.t("Satellite ground")
            onClicked: alignmentCover.open()
        }
    }

    CornerBar {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        CornerButton {
            objectName: "arButton"
            visible: !vm.exporting
            enabled: root.areas.length > 0
            symbol: "arkit"
            toolTip: Tr.t("View in AR")
            Accessible.name: Tr.t("View in AR")
            onClicked: vm.exportToAR()
        }
        Item {
            visible: vm.exporting
            Layout.preferredWidth: 40
            Layout.preferredHeight: 34
            Spinner {
                anchors.centerIn: parent
            }
        }
    }

    // Placing the plan on the map: the screen hands back the anchor to store,
    // or the wish to remove it, and closes.
    SitePlanMapAlignmentCover {
        id: alignmentCover
        premisesId: root.premisesId
        farmName: root.farmName
        address: root.address
        areas: root.areas
        aspect: vm.alignmentAspect
        existing: vm.geoAnchor
        onSaveRequested: anchor => vm.saveGeoAnchor(anchor)
        onRemoveRequested: vm.removeSatelliteGround()
    }

    ConfirmDialog {
        id: errorAlert
        objectName: "exportErrorAlert"
        title: "Couldn't export"
        message: vm.exportError
        showCancel: false
        onClosed: vm.clearExport()
    }

    Sheet {
        id: exportSheet
        objectName: "arFileSheet"
        preferredWidth: 460
        onDismissed: {
            arSaveError.text = ""
            vm.clearExport()
        }
        contentItem: ColumnLayout {
            spacing: 12
            SheetBar {
                Layout.fillWidth: true
                title: Tr.t("AR file")
                cancelText: "Done"
                onCancelled: exportSheet.close()
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: Tr.t("The 3D plan is saved as a USDZ file. Open it in an AR or 3D viewer, or move it to a phone or tablet to place it in the room.")
                wrapMode: Text.Wrap
                font.pixelSize: Theme.body
                color: Theme.secondaryText
            }
            Label {
                objectName: "arFilePath"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: vm.exportedPath
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: Theme.caption
                color: Theme.text
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 8
                AppButton {
                    objectName: "openArFile"
                    Layout.fillWidth: true
                    text: Tr.t("Open with the system viewer")
                    symbol: "arkit"
                    onClicked: Qt.openUrlExternally(vm.exportedFileUrl())
                }
                AppButton {
                    objectName: "saveArFile"
                    Layout.fillWidth: true
                    text: Tr.t("Save a copy...")
                    symbol: "square.and.arrow.down"
                    onClicked: arSaveDialog.open()
                }
                AppButton {
                    objectName: "showArFolder"
                    Layout.fillWidth: true
                    text: Tr.t("Show in folder")
                    symbol: "folder"
                    onClicked: Qt.openUrlExternally(vm.exportedFolderUrl())
                }
                AppButton {
                    objectName: "copyArPath"
                    Layout.fillWidth: true
                    text: Tr.t("Copy path")
                    symbol: "doc.on.doc"
                    onClicked: vm.copyExportedPath()
                }
                ErrorLine {
                    id: arSaveError
                    Layout.fillWidth: true
                }
            }
            // The file is written where the desktop's viewer opens it from; a copy
            // goes where the person chooses, as every export's does.
            AppFileDialog {
                id: arSaveDialog
                fileMode: FileChooser.SaveFile
                suggestedName: "Site-Plan.usdz"
                defaultSuffix: "usdz"
                filterLabel: "AR files"
                extensions: ["usdz"]
                onChosen: file => arSaveError.text = vm.saveExportCopy(file) ? "" : Tr.t("Couldn't save a copy there.")
            }
        }
    }
}
