import QtQuick
import Tilmora

// The captured image full screen on black with the scan overlay laid exactly
// over the picture, so the overlay's normalised points are image points.
// Shown by the tap-scan screen while pins are scanned; `fadeComplete` tells it
// once the overlay has faded after the scan stopped.
Rectangle {
    id: stage
    objectName: "captureScanStage"
    color: "black"

    property string image
    property var footprints: []
    property var preSettledIds: []
    property var pendingPins: []
    property bool isScanning: false
    signal fadeComplete

    readonly property alias overlay: overlay

    // The picture scaled to fit, centred; the whole stage when either size is unknown.
    readonly property real imageScale: picture.implicitWidth > 0 && picture.implicitHeight > 0 && width > 0 && height > 0
                                       ? Math.min(height / picture.implicitHeight, width / picture.implicitWidth) : 0
    readonly property real shownWidth: imageScale > 0 ? picture.implicitWidth * imageScale : width
    readonly property real shownHeight: imageScale > 0 ? picture.implicitHeight * imageScale : height

    Image {
        id: picture
        objectName: "captureScanImage"
        anchors.centerIn: parent
        width: stage.shownWidth
        height: stage.shownHeight
        source: stage.image
        fillMode: Image.Stretch
        smooth: true
        mipmap: true
        asynchronous: false
    }

    SitePlanScanOverlayView {
        id: overlay
        objectName: "captureScanOverlay"
        anchors.centerIn: parent
        width: stage.shownWidth
        height: stage.shownHeight
        footprints: stage.footprints
        preSettledIds: stage.preSettledIds
        pendingPins: stage.pendingPins
        isScanning: stage.isScanning
        reduceMotion: Appearance.reduceMotion
        accent: Theme.mora
        onFadeComplete: stage.fadeComplete()
    }
}
