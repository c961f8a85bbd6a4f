import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// "Mark & scan": the farm on aerial imagery; the person frames the buildings,
// captures the view, taps each roof and has every pin's footprint outlined
// into the farm's draft. The outlines are found by image analysis on the
// backend machine (edges and colour around the tap), not by AI, and the
// screen says so. Shown in a cover (SitePlanTapScanCover); `draftReady` hands
// the draft on, `closeRequested` asks the presenter to close it.
Item {
    id: root
    objectName: "tapScanScreen"
    required property string premisesId
    required property string orgId
    property string farmName
    property string address
    signal draftReady(string draftId, int areaCount)
    signal closeRequested

    readonly property string phase: model.phase
    // The captured frame, its footprints and the pins still to scan.
    readonly property color captureCyan: "#32ADE6"

    // What to do next, or what is happening.
    readonly property string instruction: {
        const pins = model.pins.length
        const areas = model.areaCount
        switch (root.phase) {
        case "locating": return Tr.t("Finding your farm…")
        case "prepare": return Tr.t("Pan and zoom so your buildings fill the view, then capture this area.")
        case "capturing": return Tr.t("Capturing satellite imagery…")
        case "scanning":
            return model.scanTotal > 0 ? Tr.format("Scanning {0} of {1}…", [model.scanDone, model.scanTotal])
                                       : Tr.t("Scanning…")
        }
        if (pins === 0 && areas === 0)
            return Tr.t("Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan.")
        if (pins > 0 && areas > 0)
            return Tr.format("{0} marked — Scan all runs the same single-pin scan on each. Clear pins & draft footprints once if prior scans left junk.", pins)
        if (pins > 0)
            return Tr.format("{0} marked — Scan all when ready, or keep tapping.", pins)
        return Tr.t("Tap more buildings, or Review when you’re done.")
    }

    SitePlanTapScanModel {
        id: model
        premisesId: root.premisesId
        orgId: root.orgId
        onDraftReady: (draftId, areaCount) => {
            root.draftReady(draftId, areaCount)
            root.closeRequested()
        }
    }

    FarmLocator {
        map: map
        farmName: root.farmName
        address: root.address
        metres: 250
        onLocated: (found) => model.located(found)
    }

    GeoMap {
        id: map
        objectName: "tapScanMap"
        anchors.fill: parent
        opacity: model.showCaptureScanStage ? 0 : 1
        tileUrlTemplate: model.imageryUrlTemplate
        interactive: root.phase === "prepare" || root.phase === "ready"
        backgroundColor: Theme.faded(Theme.warmNeutral, 0.5)
        polygons: {
            const out = []
            if (model.captureOutline.length > 0)
                out.push({ points: model.captureOutline, fillColor: Theme.faded(root.captureCyan, 0.06), strokeColor: root.captureCyan, strokeWidth: 2, dashed: true })
            // Found footprints in the frame's cyan, filled, so they read on any roof.
            for (const f of model.footprints)
                out.push({ points: f.points, fillColor: Theme.faded(root.captureCyan, 0.35), strokeColor: root.captureCyan, strokeWidth: 2 })
            return out
        }
        maskHole: model.captureOutline
        // A scanned roof's pin turns into a green check; the others stay cyan pins.
        markers: model.pins.map(p => p.status === "done"
                                ? { latitude: p.latitude, longitude: p.longitude, color: "#34C759", symbol: "checkmark" }
                                : { latitude: p.latitude, longitude: p.longitude, color: root.captureCyan, symbol: "mappin" })
        onClicked: (latitude, longitude) => model.tapAt(latitude, longitude)
        onPressAndHold: (latitude, longitude) => model.scanSpot(latitude, longitude)
    }

    // While pins are scanned: the captured picture with the scan drawn over it.
    Loader {
        id: scanStage
        objectName: "captureScanStageLoader"
        anchors.fill: parent
        active: model.showCaptureScanStage && model.captureImageUrl !== ""
        sourceComponent: Component {
            SitePlanCaptureScanStage {
                image: model.captureImageUrl
                footprints: model.stageFootprints
                preSettledIds: model.captureScanPreSettled
                pendingPins: model.captureScanPins
                isScanning: model.captureScanActive
                onFadeComplete: model.captureScanFadeCompleted()
            }
        }
    }

    // Finding the farm or capturing the imagery: the person waits for this.
    CaptureChrome {
        objectName: "tapScanChrome"
        visible: root.phase === "locating" || root.phase === "capturing"
        text: root.instruction
    }

    // The progress of a scan, floating over the stage; it takes no clicks.
    Rectangle {
        objectName: "tapScanProgressBadge"
        visible: root.phase === "scanning" && scanStage.active
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 120 }
        width: badgeRow.implicitWidth + 32
        height: badgeRow.implicitHeight + 24
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.55)
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 10
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.instruction
                textFormat: Text.PlainText
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }

    // Top bar: Cancel, the title, Review.
    Rectangle {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: topRow.implicitHeight + 16
        color: Theme.faded(Theme.canvas, 0.92)
        RowLayout {
            id: topRow
            anchors { fill: parent; leftMargin: 12; rightMargin: 12 }
            AppButton {
                role: "flat"
                text: Tr.t("Cancel")
                onClicked: {
                    model.cancel()
                    root.closeRequested()
                }
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Mark & scan")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            AppButton {
                role: "flat"
                text: Tr.t("Review")
                visible: model.draftId !== "" && model.areaCount > 0
                enabled: root.phase !== "scanning" && root.phase !== "capturing" && !model.busy
                onClicked: model.finish()
            }
        }
    }

    // The floating card: what to do next, what was saved, and the actions.
    Rectangle {
        id: card
        objectName: "tapScanCard"
        anchors { right: parent.right; bottom: parent.bottom; margins: 12 }
        width: Math.min(400, parent.width - 24)
        height: cardColumn.implicitHeight + 28
        radius: 20
        color: Theme.card
        border.color: Theme.separator

        // Lifted off the map by a soft dark copy of itself, a little lower.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: card.radius
            color: Qt.rgba(0, 0, 0, 0.15)
        }

        ColumnLayout {
            id: cardColumn
            anchors { fill: parent; margins: 14 }
            spacing: 10
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Icon {
                    Layout.alignment: Qt.AlignTop
                    symbol: root.phase === "ready" ? "mappin.and.ellipse" : "globe.americas"
                    color: Theme.moraText
                    size: Theme.iconSize
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "tapScanInstruction"
                        Layout.fillWidth: true
                        text: root.instruction
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: model.areaCount > 0
                        text: model.areaCount + " " + (model.areaCount === 1 ? Tr.t("building saved") : Tr.t("buildings saved"))
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.caption
                        font.weight: Font.Bold
                        color: Theme.moraText
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: Tr.t("Aerial imagery painted by this app's own map service; outlines are found by image analysis (edges and colour around each pin), not by AI.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
            }
            Text {
                Layout.fillWidth: true
                visible: model.locateFailed
                text: Tr.t("Couldn't locate the farm address automatically — find it by hand.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption2
                color: Theme.amberText
            }
            ErrorLine {
                Layout.fillWidth: true
                visible: text !== ""
                text: model.problem !== "" ? Tr.t(model.problem)
                      : model.errorText !== "" ? model.errorText
                      : model.failedCount > 0 && root.phase === "ready"
                        ? model.failedCount + " " + Tr.t("spot(s) found no building — adjust those pins and Scan all again.") : ""
            }
            AppButton {
                Layout.fillWidth: true
                visible: root.phase === "prepare"
                role: "default"
                symbol: "camera.viewfinder"
                text: Tr.t("Capture this view")
                busy: model.busy
                onClicked: {
                    const region = map.visibleRegion()
                    model.capture(region.latitude, region.longitude, region.widthMeters, region.heightMeters)
                }
            }
            AppButton {
                Layout.fillWidth: true
                visible: (root.phase === "ready" || root.phase === "scanning") && model.pendingCount > 0
                enabled: root.phase !== "scanning"
                role: "default"
                symbol: "sparkles"
                text: model.pendingCount === 1 ? Tr.t("Scan 1 building") : Tr.format("Scan all ({0})", model.pendingCount)
                onClicked: model.scanAll()
            }
            AppButton {
                Layout.fillWidth: true
                visible: root.phase === "ready" && (model.pins.length > 0 || model.areaCount > 0)
                role: "flat"
                text: model.areaCount === 0 ? Tr.t("Clear pins") : model.pins.length > 0 ? Tr.t("Clear pins / drafts") : Tr.t("Clear draft footprints")
                onClicked: clearSheet.open()
            }
            AppButton {
                Layout.fillWidth: true
                visible: root.phase === "ready" || root.phase === "scanning"
                enabled: root.phase !== "scanning" && model.areaCount > 0 && !model.busy
                role: "default"
                text: model.areaCount > 0 ? Tr.t("Done — review draft") : Tr.t("Cancel")
                onClicked: model.finish()
            }
            AppButton {
                Layout.fillWidth: true
                role: "flat"
                text: Tr.t("Advanced: scan whole property")
                enabled: root.phase !== "capturing" && root.phase !== "scanning"
                onClicked: wholeProperty.open()
            }
        }
    }

    // The whole property outlined and read at once; its draft goes straight to
    // this screen's presenter, and this screen closes with it.
    Cover {
        id: wholeProperty
        contentItem: Loader {
            active: wholeProperty.visible
            sourceComponent: Component {
                SitePlanSatelliteAuthoringView {
                    premisesId: root.premisesId
                    orgId: root.orgId
                    farmName: root.farmName
                    address: root.address
                    onDraftReady: (draftId, areaCount) => {
                        root.draftReady(draftId, areaCount)
                        root.closeRequested()
                    }
                    onCloseRequested: wholeProperty.close()
                }
            }
        }
    }

    // One footprint's outline put right over the captured picture (a long
    // press opens the footprint it found). "Done" writes the edits back and
    // redraws the map; closing it otherwise keeps them for the next write-back.
    SitePlanAreaGeometryEditor {
        id: geometryEditor
        objectName: "tapScanGeometryEditor"
        areas: model.areasJson
        areaKey: model.editingKey
        imageUrl: model.captureImageUrl
        geoFeetWidth: model.geoFeetWidth
        geoFeetHeight: model.geoFeetHeight
        onAreasEdited: (areas) => model.replaceAreas(areas)
        onRemoveConfirmed: model.removeEditedArea()
        onDone: model.finishEditing()
        onClosed: model.editorClosed()
    }
    Connections {
        target: model
        function onChanged() {
            if (model.showGeometryEditor && model.editingKey !== "" && !geometryEditor.visible)
                geometryEditor.open()
            else if (!model.showGeometryEditor && geometryEditor.visible)
                geometryEditor.close()
        }
    }

    // Which marked work to clear.
    Sheet {
        id: clearSheet
        preferredWidth: 420
        contentItem: ColumnLayout {
            objectName: "clearMarkedWorkSheet"
            spacing: 10
            Text {
                Layout.fillWidth: true
                Layout.margins: 18
                Layout.bottomMargin: 0
                text: Tr.t("Clear marked work?")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                text: Tr.t("Clears unsaved outlines from this mark & scan session. Your capture and site-plan review flow stay intact.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 18
                spacing: 8
                AppButton {
                    Layout.fillWidth: true
                    visible: model.pins.length > 0
                    text: Tr.t("Clear pins only")
                    onClicked: {
                        model.clearPins()
                        clearSheet.close()
                    }
                }
                AppButton {
                    Layout.fillWidth: true
                    visible: model.areaCount > 0
                    role: "destructiveOutline"
                    text: Tr.t("Clear draft footprints")
                    onClicked: {
                        model.clearFootprints(false)
                        clearSheet.close()
                    }
                }
                AppButton {
                    Layout.fillWidth: true
                    visible: model.areaCount > 0 && model.pins.length > 0
                    role: "destructiveOutline"
                    text: Tr.t("Clear pins & draft footprints")
                    onClicked: {
                        model.clearFootprints(true)
                        clearSheet.close()
                    }
                }
                AppButton {
                    Layout.fillWidth: true
                    role: "flat"
                    text: Tr.t("Cancel")
                    onClicked: clearSheet.close()
                }
            }
        }
    }
}
