import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// A notice to every active member, as an in-app notification and an e-mail.
TeamFormSheet {
    id: root

    title: Tr.t("Send notice")
    cancelText: form.sent ? "Done" : "Cancel"
    confirmText: form.sent ? "" : "Send"
    busy: form.busy
    canConfirm: form.canSend
    errorText: form.errorText
    onConfirmed: form.send()
    onOpened: titleField.forceActiveFocus()

    SendNoticeSheetModel { id: form }

    FormSection {
        visible: !form.sent
        AppTextField {
            id: titleField
            Layout.fillWidth: true
            placeholderText: Tr.t("Title")
            onTextEdited: form.title = text
        }
        AppTextArea {
            Layout.fillWidth: true
            placeholderText: Tr.t("Message")
            minLines: 4
            maxLines: 10
            onEdited: (text) => form.message = text
        }
    }
    Text {
        visible: !form.sent
        Layout.fillWidth: true
        Layout.leftMargin: 14
        text: Tr.format("Every active member of {0} gets this as an in-app notification and an email.", AppModel.orgName)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.secondaryText
    }
    FormSection {
        visible: form.sent
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Icon {
                symbol: "checkmark.circle.fill"
                color: Theme.moraText
                size: 18
            }
            Text {
                objectName: "noticeSent"
                Layout.fillWidth: true
                text: form.sentText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                color: Theme.text
            }
        }
    }
}
