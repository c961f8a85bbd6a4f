pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tilmora

// The review of a farm's site plan draft: what the plan reader found, the warnings, the
// plan with its areas, the selected area's editor, the area list, rescans, discarding and
// publishing. The site plan screen shows it while a draft is under review and reloads
// when it reports the draft closed.
ColumnLayout {
    id: root
    property string premisesId
    property string premisesName
    property string draftId
    // The draft's legend and the notes its reading used, as the screen shows them.
    property var keyEntries: []
    property var keyNotes: []
    readonly property alias review: vm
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
        onDraftChanged: loadScanStatus(sourceId)
    }
    onDraftIdChanged: if (draftId !== "" && draftId !== vm.draftId) vm.loadDraft(draftId)
    Component.onCompleted: if (draftId !== "") vm.loadDraft(draftId)

    ErrorLine {
        Layout.fillWidth: true
        visible: text !== ""
        text: vm.errorText
    }
    ErrorLine {
        Layout.fillWidth: true
        visible: text !== ""
        text: vm.notice
        symbol: "sparkles"
        color: Theme.moraText
    }

    // While a rescan runs, its banner stands in for the review.
    Rectangle {
        Layout.fillWidth: true
        visible: vm.phase === "analyzing"
        implicitHeight: analyzing.implicitHeight + 32
        radius: 18
        color: Theme.card
        RowLayout {
            id: analyzing
            anchors.fill: parent
            anchors.margins: 16
            spacing: 14
            Spinner {}
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Reading your site plan")
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.text
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: Tr.t("Detecting buildings, growing areas, and structures. Usually 15–45 seconds.")
                    font.pixelSize: Theme.caption
                    color: Theme.secondaryText
                    wrapMode: Text.WordWrap
                }
            }
            AppButton {
                text: Tr.t("Cancel")
                onClicked: vm.cancelRescan()
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: vm.hasDraft && vm.phase !== "analyzing"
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

        DraftPlanCanvas {
            objectName: "draftPlan"
            Layout.fillWidth: true
            Layout.preferredHeight: width / aspect
            review: vm
        }

        SitePlanDraftAreaEditor {
            Layout.fillWidth: true
            visible: vm.selectedIndex >= 0 && vm.canEditDraft
            review: vm
            onGeometryRequested: geometryEditor.open()
        }

        SitePlanKeyCard {
            Layout.fillWidth: true
            entries: root.keyEntries
            notes: root.keyNotes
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

        Repeater {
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
                    text: areaRow.modelData.percent
                    color: areaRow.modelData.uncertain ? Theme.faded(Theme.amber, 0.3) : Theme.moraLight
                    foreground: Theme.moraText
                }
            }
        }

        // Rescans of the plan's source image, within its allowance.
        ColumnLayout {
            Layout.fillWidth: true
            visible: vm.canRescan && vm.sourceId !== ""
            spacing: 6
            AppButton {
                visible: vm.rescansLeft >= 1
                text: Tr.t("Rescan") + " (" + vm.rescansLeft + " " + Tr.t("left") + ")"
                symbol: "arrow.clockwise"
                enabled: vm.phase === "idle"
                onClicked: rescanConfirm.open()
            }
            Text {
                Layout.fillWidth: true
                text: vm.rescansLeft >= 1
                      ? Tr.t("Rescan keeps your spaces and plants; it updates the map. Renamed boxes stay linked when possible.")
                      : Tr.t("No rescans left — upload a new plan to replace this one.")
                font.pixelSize: Theme.caption2
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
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
                onClicked: vm.discardDraft()
            }
            AppButton {
                Layout.fillWidth: true
                visible: vm.canPublish
                text: Tr.t("Approve & publish")
                role: "default"
                busy: vm.phase === "approving"
                enabled: vm.phase === "idle" && vm.areaCount > 0
                onClicked: publishConfirm.open()
            }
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
        id: rescanConfirm
        title: "Rescan this plan?"
        message: Tr.t("Rescanning replaces this draft, including your manual edits. Rescan keeps your spaces and plants; it updates the map. Renamed boxes stay linked when possible.")
        confirmText: "Rescan"
        destructive: true
        onAccepted: vm.rescan(vm.sourceId)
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
