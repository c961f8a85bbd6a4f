pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One check's result: photo, severity, findings, treatment steps to tick off
// or turn into tasks, references, the follow-up questions and the note on what
// the screening is. A block without scrolling of its own.
ColumnLayout {
    id: root
    property var record: ({})
    property bool showPhoto: false
    spacing: 16

    PlantDiagnosisResultModel {
        id: vm
        record: root.record
        showPhoto: root.showPhoto
    }
    Component.onCompleted: vm.appear()
    onVisibleChanged: if (visible) vm.appear()

    function tint(name) { return Theme.tints[name] !== undefined ? Theme.tints[name] : Theme.slate }
    function tintText(name) { return Theme.tintTexts[name] !== undefined ? Theme.tintTexts[name] : Theme.text }

    Image {
        visible: root.showPhoto && String(vm.photoUrl) !== ""
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? 300 : 0
        source: vm.photoUrl
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        RoundedCorners {
            objectName: "photoCorners"
            visible: parent.status === Image.Ready
            anchors.centerIn: parent
            width: parent.paintedWidth
            height: parent.paintedHeight
            radius: 20
            color: Theme.canvas
        }
        Rectangle {
            anchors.fill: parent
            visible: parent.status !== Image.Ready
            color: Theme.faded(Theme.warmNeutral, 0.3)
            radius: 20
            Spinner { anchors.centerIn: parent }
        }
    }

    // The confirmation banner fades in and out; it keeps its last text while it fades.
    Rectangle {
        id: flashBanner
        objectName: "flashBanner"
        property string shown
        readonly property bool on: vm.flash !== ""
        Connections {
            target: vm
            function onFlashChanged() { if (vm.flash !== "") flashBanner.shown = vm.flash }
        }
        visible: opacity > 0
        opacity: on ? 1 : 0
        Behavior on opacity {
            enabled: !Appearance.reduceMotion
            NumberAnimation { duration: 200 }
        }
        Layout.fillWidth: true
        implicitHeight: flashRow.implicitHeight + 20
        radius: 12
        color: Theme.faded(Theme.mora, 0.12)
        RowLayout {
            id: flashRow
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6
            Icon { symbol: "checkmark.circle.fill"; color: Theme.moraText; size: 16 }
            Text {
                Layout.fillWidth: true
                text: flashBanner.shown
                textFormat: Text.PlainText
                font.pixelSize: Theme.footnote
                font.weight: Font.DemiBold
                color: Theme.moraText
                wrapMode: Text.Wrap
            }
        }
    }

    // Severity banner.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: banner.implicitHeight + 28
        radius: 18
        color: Theme.faded(root.tint(vm.severityTint), 0.1)
        RowLayout {
            id: banner
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 14
            IconBubble { Layout.alignment: Qt.AlignTop; symbol: vm.severitySymbol; tint: root.tint(vm.severityTint); size: 44 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: vm.severityLabel
                        font.pixelSize: Theme.headline
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        visible: vm.confidenceText !== ""
                        text: vm.confidenceText
                        font.pixelSize: Theme.caption
                        font.weight: Font.DemiBold
                        color: root.tintText(vm.severityTint)
                    }
                }
                Text {
                    visible: vm.summary !== ""
                    Layout.fillWidth: true
                    text: vm.summary
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.footnote
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // Findings.
    ColumnLayout {
        visible: vm.findings.length > 0
        Layout.fillWidth: true
        spacing: 10
        Text {
            text: Tr.t("Findings")
            font.pixelSize: Theme.title3
            font.bold: true
            color: Theme.text
        }
        LayoutRepeater {
            model: vm.findings
            delegate: ContentCard {
                id: finding
                required property var modelData
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    IconBubble { Layout.alignment: Qt.AlignTop; symbol: finding.modelData.symbol; tint: root.tint(finding.modelData.tint); size: 36 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Text {
                                Layout.fillWidth: true
                                text: finding.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.subheadline
                                font.weight: Font.DemiBold
                                color: Theme.text
                                wrapMode: Text.Wrap
                            }
                            Text {
                                text: finding.modelData.percent
                                font.pixelSize: Theme.caption
                                font.bold: true
                                color: root.tintText(finding.modelData.tint)
                            }
                        }
                        Text {
                            text: finding.modelData.category
                            font.pixelSize: Theme.caption2
                            font.weight: Font.DemiBold
                            color: Theme.secondaryText
                        }
                        TranslatedNote {
                            visible: finding.modelData.evidence !== ""
                            Layout.fillWidth: true
                            text: finding.modelData.evidence
                            font.pixelSize: Theme.caption
                            color: Theme.secondaryText
                        }
                    }
                }
            }
        }
    }

    // Treatment sections.
    LayoutRepeater {
        model: vm.sections
        delegate: ColumnLayout {
            id: section
            required property var modelData
            Layout.fillWidth: true
            spacing: 10
            RowLayout {
                spacing: 8
                Icon { symbol: section.modelData.symbol; color: root.tintText(section.modelData.tint); size: 16 }
                Text {
                    text: section.modelData.title
                    font.pixelSize: Theme.title3
                    font.bold: true
                    color: Theme.text
                }
            }
            ListCard {
                Layout.fillWidth: true
                LayoutRepeater {
                    model: section.modelData.steps
                    delegate: ColumnLayout {
                        id: stepCell
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                    RowLayout {
                        id: step
                        readonly property var modelData: stepCell.modelData
                        Layout.fillWidth: true
                        Layout.margins: 4
                        spacing: 8
                        AppToolButton {
                            Layout.alignment: Qt.AlignTop
                            symbol: step.modelData.done ? "checkmark.circle.fill" : "circle"
                            iconColor: step.modelData.done ? root.tintText(section.modelData.tint) : Theme.secondaryText
                            toolTip: Tr.t(step.modelData.done ? "Mark step not done" : "Mark step done")
                            onClicked: vm.toggleStep(step.modelData.key)
                        }
                        TranslatedNote {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            text: step.modelData.text
                            font.pixelSize: Theme.subheadline
                            color: step.modelData.done ? Theme.secondaryText : Theme.text
                        }
                        Item {
                            visible: vm.canCreateTasks
                            Layout.alignment: Qt.AlignTop
                            implicitWidth: 40
                            implicitHeight: 40
                            Spinner {
                                anchors.centerIn: parent
                                visible: vm.creatingTaskKey === step.modelData.key
                            }
                            AppToolButton {
                                anchors.centerIn: parent
                                visible: vm.creatingTaskKey !== step.modelData.key
                                symbol: step.modelData.tasked ? "checkmark.circle.fill" : "plus.circle.fill"
                                toolTip: Tr.t(step.modelData.tasked ? "Task created" : "Create task")
                                enabled: !step.modelData.tasked && vm.creatingTaskKey === ""
                                onClicked: vm.createTask(step.modelData.key, step.modelData.text)
                            }
                        }
                    }
                    // Between steps, never after the last one.
                    Rectangle {
                        objectName: "stepDivider"
                        visible: stepCell.index < section.modelData.steps.length - 1
                        Layout.fillWidth: true
                        Layout.leftMargin: 44
                        implicitHeight: 1
                        color: Theme.separator
                    }
                    }
                }
            }
        }
    }

    Text {
        visible: vm.taskError !== ""
        Layout.fillWidth: true
        text: vm.taskError
        textFormat: Text.PlainText
        font.pixelSize: Theme.footnote
        color: Theme.redText
        wrapMode: Text.Wrap
    }

    // References.
    ColumnLayout {
        visible: vm.references.length > 0
        Layout.fillWidth: true
        spacing: 10
        RowLayout {
            spacing: 8
            Icon { symbol: "book.closed"; color: Theme.waterText; size: 16 }
            Text {
                text: Tr.t("Compare against")
                font.pixelSize: Theme.title3
                font.bold: true
                color: Theme.text
            }
        }
        ListCard {
            Layout.fillWidth: true
            LayoutRepeater {
                model: vm.references
                delegate: ListRow {
                    required property var modelData
                    Layout.fillWidth: true
                    symbol: "photo"
                    tint: Theme.water
                    title: modelData.label
                    subtitle: modelData.source
                    onClicked: Qt.openUrlExternally(vm.referenceTarget(modelData.url))
                }
            }
        }
    }

    // Follow-up questions.
    ColumnLayout {
        visible: vm.showChat
        Layout.fillWidth: true
        spacing: 10
        RowLayout {
            spacing: 8
            Icon { symbol: "bubble.left.and.bubble.right.fill"; color: Theme.moraText; size: 16 }
            Text {
                text: Tr.t("Ask a follow-up")
                font.pixelSize: Theme.title3
                font.bold: true
                color: Theme.text
            }
        }
        Text {
            visible: vm.messages.length === 0 && !vm.messagesLoadFailed
            Layout.fillWidth: true
            text: Tr.t("Ask about this check — treatment, timing, whether to isolate the plant. Answers come from a search of this check and of notes on common plant problems.")
            font.pixelSize: Theme.footnote
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        RowLayout {
            visible: vm.messagesLoadFailed
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: Tr.t("Couldn't load chat history.")
                font.pixelSize: Theme.footnote
                color: Theme.redText
                wrapMode: Text.Wrap
            }
            AppButton { role: "flat"; text: Tr.t("Retry"); onClicked: vm.loadMessages() }
        }
        // An answer that arrives after a question is brought into view whole.
        RevealNewest { id: newest }
        Connections {
            target: vm
            property bool asked: false
            function onSendingChanged() { if (vm.sending) asked = true }
            function onMessagesChanged() {
                if (!asked)
                    return
                asked = vm.sending
                // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
                Qt.callLater(() => newest.reveal(chatRows.itemAt(chatRows.count - 1))) // qmllint disable type
            }
        }
        LayoutRepeater {
            id: chatRows
            model: vm.messages
            delegate: GuideBubble {
                required property var modelData
                Layout.fillWidth: true
                user: modelData.user
                content: modelData.content
            }
        }
        RowLayout {
            visible: vm.sending
            spacing: 8
            Spinner {}
            Text {
                text: Tr.t("Searching…")
                font.pixelSize: Theme.footnote
                color: Theme.secondaryText
            }
        }
        Text {
            visible: vm.chatError !== ""
            Layout.fillWidth: true
            text: vm.chatError
            textFormat: Text.PlainText
            font.pixelSize: Theme.footnote
            color: Theme.redText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppTextArea {
                Layout.fillWidth: true
                minLines: 1
                maxLines: 4
                placeholderText: Tr.t("Ask a question…")
                text: vm.chatInput
                onEdited: function(text) { vm.chatInput = text }
                sendsOnEnter: true
                onSubmitted: if (vm.canSend) vm.sendMessage()
            }
            ChatSendButton {
                enabled: vm.canSend
                onClicked: vm.sendMessage()
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        Icon { Layout.alignment: Qt.AlignTop; symbol: "info.circle"; color: Theme.secondaryText; size: 14 }
        Text {
            Layout.fillWidth: true
            text: Tr.t("A local measurement of leaf colours, not a diagnosis by an AI model — verify with your cultivation advisor; not regulatory advice.")
            font.pixelSize: Theme.caption2
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
