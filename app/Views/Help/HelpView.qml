pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The help centre: the guides the person's role allows, narrowed by the
// search, each shown whole on its card, and the guide chat for questions.
Item {
    id: root

    HelpViewModel { id: vm }

    function ask(question) {
        const component = Qt.createComponent(Router.viewUrlOf("HelpGuideChatSheet"))
        if (component.status !== Component.Ready) {
            console.warn("HelpView:", component.errorString())
            return
        }
        const sheet = component.createObject(root, { initialQuestion: question })
        sheet.dismissed.connect(function() { sheet.destroy() })
        sheet.open()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        PageHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            title: "Help Center"
            page: root
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 40, 700)
                x: (scroll.availableWidth - width) / 2
                spacing: 16

                Item { implicitHeight: 4 }

                // Hero: the search and the guide.
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: hero.implicitHeight + 36
                    radius: 20
                    color: Theme.moraHero
                    ColumnLayout {
                        id: hero
                        x: 18
                        y: 18
                        width: parent.width - 36
                        spacing: 14
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Icon { symbol: "questionmark.circle.fill"; color: "white"; size: 30 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: Tr.t("How can we help?")
                                    font.pixelSize: Theme.title3
                                    font.bold: true
                                    color: "white"
                                    wrapMode: Text.Wrap
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: Tr.t("Search the guides, or ask the guide, which searches them for you.")
                                    font.pixelSize: Theme.footnote
                                    color: Qt.rgba(1, 1, 1, 0.85)
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        SearchField {
                            Layout.fillWidth: true
                            placeholderText: Tr.t("Search the guides…")
                            text: vm.query
                            onTextEdited: vm.query = text
                        }
                        AppButton {
                            Layout.fillWidth: true
                            role: "default"
                            symbol: "sparkles"
                            text: Tr.t("Ask the Help Guide")
                            onClicked: root.ask(vm.heroQuestion())
                        }
                    }
                }

                ColumnLayout {
                    visible: vm.showNoResults
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    Layout.bottomMargin: 24
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("No guides match that search.")
                        font.pixelSize: Theme.subheadline
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    AppButton {
                        Layout.alignment: Qt.AlignHCenter
                        role: "flat"
                        symbol: "sparkles"
                        text: Tr.t("Ask the Help Guide instead")
                        onClicked: root.ask(vm.query.trim())
                    }
                }

                LayoutRepeater {
                    model: vm.topics
                    delegate: ContentCard {
                        id: card
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            IconBubble { symbol: card.modelData.symbol; tint: Theme.mora; size: 36 }
                            Text {
                                Layout.fillWidth: true
                                text: Tr.t(card.modelData.title)
                                font.pixelSize: Theme.headline
                                font.weight: Font.DemiBold
                                color: Theme.text
                                wrapMode: Text.Wrap
                            }
                            AppToolButton {
                                symbol: "sparkles"
                                toolTip: Tr.t("Ask about this")
                                onClicked: root.ask(vm.questionAbout(card.modelData.title))
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Tr.t(card.modelData.intro)
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                        LayoutRepeater {
                            model: card.modelData.steps
                            delegate: RowLayout {
                                id: step
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 10
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    implicitWidth: 20
                                    implicitHeight: 20
                                    radius: 10
                                    color: Theme.moraLight
                                    Text {
                                        anchors.centerIn: parent
                                        text: step.modelData.number
                                        font.pixelSize: Theme.caption
                                        font.bold: true
                                        color: Theme.moraText
                                    }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: Tr.t(step.modelData.text)
                                    font.pixelSize: Theme.subheadline
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        Text {
                            visible: card.modelData.outro !== ""
                            Layout.fillWidth: true
                            text: card.modelData.outro !== "" ? Tr.t(card.modelData.outro) : ""
                            font.pixelSize: Theme.subheadline
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 24
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("Tabs your role doesn't include are not shown here.")
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: Tr.t("Still stuck? Ask your organization admin about your role.")
                        font.pixelSize: Theme.caption
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
