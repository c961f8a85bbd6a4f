import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One plant: identity and tag, place, photos, health, dates, notes, history and
// audit, with the plant's own actions. Its rules live in PlantDetailViewModel.
Item {
    id: root
    required property string plantId

    readonly property var resultSignals: ({ move: "moved", edit: "saved", stage: "done", health: "done",
                                            destroy: "done", assignTag: "assigned", diagnose: "" })
    readonly property var sheetNames: ({ move: "MovePlantsSheet", edit: "EditPlantSheet", stage: "PlantStatusSheet",
                                         health: "PlantStatusSheet", destroy: "PlantStatusSheet",
                                         assignTag: "BulkAssignTagsSheet", diagnose: "PlantDiagnosisSheet" })

    function openSheet(action) {
        sheets.present(root.sheetNames[action], vm.sheetProperties(action), action, root.resultSignals[action])
    }
    function tintOf(name) {
        return name === "red" ? Theme.red : name === "amber" ? Theme.amber : Theme.mora
    }
    function chipColor(stage) {
        return stage === "flowering" ? Theme.faded(Theme.amber, 0.3)
             : stage === "harvested" ? Theme.warmNeutral
             : (stage === "destroyed" || stage === "removed") ? Theme.faded(Theme.red, 0.15)
             : Theme.moraLight
    }

    PlantDetailViewModel {
        id: vm
        shown: root.visible
        plantId: root.plantId
    }
    NamedSheet {
        id: sheets
        onFinished: function(action, value) { vm.actionFinished(action, value) }
    }
    ConfirmDialog {
        id: confirmUnassign
        title: vm.lotMember ? "Remove from this lot?" : "Unassign this tag?"
        message: vm.unassignMessage
        confirmText: vm.lotMember ? "Remove from lot" : "Unassign tag"
        destructive: true
        onAccepted: vm.unassignTag()
    }

    Component.onCompleted: vm.reload()
    RefreshShortcut {
        page: root
        onActivated: vm.refreshScreen()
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
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            spacing: 8
            AppToolButton {
                visible: root.StackView.view !== null && root.StackView.index > 0
                symbol: "chevron.left"
                toolTip: Tr.t("Back")
                onClicked: root.StackView.view.pop()
            }
            Text {
                Layout.fillWidth: true
                text: vm.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.title3
                font.weight: Font.Bold
                font.family: vm.hasPlant && vm.plant.official_uid ? "monospace" : Qt.application.font.family
                color: Theme.text
            }
            AppToolButton {
                id: menuButton
                visible: vm.canEditPlant && vm.hasPlant
                symbol: "ellipsis.circle"
                toolTip: Tr.t("More")
                Accessible.role: Accessible.ButtonMenu
                onClicked: actionMenu.openUnder(menuButton, menuButton.width - actionMenu.implicitWidth)
                AppMenu {
                    id: actionMenu
                    AppMenuItem { text: Tr.t("Edit details…"); symbol: "pencil"; onTriggered: root.openSheet("edit") }
                    AppMenuItem {
                        visible: !vm.terminal
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Move…")
                        symbol: "arrow.turn.up.right"
                        onTriggered: root.openSheet("move")
                    }
                    AppMenuItem {
                        visible: !vm.terminal
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Change stage…")
                        symbol: "leaf.arrow.circlepath"
                        onTriggered: root.openSheet("stage")
                    }
                    AppMenuItem {
                        visible: !vm.terminal
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Flag disease / pests…")
                        symbol: "cross.case"
                        onTriggered: root.openSheet("health")
                    }
                    AppMenuSection { visible: !vm.terminal; height: visible ? implicitHeight : 0 }
                    AppMenuItem {
                        visible: !vm.terminal
                        height: visible ? implicitHeight : 0
                        text: Tr.t("Mark dead / destroy…")
                        symbol: "trash"
                        destructive: true
                        onTriggered: root.openSheet("destroy")
                    }
                }
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 32, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 14

                Item { implicitHeight: 4 }
                ErrorLine { visible: vm.errorText !== ""; text: vm.errorText; Layout.fillWidth: true }
                ErrorLine {
                    visible: vm.flash !== ""
                    text: vm.flash
                    color: Theme.moraText
                    symbol: "checkmark.circle.fill"
                    Layout.fillWidth: true
                }

                // Identity
                FormSection {
                    visible: vm.hasPlant
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        RowLayout {
                            spacing: 14
                            Layout.fillWidth: true
                            IconBubble { symbol: "camera.macro"; tint: Theme.mora; size: Math.round(Theme.body * 3.3) }
                            ColumnLayout {
                                spacing: 3
                                Layout.fillWidth: true
                                RowLayout {
                                    spacing: 4
                                    Layout.fillWidth: true
                                    MissingTagIndicator { visible: !vm.tagged }
                                    Text {
                                        Layout.fillWidth: true
                                        text: vm.tagged ? vm.currentTag : Tr.t("Untagged")
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: Theme.headline
                                        font.weight: Font.DemiBold
                                        font.family: "monospace"
                                        color: vm.tagged ? Theme.text : Theme.secondaryText
                                    }
                                }
                                Text {
                                    visible: vm.lotMember
                                    text: Tr.t("Batch tag — shared with the rest of this immature lot")
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.caption
                                    color: Theme.moraText
                                    Layout.fillWidth: true
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: Tr.t("Internal") + " " + (vm.plant.internal_code || "")
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: Theme.caption
                                    font.family: "monospace"
                                    color: Theme.secondaryText
                                }
                            }
                            StatusChip {
                                text: Tr.t(vm.plant.lifecycle_stage || "")
                                color: root.chipColor(vm.plant.lifecycle_stage || "")
                                foreground: Theme.moraDark
                            }
                        }
                        AppButton {
                            visible: vm.canEditPlant && !vm.terminal
                            enabled: !vm.tagged || !vm.unassignBusy
                            Layout.fillWidth: true
                            role: vm.tagged ? "destructiveTint" : "default"
                            verticalPadding: 10
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            symbol: vm.tagged ? "tag.slash" : "tag"
                            text: !vm.tagged ? Tr.t("Assign tag") : vm.plant.official_uid ? Tr.t("Unassign tag") : Tr.t("Remove from lot")
                            onClicked: vm.tagged ? confirmUnassign.open() : root.openSheet("assignTag")
                        }
                        DetailRow { visible: vm.ogTag !== ""; label: Tr.t("OG tag"); value: vm.ogTag }
                        DetailRow {
                            visible: vm.plant.origin_location_name !== undefined && vm.plant.origin_location_name !== null
                            label: Tr.t("Original building")
                            value: vm.plant.origin_location_name || ""
                        }
                        DetailRow { visible: vm.cultivarName !== ""; label: Tr.t("Cultivar"); value: vm.cultivarName }
                        DetailRow { visible: vm.category !== ""; label: Tr.t("Category"); value: vm.category }
                        DetailRow { visible: vm.source !== ""; label: Tr.t("Source"); value: vm.source }
                    }
                }

                FormSection {
                    visible: vm.hasPlant
                    header: "Where"
                    Layout.fillWidth: true
                    DetailRow { label: Tr.t("Farm"); value: vm.farmName !== "" ? vm.farmName : "—"; Layout.fillWidth: true }
                    DetailRow { label: Tr.t("Space"); value: vm.locationName !== "" ? vm.locationName : Tr.t("Unassigned"); Layout.fillWidth: true }
                }

                Loader {
                    active: vm.hasPlant && vm.canSeePhotos
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: PhotoGallerySection {
                        entityType: "plant"
                        entityId: vm.plant.id
                        storageFolder: "plants"
                        canAdd: vm.canAddPhotos
                    }
                }

                FormSection {
                    visible: vm.hasPlant
                    header: "Plant health"
                    Layout.fillWidth: true
                    ListRow {
                        visible: vm.canDiagnose
                        Layout.fillWidth: true
                        leftPadding: 0
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        separator: false
                        symbol: "cross.case"
                        title: Tr.t("Diagnose with a photo")
                        // What the check is: the colours of the leaves, in which no pest shows.
                        subtitle: Tr.t("A colour check of the leaves for signs of stress, disease or deficiencies (it sees no pests)")
                        onClicked: root.openSheet("diagnose")
                    }
                    ListRow {
                        Layout.fillWidth: true
                        leftPadding: 0
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        separator: false
                        symbol: "clock.arrow.circlepath"
                        tint: Theme.slate
                        title: Tr.t("Diagnosis history")
                        onClicked: Router.push(Router.viewUrlOf("PlantDiagnosisHistoryView") !== "" ? "PlantDiagnosisHistoryView" : "NotBuiltView",
                                               Router.viewUrlOf("PlantDiagnosisHistoryView") !== ""
                                                   ? { plantId: vm.plant.id } : { title: "Diagnosis history", symbol: "clock.arrow.circlepath" })
                    }
                }

                FormSection {
                    visible: vm.hasPlant && vm.dateRows.length > 0
                    header: "Dates"
                    Layout.fillWidth: true
                    LayoutRepeater {
                        model: vm.dateRows
                        delegate: DetailRow {
                            required property var modelData
                            label: modelData.label
                            value: modelData.value
                            Layout.fillWidth: true
                        }
                    }
                }

                FormSection {
                    visible: vm.hasPlant && (vm.plant.notes || "") !== ""
                    header: "Notes"
                    Layout.fillWidth: true
                    TranslatedNote {
                        text: vm.plant.notes || ""
                        font.pixelSize: Theme.footnote
                        color: Theme.text
                        Layout.fillWidth: true
                    }
                }

                FormSection {
                    visible: vm.hasPlant
                    header: "History"
                    Layout.fillWidth: true
                    RowLayout {
                        visible: vm.eventsLoadFailed
                        Layout.fillWidth: true
                        ErrorLine { text: Tr.t("Couldn't load plant history."); symbol: "exclamationmark.triangle"; Layout.fillWidth: true }
                        AppButton { text: Tr.t("Retry"); role: "flat"; onClicked: vm.reload() }
                    }
                    Text {
                        visible: !vm.eventsLoadFailed && vm.events.length === 0 && !vm.loading
                        text: Tr.t("No events recorded.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    LayoutRepeater {
                        model: vm.events
                        delegate: RowLayout {
                            id: historyRow
                            required property var modelData
                            spacing: 12
                            Layout.fillWidth: true
                            Layout.topMargin: 2
                            Layout.bottomMargin: 2
                            IconBubble {
                                symbol: historyRow.modelData.symbol
                                tint: root.tintOf(historyRow.modelData.tint)
                                size: Math.round(Theme.body * 2.3)
                                Layout.alignment: Qt.AlignTop
                            }
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                TextMetrics {
                                    id: titleMetrics
                                    text: historyRow.modelData.title
                                    font.pixelSize: Theme.footnote
                                    font.weight: Font.DemiBold
                                }
                                Flow {
                                    spacing: 6
                                    Layout.fillWidth: true
                                    Text {
                                        // The title's natural width from a measure of its own: a
                                        // wrapping text's implicit width follows the width it is
                                        // given, so binding one to the other loops.
                                        width: Math.min(Math.ceil(titleMetrics.advanceWidth) + 1, parent.width)
                                        text: historyRow.modelData.title
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                    }
                                    Rectangle {
                                        visible: historyRow.modelData.bulk !== ""
                                        implicitWidth: bulkText.implicitWidth + 12
                                        implicitHeight: bulkText.implicitHeight + 4
                                        radius: height / 2
                                        color: Theme.moraLight
                                        Text { id: bulkText; anchors.centerIn: parent; text: historyRow.modelData.bulk; textFormat: Text.PlainText; font.pixelSize: Theme.caption2; font.weight: Font.DemiBold; color: Theme.moraText }
                                    }
                                }
                                Text {
                                    visible: historyRow.modelData.places !== ""
                                    Layout.fillWidth: true
                                    text: historyRow.modelData.places
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                                TranslatedNote {
                                    visible: historyRow.modelData.reason !== ""
                                    text: historyRow.modelData.reason
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                    Layout.fillWidth: true
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: historyRow.modelData.actorLine
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: Theme.caption2
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                }

                FormSection {
                    visible: vm.hasPlant && vm.canSeeHistory
                    Layout.fillWidth: true
                    ListRow {
                        Layout.fillWidth: true
                        leftPadding: 0
                        rightPadding: 4
                        topPadding: 2
                        bottomPadding: 2
                        separator: false
                        symbol: "list.bullet.clipboard"
                        tint: Theme.slate
                        title: Tr.t("Audit trail")
                        subtitle: Tr.t("Every raw edit to this record, with before/after values")
                        onClicked: Router.push(Router.viewUrlOf("AuditTrailView") !== "" ? "AuditTrailView" : "NotBuiltView",
                                               Router.viewUrlOf("AuditTrailView") !== ""
                                                   ? { entityType: "plants", entityId: vm.plant.id, title: "Plant audit trail" }
                                                   : { title: "Plant audit trail", symbol: "list.bullet.clipboard" })
                    }
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }
}
