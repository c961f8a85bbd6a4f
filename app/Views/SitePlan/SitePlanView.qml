pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One farm's site plan: the published plan with live counts per space, the
// draft under review, or an invitation to add a first plan; the banners of a
// plan being read; the upload of a new drawing. Plans are read on the server
// from the drawing itself (outlines and printed labels), not by an AI model.
Item {
    id: root
    required property string premisesId
    property string farmName
    property string address

    SitePlanViewModel {
        id: vm
        premisesId: root.premisesId
        farmName: root.farmName
        shown: root.visible
    }
    Component.onCompleted: vm.load()

    readonly property bool canCreate: vm.canUploadPlan
    readonly property bool narrow: width < 620

    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
    }

    AppFileDialog {
        id: photoDialog
        startFolder: FileChooser.Pictures
        title: Tr.t("Choose a photo of the plan")
        fileMode: FileChooser.OpenFile
        filterLabel: "Images"
        extensions: ["jpg", "jpeg", "png", "heic", "tif", "tiff", "bmp", "webp"]
        onAccepted: vm.uploadPhoto(selectedFile)
    }
    AppFileDialog {
        id: fileDialog
        title: Tr.t("Choose a plan file")
        fileMode: FileChooser.OpenFile
        filterLabel: "PDF or image"
        extensions: ["pdf", "jpg", "jpeg", "png", "heic", "tif", "tiff", "bmp", "webp"]
        onAccepted: vm.uploadFile(selectedFile)
    }

    function tint(name) {
        return Theme.tints[name] !== undefined ? Theme.tints[name] : Theme.mora
    }
    function tintText(name) {
        return Theme.tintTexts[name] !== undefined ? Theme.tintTexts[name] : Theme.moraText
    }
    function openSpace(id) {
        if (Router.viewUrlOf("SpaceDetailView") !== "")
            Router.push("SpaceDetailView", { locationId: id })
        else
            Router.push("NotBuiltView", { title: "Space", symbol: "square.grid.2x2" })
    }

    // The one upload menu: the toolbar, the empty state and the rescan controls open it.
    function openUploadMenu(anchor) {
        uploadMenu.openUnder(anchor, 0)
    }
    AppMenu {
        id: uploadMenu
        AppMenuItem {
            text: Tr.t("Satellite map — tap buildings")
            symbol: "hand.tap.fill"
            onTriggered: tapScan.open()
        }
        AppMenuItem {
            text: Tr.t("Photo library")
            symbol: "photo.on.rectangle"
            onTriggered: photoDialog.open()
        }
        AppMenuItem {
            text: Tr.t("Files (PDF or image)")
            symbol: "folder"
            onTriggered: fileDialog.open()
        }
    }

    // Under the published plan at once; over a draft only once the person agrees to lose it.
    function startRescan(sourceId) {
        if (vm.reviewingDraft) {
            rescanConfirm.sourceId = sourceId
            rescanConfirm.open()
        } else {
            vm.rescan(sourceId)
        }
    }
    ConfirmDialog {
        id: rescanConfirm
        property string sourceId
        title: "Rescan this plan?"
        message: Tr.t("Rescanning replaces this draft, including your manual edits. Rescan keeps your spaces and plants; it updates the map. Renamed boxes stay linked when possible.")
        confirmText: "Rescan"
        destructive: true
        onAccepted: vm.rescan(rescanConfirm.sourceId)
    }
    // The draft review places these under its area list.
    SitePlanRescanControls {
        id: draftRescan
        sourceId: draftReview.review.sourceId
        allowed: vm.canUploadPlan
        rescansLeft: vm.rescansLeft
        busy: vm.phase !== "idle" || draftReview.review.phase !== "idle"
        onRescanRequested: root.startRescan(draftRescan.sourceId)
        onUploadRequested: function(anchor) { root.openUploadMenu(anchor) }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            PageHeader {
                title: "Site plan"
                page: root
                Layout.fillWidth: true
            }
            AppButton {
                id: toolbarUpload
                visible: root.canCreate && !vm.reviewingDraft && vm.phase === "idle"
                role: "flat"
                text: vm.hasVersion ? Tr.t("New plan") : Tr.t("Add plan")
                symbol: "plus"
                Accessible.role: Accessible.ButtonMenu
                onClicked: root.openUploadMenu(toolbarUpload)
            }
            AppToolButton {
                symbol: "arrow.triangle.2.circlepath"
                toolTip: Tr.t("Refresh")
                onClicked: vm.refreshScreen()
            }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 16 + 100
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: scroller.width - 32
                spacing: 16

                ErrorLine {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: vm.errorText
                    symbol: "exclamationmark.triangle"
                }
                ErrorLine {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: vm.notice
                    symbol: "sparkles"
                    color: Theme.moraText
                }
                // The review's own lines (published, revision) take the same one line, and
                // its failures the one error line, which the next successful load clears.
                Connections {
                    target: draftReview.review
                    function onNoticeChanged() { vm.showNotice(draftReview.review.notice, draftReview.review.draftId) }
                    function onErrorTextChanged() {
                        if (draftReview.review.errorText === "")
                            return
                        vm.showError(draftReview.review.errorText)
                        draftReview.review.clearError()
                    }
                }

                // A draft left in review waits here; the published plan stays in view.
                MessageBar {
                    objectName: "draftBanner"
                    Layout.fillWidth: true
                    visible: vm.hasDraft && !vm.reviewingDraft && vm.mainSection === "published"
                    kind: "info"
                    title: Tr.t("A draft plan is waiting for review")
                    text: vm.draftTitle
                    AppButton {
                        text: Tr.t("Review draft")
                        onClicked: vm.reviewDraft()
                    }
                }

                // The farm's earlier reading, still running or failed.
                // Still running: a spinner beside it while the screen checks back by itself.
                Rectangle {
                    objectName: "runningJobBanner"
                    Layout.fillWidth: true
                    visible: vm.jobBanner === "processing"
                    implicitHeight: runningJobRow.implicitHeight + 32
                    radius: 18
                    color: Theme.card
                    RowLayout {
                        id: runningJobRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 16
                        spacing: 14
                        Spinner {}
                        // The lines wrap at the width the row leaves them: laid out,
                        // their wrapped height fed back into the row's (a polish loop).
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: runningJobText.implicitHeight
                            Column {
                                id: runningJobText
                                width: parent.width
                                spacing: 3
                                Label {
                                    width: parent.width
                                    text: Tr.t("Still reading a plan you uploaded earlier")
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                    wrapMode: Text.Wrap
                                }
                                Label {
                                    width: parent.width
                                    text: Tr.t("This can take a few minutes for dense plans. This screen checks automatically — no need to upload again.")
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
                MessageBar {
                    Layout.fillWidth: true
                    visible: vm.jobBanner === "failed"
                    kind: "warning"
                    title: Tr.t("Your last upload didn't finish")
                    text: vm.jobMessage
                    closable: true
                    onCloseRequested: vm.dismissJob()
                }

                // Uploading or reading: nothing else shows meanwhile.
                Rectangle {
                    Layout.fillWidth: true
                    visible: vm.mainSection === "analyzing"
                    implicitHeight: analyzingRow.implicitHeight + 32
                    radius: 18
                    color: Theme.card
                    RowLayout {
                        id: analyzingRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 16
                        spacing: 14
                        Spinner {}
                        // The lines wrap at the width the row leaves them: laid out,
                        // their wrapped height fed back into the row's (a polish loop).
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: analyzingText.implicitHeight
                            Column {
                                id: analyzingText
                                width: parent.width
                                spacing: 3
                                Label {
                                    width: parent.width
                                    text: vm.phase === "uploading" ? Tr.t("Uploading plan…") : Tr.t("Reading your site plan drawing")
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                    wrapMode: Text.Wrap
                                }
                                Label {
                                    width: parent.width
                                    text: Tr.t("Finding closed outlines and the labels printed inside them. Usually under a minute.")
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        AppButton {
                            text: Tr.t("Cancel")
                            onClicked: vm.cancelExtraction()
                        }
                    }
                }

                SitePlanDraftReview {
                    id: draftReview
                    Layout.fillWidth: true
                    visible: vm.mainSection === "draft"
                    premisesId: root.premisesId
                    premisesName: root.farmName
                    draftId: vm.draftId
                    draftRevision: vm.draftRevision
                    showsNotice: false
                    showsError: false
                    planMaximumHeight: Math.max(240, scroller.height * 0.7)
                    zoom: vm.zoom
                    rescanControls: draftRescan
                    onZoomRequested: function(zoom) { vm.zoom = zoom }
                    onClosed: vm.closeDraft()
                    onOpened: function(id) { vm.reloadDraft(id) }
                }

                // The published plan.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: vm.mainSection === "published"
                    spacing: 16

                    Label {
                        Layout.fillWidth: true
                        text: Tr.format("Version {0}", [vm.versionNumber]) + " · " + Tr.t("tap a building for live status")
                              + " · " + Tr.t("zoom in for more labels")
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    SegmentedSelector {
                        Layout.fillWidth: true
                        model: [{ value: "generated", label: "Generated plan" },
                                { value: "threeD", label: "3D" },
                                { value: "uploaded", label: "Uploaded plan" }]
                        currentValue: vm.publishedMode
                        onActivated: function(value) { vm.publishedMode = value }
                    }
                    AppButton {
                        Layout.fillWidth: true
                        visible: vm.canEditPlan
                        text: Tr.t("Edit plan — move or resize areas")
                        symbol: "pencil"
                        busy: draftReview.review.revising
                        enabled: vm.phase === "idle" && !draftReview.review.revising
                        onClicked: draftReview.review.reviseLatest("")
                    }
                    SitePlan3DPanel {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 420
                        active: vm.publishedMode === "threeD"
                        visible: active
                        areas: vm.planAreas
                        aspect: vm.planAspect
                        selectedKey: vm.selectedKey
                        premisesId: root.premisesId
                        farmName: root.farmName
                        address: root.address
                        onTapped: function(key) { vm.tapPublished(key) }
                    }
                    PlanZoomView {
                        objectName: "publishedPlan"
                        visible: vm.publishedMode !== "threeD"
                        areas: vm.planAreas
                        // A QImage passes between the model and the canvas as a value; qmllint 6.4 has no QML type for it.
                        image: vm.planImage // qmllint disable type
                        hasImage: vm.hasPlanImage
                        drawing: vm.publishedMode === "generated"
                        aspect: vm.planAspect
                        live: vm.live
                        selectedKey: vm.selectedKey
                        frameRatio: drawing ? vm.drawingRatio : vm.planAspect
                        maximumHeight: Math.max(240, scroller.height * 0.7)
                        zoom: vm.zoom
                        onZoomRequested: function(zoom) { vm.zoom = zoom }
                        onTapped: function(key) { vm.tapPublished(key) }
                    }

                    SitePlanAreaCard {
                        objectName: "areaCard"
                        Layout.fillWidth: true
                        visible: vm.selectedKey !== ""
                        card: vm.selectedCard
                        onOpened: function(id) { root.openSpace(id) }
                    }
                    SitePlanKeyCard {
                        objectName: "publishedKey"
                        Layout.fillWidth: true
                        entries: vm.planKey
                        notes: vm.planNotes
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            text: (Tr.t("All areas") + " · " + vm.areaRows.length).toUpperCase()
                            font.pixelSize: Theme.caption
                            font.bold: true
                            color: Theme.secondaryText
                            Layout.topMargin: 4
                        }
                        // Each area its own rounded row, the selected one tinted.
                        LayoutRepeater {
                            model: vm.areaRows
                            delegate: ListRow {
                                id: publishedRow
                                required property var modelData
                                Layout.fillWidth: true
                                symbol: modelData.symbol
                                tint: root.tint(modelData.tint)
                                title: (modelData.nested ? "↳ " : "") + modelData.name
                                subtitle: Tr.t(modelData.typeLabel)
                                trailingValue: modelData.badge
                                trailingColor: root.tintText(modelData.badgeTint)
                                highlighted: modelData.key === vm.selectedKey
                                chevron: false
                                separator: false
                                background: Rectangle {
                                    radius: 14
                                    color: publishedRow.highlighted ? Theme.faded(Theme.moraLight, 0.5) : Theme.card
                                }
                                onClicked: vm.tapPublished(modelData.key)
                            }
                        }
                    }

                    SitePlanRescanControls {
                        id: publishedRescan
                        Layout.fillWidth: true
                        sourceId: vm.planSourceId
                        allowed: vm.canUploadPlan
                        rescansLeft: vm.rescansLeft
                        busy: vm.phase !== "idle" || draftReview.review.phase !== "idle" || draftReview.review.revising
                        onRescanRequested: root.startRescan(publishedRescan.sourceId)
                        onUploadRequested: function(anchor) { root.openUploadMenu(anchor) }
                    }
                }

                // No plan yet.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    visible: vm.mainSection === "empty"
                    spacing: 12
                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        symbol: "map"
                        size: 44
                        color: Theme.secondaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("No site plan yet")
                        font.pixelSize: Theme.title3
                        font.weight: Font.DemiBold
                        color: Theme.text
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 560
                        Layout.alignment: Qt.AlignHCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("Tap each building on the satellite map — its outline is found by image analysis, one footprint at a time. Or upload a PDF, aerial photo or drawing: each closed outline becomes an area, named from the label printed inside it. Hand sketches, photos of paper taken at an angle and plans without closed outlines can't be read.")
                        font.pixelSize: Theme.body
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.canCreate
                        role: "default"
                        text: Tr.t("Tap buildings on map")
                        symbol: "hand.tap.fill"
                        onClicked: tapScan.open()
                    }
                    AppButton {
                        id: emptyUpload
                        Layout.alignment: Qt.AlignHCenter
                        visible: root.canCreate
                        text: Tr.t("Add plan")
                        symbol: "plus"
                        Accessible.role: Accessible.ButtonMenu
                        onClicked: root.openUploadMenu(emptyUpload)
                    }
                }
            }
        }
    }

    // Edit the selected draft area's outline, or start a revision at the selected published area.
    SitePlanEditChip {
        readonly property bool onDraft: vm.mainSection === "draft" && draftReview.review.selectedIndex >= 0
                                        && draftReview.review.canEditDraft
        readonly property bool onPublished: vm.mainSection === "published" && vm.selectedKey !== ""
                                            && vm.canEditPlan
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        visible: !vm.loading && vm.phase !== "analyzing" && (onDraft || onPublished)
        name: onDraft ? (draftReview.review.selectedArea.name || "") : (vm.selectedCard.name || "")
        busy: !onDraft && draftReview.review.revising
        onClicked: {
            if (onDraft)
                draftReview.openGeometryEditor()
            else
                draftReview.review.reviseLatest(vm.selectedKey)
        }
    }

    SitePlanTapScanCover {
        id: tapScan
        premisesId: root.premisesId
        orgId: AppModel.orgId
        farmName: root.farmName
        address: root.address
        onDraftReady: (draftId, areaCount) => vm.takeCapturedDraft(draftId, areaCount)
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }
}
