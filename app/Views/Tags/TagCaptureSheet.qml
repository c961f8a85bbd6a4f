import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Asks for one official tag. There is no camera here: the sheet says so and
// takes the tag typed instead; `codeCaptured` gives it trimmed and upper-cased,
// then the sheet closes. Cancel leaves the presenting form as it was.
Sheet {
    id: root
    signal codeCaptured(string code)

    preferredWidth: 460
    onOpened: field.forceActiveFocus()

    function take() {
        const code = TagNumbers.normalized(field.text)
        if (code === "")
            return
        root.codeCaptured(code)
        field.clear()
        root.close()
    }

    contentItem: ColumnLayout {
        spacing: 16
        SheetBar {
            title: Tr.t("Scan tag")
            onCancelled: root.close()
        }
        CameraUnavailableNotice {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.margins: 16
            TagTextField {
                id: field
                placeholderText: Tr.t("Tag number")
                Layout.fillWidth: true
                onAccepted: root.take()
            }
            AppButton {
                role: "default"
                text: Tr.t("Use tag")
                enabled: TagNumbers.normalized(field.text) !== ""
                onClicked: root.take()
            }
        }
    }
}
