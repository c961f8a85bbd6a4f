pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The site map step before a reading: what a reading does, the two ways to pick
// a map, and the way round it (a first space by hand).
ColumnLayout {
    id: root
    required property FarmOnboardingViewModel vm
    // A map is picked from photos (true) or from any PDF or image (false).
    signal sourceRequested(bool photo)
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
            LayoutRepeater {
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
        text: root.vm.scanError
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        LayoutRepeater {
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
                onClicked: root.sourceRequested(source.modelData.photo)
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
        onClicked: root.vm.addSpaceByHand()
    }
}
