pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Four slides that introduce the app on a user's first sign-in. It stores
// nothing: `done` reports that the user finished or skipped.
Item {
    id: root
    signal done

    readonly property var slides: [
        { symbol: "leaf.fill", title: QT_TR_NOOP("Welcome to Tilmora"),
          text: QT_TR_NOOP("Run your whole cultivation operation from one place — farms, plants, harvests, site plans, and compliance prep.") },
        { symbol: "barcode.viewfinder", title: QT_TR_NOOP("Track every plant"),
          text: QT_TR_NOOP("Add plants in bulk, scan tags with the camera, move them between spaces, and watch counts update on your site plan once it's published.") },
        { symbol: "checklist", title: QT_TR_NOOP("Stay Metrc-ready"),
          text: QT_TR_NOOP("Tilmora never connects to Metrc. It builds a queue of everything that needs manual entry, and a second person verifies each one — so nothing slips.") },
        { symbol: "checkmark.seal.fill", title: QT_TR_NOOP("Never miss a renewal"),
          text: QT_TR_NOOP("Keep licenses, permits, and insurance for each farm in one spot, with reminders before anything expires.") }
    ]
    readonly property bool lastSlide: pager.currentIndex + 1 === slides.length

    // Continue, or finish on the last slide; Enter does the same as the button.
    function advance() {
        if (lastSlide)
            done()
        else
            pager.incrementCurrentIndex()
    }

    focus: true
    Keys.onReturnPressed: advance()
    Keys.onEnterPressed: advance()

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 64
            // A quiet text button: the way out, not the way on.
            AbstractButton {
                id: skip
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                padding: 20
                visible: !root.lastSlide
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: Tr.t("Skip")
                contentItem: Text {
                    text: Tr.t("Skip")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    font.weight: Font.DemiBold
                    color: Theme.faded(Theme.text, skip.hovered || skip.down ? 0.75 : 0.5)
                }
                background: Item {
                    anchors.fill: parent
                    FocusFrame {
                        control: skip
                        offset: -12
                    }
                }
                onClicked: root.done()
            }
        }

        SwipeView {
            id: pager
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Repeater {
                model: root.slides
                delegate: Item {
                    id: slide
                    required property var modelData
                    ColumnLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 32
                        anchors.rightMargin: 32
                        spacing: 26
                        Item { Layout.fillHeight: true }
                        Item {
                            Layout.alignment: Qt.AlignHCenter
                            implicitWidth: 168
                            implicitHeight: 168
                            Rectangle { anchors.centerIn: parent; width: 168; height: 168; radius: 84; color: Theme.faded(Theme.mora, 0.10) }
                            Rectangle { anchors.centerIn: parent; width: 126; height: 126; radius: 63; color: Theme.faded(Theme.mora, 0.14) }
                            Icon { anchors.centerIn: parent; symbol: slide.modelData.symbol; color: Theme.mora; size: 52 }
                        }
                        ColumnLayout {
                            spacing: 12
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: 440
                            Text {
                                text: Tr.t(slide.modelData.title)
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.title
                                font.weight: Font.Bold
                                color: Theme.slate
                                Layout.fillWidth: true
                            }
                            Text {
                                text: Tr.t(slide.modelData.text)
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                lineHeight: 1.2
                                font.pixelSize: Theme.body
                                color: Theme.secondaryText
                                Layout.fillWidth: true
                            }
                        }
                        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
                    }
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 28
            spacing: 8
            Repeater {
                model: root.slides.length
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === pager.currentIndex
                    width: current ? 22 : 8
                    height: 8
                    radius: 4
                    color: current ? Theme.mora : Theme.faded(Theme.slate, 0.15)
                    Behavior on width { SpringAnimation { spring: 5; damping: 0.6 } }
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
            }
        }

        PrimaryButton {
            text: root.lastSlide ? Tr.t("Get started") : Tr.t("Continue")
            verticalPadding: 16
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 36
            onClicked: root.advance()
        }
    }
}
