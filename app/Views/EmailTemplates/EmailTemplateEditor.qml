pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// One template's subject and body, with its placeholders and a preview on
// sample data. Without settings.update it only reads.
Item {
    id: root
    // {id, key, subject, body, title, sentWhen, variables}
    property var template: ({})
    readonly property bool editable: form.editable

    EmailTemplateEditorModel {
        id: form
        template: root.template
        onSaved: if (root.StackView.view) root.StackView.view.pop()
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
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 6
            spacing: 8
            PageHeader {
                id: header
                Layout.fillWidth: true
                title: root.template.title || ""
                translateTitle: false
                page: root
                // Typed edits are not lost to Back without a word.
                confirmBack: root.editable && form.dirty
                onBackRequested: discardConfirm.open()
            }
            AppButton {
                visible: root.editable
                role: "default"
                text: Tr.t("Save")
                busy: form.busy
                enabled: form.canSave
                onClicked: form.save()
            }
        }
        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: Math.min(scroll.availableWidth - 40, 760)
                x: (scroll.availableWidth - width) / 2
                spacing: 22
                Item { implicitHeight: 4 }
                FormSection {
                    header: "Subject"
                    AppTextArea {
                        Layout.fillWidth: true
                        placeholderText: Tr.t("Subject")
                        text: form.subject
                        enabled: root.editable
                        minLines: 1
                        maxLines: 3
                        onEdited: (text) => form.subject = text
                    }
                }
                FormSection {
                    header: "Body"
                    footer: "Blank lines start a new paragraph. A line with only a link becomes a button in the email."
                    AppTextArea {
                        objectName: "templateBody"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 220
                        text: form.body
                        enabled: root.editable
                        minLines: 10
                        maxLines: 24
                        textArea.font.family: "monospace"
                        textArea.font.pixelSize: Theme.footnote
                        onEdited: (text) => form.body = text
                    }
                }
                FormSection {
                    ListRow {
                        Layout.fillWidth: true
                        leftPadding: 0
                        rightPadding: 4
                        symbol: "eye"
                        title: Tr.t("Preview with sample data")
                        onClicked: preview.open()
                    }
                }
                FormSection {
                    visible: (root.template.variables || []).length > 0
                    header: "Placeholders"
                    footer: root.editable ? "Tap a placeholder to append it to the body."
                                          : "You need the settings permission to edit templates."
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: root.template.variables || []
                            delegate: AppButton {
                                required property string modelData
                                role: "secondary"
                                enabled: root.editable
                                text: "{{" + modelData + "}}"
                                font.family: "monospace"
                                font.pixelSize: Theme.caption
                                onClicked: form.appendPlaceholder(modelData)
                            }
                        }
                    }
                }
                ErrorLine {
                    visible: form.errorText !== ""
                    text: form.errorText
                    Layout.fillWidth: true
                }
                Item { implicitHeight: 16 }
            }
        }
    }

    EmailPreviewSheet {
        id: preview
        subject: form.subject
        bodyText: form.body
    }

    ConfirmDialog {
        id: discardConfirm
        title: "Discard your changes?"
        message: Tr.t("The changes to this template have not been saved.")
        cancelText: "Keep editing"
        confirmText: "Discard"
        destructive: true
        onAccepted: header.goBack()
    }
}
