pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tilmora

// The review of a farm's site plan draft: what the plan reader found, the warnings, the
// zoomable plan with its areas, the selected area's editor, the key, the area list, the
// screen's rescan controls, discarding and publishing. The site plan screen shows it
// while a draft is under review and reloads when it reports the draft closed.
ColumnLayout {
    id: root
    property string premisesId
    property string premisesName
    property string draftId
    // The screen's one zoom, shared with the published plan.
    property real zoom: 1
    // A tall plan is kept shorter than the page, so its zoom buttons show with its top.
    property real planMaximumHeight: Infinity
    // The screen shows the review's notices on its own line.
    property bool showsNotice: true
    // And its errors on the screen's one error line.
    property bool showsError: true
    // The draft's stored revision as the screen last read it: when it moves on (the
    // tap scan added footprints, a refresh found another device's changes) the
    // review reads the draft again, keeping its own unsaved edits.
    property real draftRevision: -1
    // The rescan controls of the screen that shows the review, placed under the area list.
    property SitePlanRescanControls rescanControls: null
    readonly property alias review: vm
    signal zoomRequested(real zoom)
    // The draft was published or discarded; `notice` says what happened.
    signal closed(string notice)
    // A revision opened a new draft under review.
    signal opened(string id)

    function openGeometryEditor() {
        if (vm.selectedIndex >= 0)
            geometryEditor.open()
    }

    spacing: 14

    SitePlanDraftReviewModel {
        id: vm
        premisesId: root.premisesId
        premisesName: root.premisesName
        onDraftClosed: root.closed(notice)
        onGeometryEditorRequested: geometryEditor.open()
        onDraftOpened: function(id) { root.opened(id) }
    }
    onDraftIdChanged: if (draftId !== "" && draftId !== vm.draftId) vm.loadDraft(draftId)
    onDraftRevisionChanged: if (draftId !== "" && draftId === vm.draftId && draftRevision !== vm.draftRevision) vm.loadDraft(draftId)
    Component.onCompleted: if (draftId !== "") vm.loadDraft(draftId)

    ErrorLine {
        Layout.fillWidth: true
        visible: root.showsError && text !== ""
        text: vm.errorText
    }
    ErrorLine {
        Layout.fillWidth: true
        visible: root.showsNotice && text !== ""
        text: vm.notice
        symbol: "sparkles"
        color: Theme.moraText
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: vm.hasDraft
        spacing: 14

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 28
            radius: 16
            color: Theme.faded(Theme.amber, 0.15)
            ColumnLayout {
                id: header
                anchors.fill: parent
                anchors.margins: 14
                spacing: 6
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Draft read from your plan — awaiting review")
                    font.pixelSize: Theme.subheadline
                    font.bold: true
                    color: Theme.text
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: vm.summaryText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            visible: vm.warningText !== ""
            implicitHeight: warning.implicitHeight + 24
            radius: 14
            color: Theme.faded(Theme.red, 0.08)
            RowLayout {
                id: warning
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                Icon { Layout.alignment: Qt.AlignTop; symbol: "exclamationmark.triangle.fill"; color: Theme.redText; size: 14 }
                Text {
                    Layout.fillWidth: true
                    text: vm.warningText
                    font.pixelSize: Theme.caption
                    color: Theme.text
                    wrapMode: Text.WordWrap
                }
            }
        }

        PlanZoomView {
            objectName: "draftPlan"
            areas: vm.areas
            // A QImage passes between the model and the canvas as a value; qmllint 6.4 has no QML type for it.
            image: vm.image // qmllint disable type
            hasImage: vm.hasImage
            aspect: vm.aspect
            frameRatio: vm.aspect
            selectedKey: vm.selectedKey
            maximumHeight: root.planMaximumHeight
            zoom: root.zoom
            onZoomRequested: function(zoom) { root.zoomRequested(zoom) }
            onTapped: function(key) { vm.toggleSelection(key) }
        }

        SitePlanDraftAreaEditor {
            Layout.fillWidth: true
            visible: vm.selectedIndex >= 0 && vm.canEditDraft
            review: vm
            onGeometryRequested: geometryEditor.open()
        }

        SitePlanKeyCard {
            objectName: "draftKey"
            Layout.fillWidth: true
            entries: vm.planKey
            notes: vm.planNotes
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: (Tr.t("Areas") + " · " + vm.areaCount).toUpperCase()
                font.pixelSize: Theme.caption
                font.bold: true
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            AppButton {
                visible: vm.canAddArea
                text: Tr.t("Add area")
                symbol: "plus.square.dashed"
                role: "flat"
                onClicked: vm.addDraftArea()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            LayoutRepeater {
                model: vm.areaRows
                delegate: ListRow {
                    id: areaRow
                    required property var modelData
                    Layout.fillWidth: true
                    title: modelData.title
                    subtitle: modelData.typeLine
                    chevron: false
                    separator: false
                    background: Rectangle {
                        radius: 14
                        color: areaRow.modelData.selected ? Theme.faded(Theme.moraLight, 0.5) : Theme.card
                    }
                    onClicked: vm.toggleSelection(areaRow.modelData.key)
                    StatusChip {
                        visible: areaRow.modelData.sharedName
                        text: Tr.t("Same name twice")
                        color: Theme.faded(Theme.red, 0.15)
                        foreground: Theme.redText
                    }
                    StatusChip {
                        text: areaRow.modelData.percent
                        color: areaRow.modelData.uncertain ? Theme.faded(Theme.amber, 0.3) : Theme.moraLight
                        foreground: Theme.moraText
                    }
                }
            }
        }

        Item {
            id: rescanSlot
            Layout.fillWidth: true
            visible: root.rescanControls !== null && root.rescanControls.offered
            implicitHeight: root.rescanControls ? root.rescanControls.implicitHeight : 0
            Binding {
                target: root.rescanControls
                when: root.rescanControls !== null
                property: "parent"
                value: rescanSlot
            }
            Binding {
                target: root.rescanControls
                when: root.rescanControls !== null
                property: "width"
                value: rescanSlot.width
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppButton {
                Layout.fillWidth: true
                visible: vm.canDiscard
                text: Tr.t("Discard")
                role: "destructiveOutline"
                onClicked: discardConfirm.open()
            }
            AppButton {
                Layout.fillWidth: true
                visible: vm.canPublish
                text: Tr.t("Approve & publish")
                role: "default"
                busy: vm.phase === "approving"
                enabled: vm.phase === "idle" && vm.areaCount > 0 && vm.duplicateName === ""
                onClicked: publishConfirm.open()
            }
        }
        Text {
            Layout.fillWidth: true
            visible: vm.canPublish && vm.duplicateName !== ""
            text: Tr.format("Two areas are named \"{0}\". Give each area its own name before publishing.", [vm.duplicateName])
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.redText
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: !vm.canDiscard
            text: Tr.t("Someone with site-plan update access can discard this draft.")
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            visible: !vm.canPublish
            text: Tr.t("Someone with site-plan approval must publish this draft.")
            font.pixelSize: Theme.caption
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }

    ConfirmDialog {
        id: publishConfirm
        title: "Publish this site plan?"
        message: vm.publishConfirmationMessage
        confirmText: "Approve & publish"
        onAccepted: vm.approveDraft()
    }
    ConfirmDialog {
        id: discardConfirm
        title: "Discard this draft?"
        message: Tr.t("The draft and the changes made to it here are dropped. The published plan stays as it is.")
        confirmText: "Discard"
        destructive: true
        onAccepted: vm.discardDraft()
    }
    SitePlanAreaGeometryEditor {
        id: geometryEditor
        areas: vm.areas
        areaKey: vm.selectedKey
        imageUrl: vm.imageUrl
        geoFeetWidth: vm.geoFeetWidth
        geoFeetHeight: vm.geoFeetHeight
        onAreasEdited: (areas) => vm.replaceAreas(areas)
        onRemoveConfirmed: vm.removeDraftArea(areaKey)
    }
}
