import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// How a template reads as an e-mail, every known placeholder filled with a
// sample value. Local: nothing is sent or stored.
Sheet {
    id: root
    property string subject
    property string bodyText

    preferredWidth: 560

    EmailPreviewModel {
        id: preview
        subject: root.subject
        bodyText: root.bodyText
    }

    contentItem: ColumnLayout {
        spacing: 0
        SheetBar {
            title: Tr.t("Preview")
            cancelText: "Done"
            onCancelled: root.close()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }
        SheetScrollView {
            inset: 20
            maximumHeight: 620
            spacing: 14
            ColumnLayout {
                id: column
                Layout.fillWidth: true
                spacing: 14
                Text {
                    text: Tr.t("PREVIEW WITH SAMPLE DATA")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    font.weight: Font.DemiBold
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "previewSubject"
                    Layout.fillWidth: true
                    text: preview.renderedSubject !== "" ? preview.renderedSubject : Tr.t("(no subject)")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.headline
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                Text {
                    visible: preview.paragraphs.length === 0
                    text: Tr.t("(empty body)")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.subheadline
                    color: Theme.secondaryText
                }
                LayoutRepeater {
                    model: preview.paragraphs
                    delegate: Loader {
                        id: paragraphBlock
                        required property var modelData
                        Layout.fillWidth: !paragraphBlock.modelData.link
                        sourceComponent: paragraphBlock.modelData.link ? linkButton : paragraph
                        Component {
                            id: paragraph
                            Text {
                                text: paragraphBlock.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: Theme.subheadline
                                color: Theme.text
                            }
                        }
                        Component {
                            id: linkButton
                            Rectangle {
                                implicitWidth: label.implicitWidth + 32
                                implicitHeight: label.implicitHeight + 20
                                radius: 10
                                color: Theme.mora
                                Text {
                                    id: label
                                    anchors.centerIn: parent
                                    text: Tr.t("Open in Tilmora")
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.subheadline
                                    font.weight: Font.DemiBold
                                    color: Theme.onAccent
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
