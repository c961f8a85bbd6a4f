import QtQuick
import QtQuick.Controls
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
        id: onboarding
        farm: root.farm
        onComplete: root.complete()
        onLeaveConfirmationRequested: leaveDialog.open()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: onboarding.step < 4 && !leaveDialog.visible
        onActivated: onboarding.cancel()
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
                visible: onboarding.step < 4
                role: "flat"
                text: Tr.t("Cancel")
                onClicked: onboarding.cancel()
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
                model: onboarding.stepCount
                Rectangle {
                    required property int index
                    width: (progress.width - progress.spacing * (onboarding.stepCount - 1)) / onboarding.stepCount
                    height: 4
                    radius: 2
                    color: onboarding.step >= index ? Theme.mora : Theme.faded(Theme.slate, 0.12)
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

                // Only the step shown is built; what a person entered lives in the model,
                // so a step built again shows it as they left it. (The steps' components
                // are not bound to this file's context: Qt 6.4's Loader makes each item a
                // context of its own, where a bound component refuses to be built.)
                Item {
                    id: stepArea
                    Layout.fillWidth: true
                    // The done step stands in the middle of the window's height.
                    Layout.preferredHeight: onboarding.step === 4
                                            ? Math.max(stepLoader.implicitHeight, scroll.availableHeight - 2 * page.spacing)
                                            : stepLoader.implicitHeight
                    Loader {
                        id: stepLoader
                        // Only the width is given: the step keeps the height its
                        // content asks for as texts wrap.
                        width: stepArea.width
                        y: Math.max(0, (stepArea.height - implicitHeight) / 2)
                        sourceComponent: {
                            switch (onboarding.step) {
                            case 0:
                                return summaryStep
                            case 1:
                                return onboarding.scanView === "review" ? scanReviewStep
                                     : onboarding.scanView === "analyzing" ? scanWaitStep : scanIntroStep
                            case 2:
                                return onboarding.createdLocationId === "" ? firstSpaceStep : spaceAddedStep
                            case 3:
                                return extrasStep
                            default:
                                return doneStep
                            }
                        }
                    }
                }
                Item { implicitHeight: 0 }
            }
        }
    }

    Component { id: summaryStep; OnboardingSummaryStep { vm: onboarding } }
    Component {
        id: scanIntroStep
        OnboardingScanIntroStep {
            vm: onboarding
            onSourceRequested: (photo) => (photo ? photoDialog : fileDialog).open()
        }
    }
    Component { id: scanWaitStep; OnboardingScanWaitStep { vm: onboarding } }
    Component { id: scanReviewStep; OnboardingScanReviewStep { vm: onboarding } }
    Component { id: firstSpaceStep; OnboardingFirstSpaceStep { vm: onboarding } }
    Component { id: spaceAddedStep; OnboardingSpaceAddedStep { vm: onboarding } }
    Component { id: extrasStep; OnboardingExtrasStep { vm: onboarding } }
    Component { id: doneStep; OnboardingDoneStep { vm: onboarding } }

    AppFileDialog {
        id: photoDialog
        startFolder: FileChooser.Pictures
        title: Tr.t("Choose a photo of the site map")
        fileMode: FileChooser.OpenFile
        filterLabel: "Images"
        extensions: ["jpg", "jpeg", "png", "heic", "tif", "tiff", "bmp", "webp"]
        onAccepted: onboarding.uploadPhoto(selectedFile)
    }
    AppFileDialog {
        id: fileDialog
        title: Tr.t("Choose a site map file")
        fileMode: FileChooser.OpenFile
        filterLabel: "PDF or image"
        extensions: ["pdf", "jpg", "jpeg", "png", "heic", "tif", "tiff", "bmp", "webp"]
        onAccepted: onboarding.uploadFile(selectedFile)
    }

    ConfirmDialog {
        id: leaveDialog
        title: "Leave without a space?"
        message: onboarding.leaveMessage
        cancelText: "Keep setting up"
        confirmText: "Leave anyway"
        destructive: true
        onAccepted: onboarding.finish()
    }
}
