import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One harvest: header, wet weights and the weight reported to Metrc, drying,
// waste, packing and the Metrc entry tasks it raised, with the forms that
// record each step. Every rule lives in HarvestDetailViewModel.
Item {
    id: root
    required property string harvestId

    readonly property var batch: vm.batch
    readonly property bool loaded: vm.hasBatch
    readonly property bool open: loaded && !batch.closed

    HarvestDetailViewModel {
        id: vm
        shown: root.visible
        harvestId: root.harvestId
    }
    Component.onCompleted: vm.load()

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

        // The bar is a layout of its own, not a row of the page's column: its
        // buttons' words come and go as the width changes, and a row of a column
        // whose width was already set misses that and keeps its old arrangement
        // (a page made narrow and then widened drew the words over each other).
        Item {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            implicitHeight: topBar.implicitHeight
            RowLayout {
                id: topBar
                readonly property bool narrow: root.width < 640
                anchors.fill: parent
                spacing: 8
                PageHeader {
                    Layout.fillWidth: true
                    // One binding: a name never meets the translator between two updates.
                    title: root.loaded ? root.batch.batchName : Tr.t("Harvest")
                    translateTitle: false
                    page: root
                }
                // Narrow, only its symbol (the text stays its name and tooltip).
                AppButton {
                    visible: vm.canRecordWeight && root.open
                    role: "flat"
                    symbol: "scalemass"
                    text: topBar.narrow ? "" : Tr.t("Record weight")
                    Accessible.name: Tr.t("Record weight")
                    ToolTip.visible: topBar.narrow && hovered
                    ToolTip.text: Tr.t("Record weight")
                    onClicked: wetSheet.open()
                }
                // Narrow, only its symbol (the text stays its name and tooltip).
                AppButton {
                    visible: vm.canUpdateHarvest && root.loaded && root.batch.canFinish
                    role: "flat"
                    symbol: "checkmark.seal"
                    text: topBar.narrow ? "" : Tr.t("Mark harvest finished")
                    Accessible.name: Tr.t("Mark harvest finished")
                    ToolTip.visible: topBar.narrow && hovered
                    ToolTip.text: Tr.t("Mark harvest finished")
                    onClicked: finishSheet.open()
                }
                AppToolButton {
                    symbol: "arrow.triangle.2.circlepath"
                    toolTip: Tr.t("Refresh")
                    onClicked: vm.refreshScreen()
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
                id: page
                width: Math.min(scroll.availableWidth - 32, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 20

                Item { implicitHeight: 4 }

                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.errorText
                }
                ErrorLine {
                    Layout.fillWidth: true
                    text: vm.flash
                    color: Theme.moraText
                    symbol: "checkmark.circle.fill"
                }

                // Header
                FormSection {
                    visible: root.loaded
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        IconBubble { symbol: "scalemass.fill"; tint: Theme.amber; size: 44 }
                        ColumnLayout {
                            spacing: 3
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: root.loaded ? root.batch.batchName : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.headline
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            RowLayout {
                                spacing: 6
                                StatusChip {
                                    text: root.loaded ? root.batch.statusLabel : ""
                                    color: Theme.moraLight
                                    foreground: Theme.moraDark
                                }
                                Text {
                                    visible: root.loaded && root.batch.plantCount !== undefined
                                    text: visible ? root.batch.plantCount + " " + Tr.t(root.batch.plantCount === 1 ? "plant" : "plants") : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                    HarvestInfoRow {
                        visible: vm.farmName !== ""
                        label: Tr.t("Farm")
                        value: vm.farmName
                    }
                    HarvestInfoRow {
                        visible: vm.locationName !== ""
                        label: Tr.t("Drying in")
                        value: vm.locationName
                    }
                    HarvestInfoRow {
                        visible: root.loaded && root.batch.harvestedText !== ""
                        label: Tr.t("Harvested")
                        value: root.loaded ? root.batch.harvestedText : ""
                    }
                    HarvestInfoRow {
                        visible: root.loaded && root.batch.hasDry
                        label: Tr.t("Final dry weight")
                        value: visible ? Format.weight(root.batch.dryGrams, WeightUnit.unit) : ""
                    }
                }

                // Wet weights and the weight reported to Metrc
                FormSection {
                    visible: root.loaded
                    header: "Wet weights"
                    footer: root.loaded && !root.batch.hasSelectedWeight && vm.measurements.length > 0
                            ? "Select the measurement to report to Metrc." : ""
                    RowLayout {
                        visible: root.loaded && root.batch.hasSelectedWeight
                        Layout.fillWidth: true
                        Icon { symbol: "checkmark.seal.fill"; color: Theme.mora; size: 16 }
                        Text {
                            text: Tr.t("Selected for Metrc")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.DemiBold
                            color: Theme.moraText
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            text: root.loaded ? Format.weight(root.batch.selectedGrams, WeightUnit.unit) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Bold
                            color: Theme.text
                        }
                    }
                    Text {
                        visible: vm.measurements.length === 0
                        text: Tr.t("No wet weights recorded yet.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    LayoutRepeater {
                        model: vm.measurements
                        delegate: RowLayout {
                            id: measurement
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 12
                            ColumnLayout {
                                spacing: 3
                                Layout.fillWidth: true
                                RowLayout {
                                    spacing: 6
                                    Text {
                                        text: Format.weight(measurement.modelData.grams, WeightUnit.unit)
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.subheadline
                                        font.weight: Font.DemiBold
                                        color: Theme.text
                                    }
                                    StatusChip {
                                        visible: measurement.modelData.isEstimate
                                        text: Tr.t("estimate")
                                        color: Theme.faded(Theme.amber, 0.25)
                                        foreground: Theme.moraDark
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: measurement.modelData.subtitle
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: Theme.caption
                                    color: Theme.secondaryText
                                }
                            }
                            Icon {
                                visible: measurement.modelData.isSelected
                                symbol: "checkmark.seal.fill"
                                color: Theme.mora
                                size: 18
                                Accessible.name: Tr.t("Selected for Metrc")
                            }
                            // A capsule: "Use" makes this measurement the weight reported to Metrc.
                            AbstractButton {
                                id: useButton
                                readonly property bool working: vm.selectingId === measurement.modelData.id
                                visible: !measurement.modelData.isSelected && vm.canChooseReportedWeight && root.open
                                enabled: vm.selectingId === ""
                                leftPadding: 12
                                rightPadding: 12
                                topPadding: 6
                                bottomPadding: 6
                                hoverEnabled: true
                                focusPolicy: Qt.StrongFocus
                                Accessible.role: Accessible.Button
                                Accessible.name: Tr.t("Use")
                                background: Rectangle {
                                    radius: height / 2
                                    color: useButton.down ? Qt.darker(Theme.moraLight, 1.08) : Theme.moraLight
                                    opacity: useButton.enabled || useButton.working ? 1 : 0.5
                                    FocusFrame {
                                        control: useButton
                                        controlRadius: parent.radius
                                    }
                                }
                                contentItem: Item {
                                    implicitWidth: useLabel.implicitWidth
                                    implicitHeight: useLabel.implicitHeight
                                    Text {
                                        id: useLabel
                                        anchors.centerIn: parent
                                        visible: !useButton.working
                                        text: Tr.t("Use")
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.caption
                                        font.weight: Font.DemiBold
                                        color: Theme.moraText
                                    }
                                    Spinner {
                                        anchors.centerIn: parent
                                        visible: useButton.working
                                        width: useLabel.implicitHeight
                                        height: width
                                        color: Theme.moraText
                                    }
                                }
                                onClicked: vm.select(measurement.modelData.id)
                            }
                        }
                    }
                    HarvestActionButton {
                        visible: vm.canRecordWeight && root.open
                        symbol: "scalemass"
                        label: vm.measurements.length === 0 ? "Record wet weight" : "Record another wet weight"
                        onClicked: wetSheet.open()
                    }
                }

                // Drying
                FormSection {
                    id: dryingSection
                    readonly property bool assignRight: root.open && vm.canAssignDrying
                    visible: root.loaded && (vm.hasDrying || assignRight)
                    header: "Drying"
                    footer: "Temperature and humidity are logged as of the last reading, not a full history."
                    Text {
                        visible: !vm.hasDrying
                        text: Tr.t("Not placed in a drying room yet.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    RowLayout {
                        visible: vm.hasDrying
                        Layout.fillWidth: true
                        Icon { symbol: "wind"; color: Theme.text; size: Theme.iconSize }
                        Text {
                            text: vm.hasDrying ? vm.drying.statusLabel : ""
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.subheadline
                            font.weight: Font.Medium
                            color: Theme.text
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            visible: vm.locationName !== ""
                            text: vm.locationName
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                    HarvestInfoRow {
                        visible: vm.hasDrying && vm.drying.hasStarted
                        label: Tr.t("Started")
                        value: visible ? vm.drying.startedText : ""
                    }
                    HarvestInfoRow {
                        visible: vm.hasDrying && vm.drying.hasStarted
                        label: Tr.t("Days drying")
                        value: visible ? String(vm.drying.days) : ""
                    }
                    HarvestInfoRow {
                        visible: vm.hasDrying && vm.drying.hasTemperature
                        label: Tr.t("Temperature")
                        value: visible ? vm.drying.temperatureText : ""
                    }
                    HarvestInfoRow {
                        visible: vm.hasDrying && vm.drying.hasHumidity
                        label: Tr.t("Humidity")
                        value: visible ? vm.drying.humidityText : ""
                    }
                    HarvestActionButton {
                        visible: vm.hasDrying && vm.canUpdateDrying
                        symbol: "thermometer.medium"
                        label: vm.hasDrying && (vm.drying.hasTemperature || vm.drying.hasHumidity)
                               ? "Update conditions" : "Record conditions"
                        onClicked: conditionsSheet.open()
                    }
                    HarvestActionButton {
                        visible: dryingSection.assignRight
                        symbol: "arrow.right.circle"
                        label: vm.hasDrying ? "Change drying room" : "Assign drying room"
                        onClicked: roomSheet.open()
                    }
                }

                // Waste
                FormSection {
                    visible: root.loaded
                    header: "Waste"
                    footer: "Trim, stems, and other unusable material removed during processing."
                    Text {
                        visible: root.loaded && !root.batch.hasWaste
                        text: Tr.t("No waste weight recorded yet.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    HarvestInfoRow {
                        visible: root.loaded && root.batch.hasWaste
                        label: Tr.t("Waste weight")
                        value: visible ? Format.weight(root.batch.wasteGrams, WeightUnit.unit) : ""
                    }
                    HarvestActionButton {
                        visible: vm.canUpdateHarvest && root.open
                        symbol: "trash"
                        label: root.loaded && root.batch.hasWaste ? "Update waste weight" : "Record waste weight"
                        onClicked: wasteSheet.open()
                    }
                }

                // Packaging
                FormSection {
                    visible: root.loaded
                    header: "Packaging"
                    footer: "Assign Metrc package tags to boxes for this harvest. Reported to Metrc as a package-created entry in the queue."
                    Text {
                        visible: vm.boxCount === 0
                        text: Tr.t("No boxes packed yet.")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                    LayoutRepeater {
                        model: vm.boxes
                        delegate: RowLayout {
                            id: box
                            required property var modelData
                            Layout.fillWidth: true
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Text {
                                    text: box.modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.text
                                }
                                Text {
                                    text: box.modelData.tag
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    font.family: "monospace"
                                    color: Theme.secondaryText
                                }
                            }
                            // The box's weight, its package's quantity in Metrc.
                            Text {
                                text: box.modelData.weighed ? Format.weight(box.modelData.grams, WeightUnit.unit)
                                                            : Tr.t("Not weighed")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                font.weight: box.modelData.weighed ? Font.DemiBold : Font.Normal
                                color: box.modelData.weighed ? Theme.text : Theme.amber
                            }
                            AppButton {
                                visible: !box.modelData.weighed && vm.canUpdateHarvest
                                symbol: "scalemass"
                                text: Tr.t("Weigh")
                                Accessible.name: Tr.t("Weigh") + " " + box.modelData.label
                                onClicked: {
                                    weighSheet.boxId = box.modelData.id
                                    weighSheet.boxLabel = box.modelData.label
                                    weighSheet.open()
                                }
                            }
                            Text {
                                visible: box.modelData.packedText !== ""
                                text: box.modelData.packedText
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.caption2
                                color: Theme.secondaryText
                            }
                        }
                    }
                    HarvestActionButton {
                        visible: root.loaded && vm.canUpdateHarvest && root.batch.canPack
                        symbol: "shippingbox"
                        label: vm.boxCount === 0 ? "Pack into boxes" : "Pack more boxes"
                        onClicked: packSheet.open()
                    }
                    Text {
                        visible: root.loaded && vm.canUpdateHarvest && root.batch.finished
                        Layout.fillWidth: true
                        text: Tr.t("A finished harvest can't be packed: Metrc takes new packages only from a harvest that isn't finished.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }

                // Metrc entry tasks
                FormSection {
                    visible: root.loaded && vm.queueItems.length > 0
                    header: "Metrc queue"
                    LayoutRepeater {
                        model: vm.queueItems
                        delegate: RowLayout {
                            id: task
                            required property var modelData
                            Layout.fillWidth: true
                            ColumnLayout {
                                spacing: 2
                                Layout.fillWidth: true
                                Text {
                                    text: task.modelData.eventLabel
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.Medium
                                    color: Theme.text
                                }
                                Text {
                                    visible: task.modelData.hasDue
                                    text: visible ? task.modelData.dueText : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.caption
                                    color: task.modelData.dueTone === "overdue" ? Theme.redText
                                           : task.modelData.dueTone === "soon" ? Theme.amberText
                                           : Theme.secondaryText
                                }
                            }
                            StatusChip {
                                text: task.modelData.statusLabel
                                color: Theme.moraLight
                                foreground: Theme.moraDark
                            }
                        }
                    }
                }

                // Photos of the harvest (the harvest list shows the newest as its thumbnail).
                Loader {
                    active: root.loaded && vm.canSeePhotos
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: PhotoGallerySection {
                        entityType: "harvest"
                        entityId: root.harvestId
                        storageFolder: "harvests"
                        canAdd: vm.canAddPhotos
                    }
                }

                // Notes
                FormSection {
                    visible: root.loaded && root.batch.hasNotes
                    header: "Notes"
                    TranslatedNote {
                        Layout.fillWidth: true
                        text: root.loaded ? root.batch.notes : ""
                    }
                }

                Item { implicitHeight: 24 }
            }
        }
    }

    BrandLoadingView {
        anchors.centerIn: parent
        visible: vm.loading
        variant: "compact"
        markSize: 48
    }

    RecordWetWeightSheet {
        id: wetSheet
        harvestId: root.harvestId
        onRecorded: function(estimate) { vm.wetWeightRecorded(estimate) }
    }
    WeighBoxSheet {
        id: weighSheet
        onWeighed: vm.boxWeighed()
    }
    RecordWasteWeightSheet {
        id: wasteSheet
        harvestId: root.harvestId
        currentGrams: root.loaded && root.batch.hasWaste ? root.batch.wasteGrams : undefined
        wetGrams: root.loaded && root.batch.hasSelectedWeight ? root.batch.selectedGrams : undefined
        onRecorded: vm.wasteRecorded()
    }
    RecordDryingConditionsSheet {
        id: conditionsSheet
        placementId: vm.hasDrying ? vm.drying.id : ""
        currentTempF: vm.hasDrying && vm.drying.hasTemperature ? vm.drying.temperature : undefined
        currentHumidityPct: vm.hasDrying && vm.drying.hasHumidity ? vm.drying.humidity : undefined
        onRecorded: vm.conditionsRecorded()
    }
    AssignDryingRoomSheet {
        id: roomSheet
        harvestId: root.harvestId
        premisesId: root.loaded ? root.batch.premisesId : ""
        currentLocationId: vm.hasDrying ? vm.drying.locationId : ""
        onAssigned: vm.dryingAssigned()
    }
    HarvestFinishSheet {
        id: finishSheet
        harvestId: root.harvestId
        batchName: root.loaded ? root.batch.batchName : ""
        currentWasteGrams: root.loaded && root.batch.hasWaste ? root.batch.wasteGrams : undefined
        wetGrams: root.loaded && root.batch.hasSelectedWeight ? root.batch.selectedGrams : undefined
        onFinished: vm.finished()
    }
    PackHarvestSheet {
        id: packSheet
        harvestId: root.harvestId
        batchName: root.loaded ? root.batch.batchName : ""
        boxesSoFar: vm.boxCount
        premisesId: root.loaded ? root.batch.premisesId : ""
        onPacked: function(boxes) { vm.packed(boxes) }
    }
}
