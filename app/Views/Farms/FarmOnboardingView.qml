pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tilmora

// The new-farm setup, shown over the add-farm sheet: the summary, the site map
// read into spaces or a first space by hand, a first cultivar, and the done
// step. Cancel and Escape end it, asking first while the farm has no space.
Item {
    id: root
    required property var farm
    signal complete

    FarmOnboardingViewModel {
        id: vm
        farm: root.farm
        onComplete: root.complete()
        onLeaveConfirmationRequested: leaveDialog.open()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: vm.step < 4 && !leaveDialog.visible
        onActivated: vm.cancel()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title bar: Cancel at the leading edge, the title centred.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(Theme.controlHeight, titleText.implicitHeight) + 16
            AppButton {
                id: cancelButton
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                visible: vm.step < 4
                role: "flat"
                text: Tr.t("Cancel")
                onClicked: vm.cancel()
            }
            Text {
                id: titleText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * (cancelButton.width + 24))
                text: Tr.t("Set up your farm")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.headline
                font.bold: true
                color: Theme.text
            }
        }

        // One segment per step, filled up to the one shown.
        Row {
            id: progress
            objectName: "onboardingProgress"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            spacing: 6
            Repeater {
                model: vm.stepCount
                Rectangle {
                    required property int index
                    width: (progress.width - progress.spacing * (vm.stepCount - 1)) / vm.stepCount
                    height: 4
                    radius: 2
                    color: vm.step >= index ? Theme.mora : Theme.faded(Theme.slate, 0.12)
                    Behavior on color { ColorAnimation { duration: 250 } }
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
                width: Math.min(scroll.availableWidth - 48, 620)
                x: (scroll.availableWidth - width) / 2
                spacing: 24

                Item { implicitHeight: 0 }

                // --- summary -------------------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 0
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "checkmark.circle.fill"
                        title: vm.summaryTitle
                        subtitle: Tr.t("Let's get it ready for tracking. This takes about a minute.")
                    }
                    Rectangle {
                        visible: vm.cityState !== ""
                        Layout.fillWidth: true
                        implicitHeight: locationRow.implicitHeight + 16
                        radius: 10
                        color: Theme.faded(Theme.slate, 0.04)
                        RowLayout {
                            id: locationRow
                            anchors.fill: parent
                            anchors.leftMargin: 14
                            anchors.rightMargin: 14
                            Text {
                                Layout.minimumWidth: implicitWidth
                                text: Tr.t("Location")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                color: Theme.secondaryText
                            }
                            Text {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignRight
                                text: vm.cityState
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.footnote
                                font.bold: true
                                color: Theme.text
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8
                        Text {
                            text: Tr.t("What's next:")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            font.bold: true
                            color: Theme.secondaryText
                        }
                        Repeater {
                            model: ["Scan a site map or add a space (required)", "Add a cultivar (optional)"]
                            RowLayout {
                                id: nextRow
                                required property string modelData
                                Layout.fillWidth: true
                                spacing: 10
                                Icon { symbol: "circle"; color: Theme.faded(Theme.slate, 0.25); size: 18 }
                                WrappingText {
                                    text: Tr.t(nextRow.modelData)
                                    font.pixelSize: Theme.subheadline
                                    color: Theme.text
                                }
                            }
                        }
                    }
                    PrimaryButton {
                        text: Tr.t("Continue")
                        busy: vm.busy
                        enabled: !vm.busy
                        onClicked: vm.continueFromSummary()
                    }
                }

                // --- scan: introduction --------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 1 && vm.scanView === "intro"
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "viewfinder"
                        title: Tr.t("Scan your site map")
                        subtitle: Tr.t("Have a drawn site plan of the farm? Scan it and we'll pull out your greenhouses, rooms, and areas from its outlines and labels. You confirm everything before anything is created.")
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: bullets.implicitHeight + 32
                        radius: 14
                        color: Theme.faded(Theme.slate, 0.04)
                        ColumnLayout {
                            id: bullets
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 10
                            Repeater {
                                model: [
                                    { symbol: "sparkles", text: "Our plan reader finds building and room labels" },
                                    { symbol: "checklist", text: "You review and edit the proposed spaces" },
                                    { symbol: "hand.tap", text: "Create them all with one tap" }
                                ]
                                RowLayout {
                                    id: bullet
                                    required property var modelData
                                    Layout.fillWidth: true
                                    spacing: 10
                                    Icon { symbol: bullet.modelData.symbol; color: Theme.mora; size: 16; Layout.preferredWidth: 20 }
                                    WrappingText {
                                        text: Tr.t(bullet.modelData.text)
                                        font.pixelSize: Theme.footnote
                                        color: Theme.text
                                    }
                                }
                            }
                        }
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        symbol: "exclamationmark.triangle"
                        text: vm.scanError
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Repeater {
                            model: [
                                { symbol: "photo.on.rectangle", text: "Choose from photos", photo: true },
                                { symbol: "folder", text: "Upload a PDF or image", photo: false }
                            ]
                            PressableCard {
                                id: source
                                required property var modelData
                                Layout.fillWidth: true
                                radius: 14
                                text: Tr.t(modelData.text)
                                Accessible.name: text
                                onClicked: (source.modelData.photo ? photoDialog : fileDialog).choose(Window.window)
                                contentItem: Rectangle {
                                    implicitHeight: sourceRow.implicitHeight + 28
                                    radius: 14
                                    color: Theme.card
                                    border.color: Theme.faded(Theme.mora, 0.25)
                                    RowLayout {
                                        id: sourceRow
                                        anchors.fill: parent
                                        anchors.leftMargin: 16
                                        anchors.rightMargin: 16
                                        spacing: 12
                                        Icon { symbol: source.modelData.symbol; color: Theme.mora; size: 20; Layout.preferredWidth: 26 }
                                        WrappingText {
                                            text: source.text
                                            font.pixelSize: Theme.subheadline
                                            font.bold: true
                                            color: Theme.text
                                        }
                                        Icon { symbol: "chevron.right"; color: Theme.faded(Theme.slate, 0.3); size: 14 }
                                    }
                                }
                            }
                        }
                    }
                    AppButton {
                        Layout.fillWidth: true
                        role: "flat"
                        text: Tr.t("No map — I'll add a space manually")
                        onClicked: vm.addSpaceByHand()
                    }
                }

                // --- scan: waiting -------------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 1 && vm.scanView === "analyzing"
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "sparkles"
                        title: vm.scanPhase === "uploading" ? Tr.t("Uploading your map…") : Tr.t("Reading your site map")
                        subtitle: Tr.t("The plan reader looks for labelled buildings, growing areas, and structures. This usually takes 15–45 seconds.")
                    }
                    BrandLoadingView {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 20
                        variant: "compact"
                        markSize: 64
                    }
                }

                // --- scan: review ----------------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 1 && vm.scanView === "review"
                    Layout.fillWidth: true
                    spacing: 18
                    OnboardingStepHeader {
                        symbol: "checklist"
                        title: Tr.t("Confirm your spaces")
                        subtitle: Tr.t("We found these areas. Uncheck anything that isn't a space, fix names or types, then create them.")
                    }
                    WrappingText {
                        visible: vm.uncertainLeftOut
                        Layout.fillWidth: true
                        text: Tr.t("Areas read with less than 70% confidence start unchecked.")
                        font.pixelSize: Theme.footnote
                        color: Theme.faded(Theme.slate, 0.7)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: vm.areaRows
                            Rectangle {
                                id: areaRow
                                required property string key
                                required property string name
                                required property string locationType
                                required property bool included
                                required property string confidence
                                required property bool confident
                                Layout.fillWidth: true
                                implicitHeight: areaColumn.implicitHeight + 20
                                radius: 14
                                color: areaRow.included ? Theme.card : Theme.faded(Theme.slate, 0.03)
                                opacity: areaRow.included ? 1 : 0.6
                                ColumnLayout {
                                    id: areaColumn
                                    anchors.fill: parent
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    anchors.topMargin: 10
                                    anchors.bottomMargin: 10
                                    spacing: 10
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 10
                                        AppToolButton {
                                            symbol: areaRow.included ? "checkmark.circle.fill" : "circle"
                                            iconColor: areaRow.included ? Theme.mora : Theme.faded(Theme.slate, 0.3)
                                            toolTip: areaRow.included ? Tr.t("Leave out") : Tr.t("Include")
                                            onClicked: vm.toggleArea(areaRow.key)
                                        }
                                        AppTextField {
                                            Layout.fillWidth: true
                                            enabled: areaRow.included
                                            placeholderText: Tr.t("Space name")
                                            text: areaRow.name
                                            onTextEdited: vm.setAreaName(areaRow.key, text)
                                        }
                                        StatusChip {
                                            visible: areaRow.confidence !== ""
                                            text: areaRow.confidence
                                            color: areaRow.confident ? Theme.moraLight : Theme.faded(Theme.amber, 0.3)
                                            foreground: Theme.moraText
                                        }
                                    }
                                    PickerRow {
                                        visible: areaRow.included
                                        title: "Type"
                                        options: vm.typeChoices
                                        currentValue: areaRow.locationType
                                        valueText: currentLabel !== "" ? currentLabel : areaRow.locationType
                                        onActivated: (value) => vm.setAreaType(areaRow.key, value)
                                    }
                                }
                            }
                        }
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        symbol: "exclamationmark.triangle"
                        text: vm.scanError
                    }
                    PrimaryButton {
                        text: vm.createLabel
                        busy: vm.busy
                        enabled: vm.includedCount > 0 && !vm.busy
                        onClicked: vm.createSpacesFromScan()
                    }
                    AppButton {
                        Layout.fillWidth: true
                        role: "flat"
                        text: Tr.t("Scan a different map")
                        onClicked: vm.resetScan()
                    }
                }

                // --- first space by hand ---------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 2 && vm.createdLocationId === ""
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "square.split.bottomrightquarter"
                        title: Tr.t("Add your first space")
                        subtitle: Tr.t("A space is a greenhouse, room, or area inside the farm where plants live. You need at least one before you can add plants.")
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 14
                        AppTextField {
                            id: spaceNameField
                            Layout.fillWidth: true
                            placeholderText: Tr.t("Space name, e.g. Greenhouse 1")
                            text: vm.spaceName
                            onTextEdited: vm.spaceName = text
                            onAccepted: vm.createSpace()
                        }
                        PickerRow {
                            title: "Type"
                            options: vm.typeChoices
                            currentValue: vm.spaceType
                            onActivated: (value) => vm.spaceType = value
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                text: Tr.t("Used for")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.footnote
                                color: Theme.secondaryText
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                Repeater {
                                    model: vm.purposeChoices
                                    AbstractButton {
                                        id: chip
                                        required property var modelData
                                        readonly property bool chosen: vm.purposes.includes(modelData.value)
                                        text: modelData.label
                                        focusPolicy: Qt.StrongFocus
                                        leftPadding: 12
                                        rightPadding: 12
                                        topPadding: 7
                                        bottomPadding: 7
                                        Accessible.role: Accessible.CheckBox
                                        Accessible.checked: chosen
                                        Accessible.name: text
                                        Keys.onReturnPressed: clicked()
                                        Keys.onEnterPressed: clicked()
                                        onClicked: vm.togglePurpose(modelData.value)
                                        background: Rectangle {
                                            radius: height / 2
                                            color: chip.chosen ? Theme.mora : Theme.faded(Theme.slate, 0.06)
                                            FocusFrame { control: chip }
                                        }
                                        contentItem: Text {
                                            text: chip.text
                                            textFormat: Text.PlainText
                                            font.pixelSize: Theme.caption
                                            font.bold: true
                                            color: chip.chosen ? Theme.onAccent : Theme.secondaryText
                                        }
                                    }
                                }
                            }
                        }
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        symbol: "exclamationmark.triangle"
                        text: vm.errorText
                    }
                    PrimaryButton {
                        text: Tr.t("Add space")
                        busy: vm.busy
                        enabled: vm.canAddSpace && !vm.busy
                        onClicked: vm.createSpace()
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("A space is required to add plants later.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                    }
                }

                // --- first space: confirmation ---------------------------------------------
                ColumnLayout {
                    visible: vm.step === 2 && vm.createdLocationId !== ""
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "checkmark.circle.fill"
                        title: vm.spaceAddedTitle
                        subtitle: Tr.t("Your farm now has its first space. Plants can be placed here.")
                    }
                    PrimaryButton {
                        text: Tr.t("Continue")
                        busy: vm.busy
                        enabled: !vm.busy
                        onClicked: vm.continueToExtras()
                    }
                }

                // --- extras ----------------------------------------------------------------
                ColumnLayout {
                    visible: vm.step === 3
                    Layout.fillWidth: true
                    spacing: 20
                    OnboardingStepHeader {
                        symbol: "sparkles"
                        tint: Theme.amber
                        title: Tr.t("Optional quick setup")
                        subtitle: Tr.t("These can always be done later — skip if you want to jump right in.")
                    }
                    MessageBar {
                        Layout.fillWidth: true
                        visible: vm.publishNote !== ""
                        kind: "warning"
                        text: vm.publishNote
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: cultivarCard.implicitHeight + 32
                        radius: 14
                        color: Theme.faded(Theme.slate, 0.04)
                        ColumnLayout {
                            id: cultivarCard
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 14
                            Text {
                                text: Tr.t("Add a cultivar")
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.bold: true
                                color: Theme.text
                            }
                            RowLayout {
                                visible: !vm.createdCultivar
                                Layout.fillWidth: true
                                spacing: 10
                                AppTextField {
                                    Layout.fillWidth: true
                                    placeholderText: Tr.t("e.g. Blue Dream")
                                    text: vm.cultivarName
                                    onTextEdited: vm.cultivarName = text
                                    onAccepted: vm.createCultivar()
                                }
                                Spinner {
                                    visible: vm.busy
                                    width: 18
                                    height: 18
                                }
                                AppToolButton {
                                    visible: !vm.busy
                                    enabled: vm.canAddCultivar
                                    symbol: "plus.circle.fill"
                                    toolTip: Tr.t("Add cultivar")
                                    onClicked: vm.createCultivar()
                                }
                            }
                            RowLayout {
                                visible: vm.createdCultivar
                                Layout.fillWidth: true
                                spacing: 6
                                Icon { symbol: "checkmark.circle.fill"; color: Theme.moraText; size: 16 }
                                WrappingText {
                                    text: vm.cultivarAddedText
                                    font.pixelSize: Theme.footnote
                                    color: Theme.moraText
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            text: Tr.t("Also available any time:")
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.footnote
                            font.bold: true
                            color: Theme.secondaryText
                        }
                        Repeater {
                            model: [
                                { symbol: "person.2", text: "Invite teammates from the person menu → Team & invites" },
                                { symbol: "tag.fill", text: "Manage Metrc tags from the Tags section on the farm page" },
                                { symbol: "map", text: "Build a site plan to see your farm layout" }
                            ]
                            RowLayout {
                                id: tip
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 6
                                Icon { symbol: tip.modelData.symbol; color: Theme.moraText; size: 14; Layout.preferredWidth: 20 }
                                WrappingText {
                                    text: Tr.t(tip.modelData.text)
                                    font.pixelSize: Theme.footnote
                                    color: Theme.secondaryText
                                }
                            }
                        }
                    }
                    ErrorLine {
                        Layout.fillWidth: true
                        symbol: "exclamationmark.triangle"
                        text: vm.errorText
                    }
                    PrimaryButton {
                        text: Tr.t("Finish setup")
                        busy: vm.busy
                        enabled: !vm.busy
                        onClicked: vm.finishSetup()
                    }
                }

                // --- done ------------------------------------------------------------------
                ColumnLayout {
                    objectName: "doneStep"
                    visible: vm.step === 4
                    Layout.fillWidth: true
                    // Centred in the window's height, between two flexible spacers.
                    Layout.preferredHeight: Math.max(implicitHeight, scroll.availableHeight - 2 * page.spacing)
                    spacing: 20
                    Item { Layout.fillHeight: true }
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 130
                        implicitHeight: 130
                        Rectangle { anchors.centerIn: parent; width: 130; height: 130; radius: 65; color: Theme.faded(Theme.mora, 0.10) }
                        Rectangle { anchors.centerIn: parent; width: 90; height: 90; radius: 45; color: Theme.faded(Theme.mora, 0.15) }
                        Icon { anchors.centerIn: parent; symbol: "party.popper.fill"; color: Theme.mora; size: 40 }
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("You're all set!")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.title2
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 320
                        Layout.alignment: Qt.AlignHCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.readyMessage
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                    }
                    PrimaryButton {
                        text: Tr.t("Go to farm")
                        busy: vm.busy
                        enabled: !vm.busy
                        onClicked: vm.finish()
                    }
                    Item { Layout.fillHeight: true }
                }

                Item { implicitHeight: 0 }
            }
        }
    }

    AppFileDialog {
        id: photoDialog
        title: Tr.t("Choose a photo of the site map")
        fileMode: FileDialog.OpenFile
        nameFilters: [Tr.t("Images") + " (*.jpg *.jpeg *.png *.heic *.tif *.tiff *.bmp *.webp)"]
        onAccepted: vm.uploadPhoto(selectedFile)
    }
    AppFileDialog {
        id: fileDialog
        title: Tr.t("Choose a site map file")
        fileMode: FileDialog.OpenFile
        nameFilters: [Tr.t("PDF or image") + " (*.pdf *.jpg *.jpeg *.png *.heic *.tif *.tiff *.bmp *.webp)"]
        onAccepted: vm.uploadFile(selectedFile)
    }

    ConfirmDialog {
        id: leaveDialog
        title: "Leave without a space?"
        message: vm.leaveMessage
        cancelText: "Keep setting up"
        confirmText: "Leave anyway"
        destructive: true
        onAccepted: vm.finish()
    }
}
