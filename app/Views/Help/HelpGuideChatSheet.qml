pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// The guide chat: questions answered by a search of the help guides (on the
// backend, or the built-in one when that gives nothing). Nothing is kept once
// the sheet closes.
Sheet {
    id: root
    property string initialQuestion
    preferredWidth: 720
    working: false

    HelpGuideChatModel {
        id: chat
        initialQuestion: root.initialQuestion
    }
    // A chat opened with a question starts answering it at once.
    Component.onCompleted: chat.begin()

    readonly property var suggestions: [
        "How do I record a harvest's wet weight?",
        "How do I add plants in bulk?",
        "How does Metrc Queue verification work?",
        "How do I scan a plant tag?"
    ]

    contentItem: ColumnLayout {
        spacing: 0
        RevealNewest { id: newest }
        implicitHeight: 640
        SheetBar {
            Layout.fillWidth: true
            title: Tr.t("Help Guide")
            cancelText: ""
            confirmText: "Done"
            onConfirmed: root.close()
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: conversation
                width: Math.min(scroll.availableWidth - 32, 700)
                x: (scroll.availableWidth - width) / 2
                spacing: 12
                Item { implicitHeight: 4 }
                GuideBubble {
                    Layout.fillWidth: true
                    user: false
                    plain: Tr.t("Hi! I'm the Tilmora Help Guide. Ask me how anything in the app works — where a button lives, how a workflow runs, what a screen is for — and I'll walk you through it.")
                }
                ColumnLayout {
                    visible: chat.messages.length === 0 && !chat.sending
                    spacing: 8
                    LayoutRepeater {
                        model: root.suggestions
                        delegate: AppButton {
                            required property string modelData
                            role: "capsule"
                            text: Tr.t(modelData)
                            // The button hides once the question is sent: the keyboard goes
                            // back to the composer, so Return and Space never send it again.
                            onClicked: {
                                chat.send(modelData)
                                composer.textArea.forceActiveFocus()
                            }
                        }
                    }
                }
                LayoutRepeater {
                    id: messageRows
                    model: chat.messages
                    delegate: GuideBubble {
                        required property var modelData
                        Layout.fillWidth: true
                        user: modelData.role === "user"
                        content: modelData.content
                    }
                }
                RowLayout {
                    visible: chat.sending
                    spacing: 8
                    Spinner {}
                    Text {
                        text: Tr.t("Searching the guides…")
                        font.pixelSize: Theme.footnote
                        color: Theme.secondaryText
                    }
                }
                Item { implicitHeight: 8 }
            }
            // New messages and the searching row scroll into view.
            Connections {
                target: chat
                // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
                function onMessagesChanged() { Qt.callLater(scroll.showNewest) } // qmllint disable type
                // Qt.callLater is a function; qmllint 6.4 reads it as a JSValue property.
                function onSendingChanged() { Qt.callLater(scroll.toBottom) } // qmllint disable type
            }
            // The newest message whole (an answer's start when it is taller than the chat).
            function showNewest() {
                newest.flickable = scroll.contentItem
                newest.reveal(messageRows.itemAt(messageRows.count - 1))
            }
            function toBottom() {
                const flick = scroll.contentItem
                // A ScrollView's content item is its Flickable.
                if (flick && flick.contentHeight > flick.height) // qmllint disable type
                    // A ScrollView's content item is its Flickable.
                    flick.contentY = flick.contentHeight - flick.height // qmllint disable type
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 10
            AppTextArea {
                id: composer
                Layout.fillWidth: true
                minLines: 1
                maxLines: 4
                placeholderText: Tr.t("Ask how something works…")
                text: chat.input
                onEdited: function(text) { chat.input = text }
            }
            ChatSendButton {
                enabled: chat.canSend
                onClicked: chat.send(chat.input)
            }
        }
    }
}
