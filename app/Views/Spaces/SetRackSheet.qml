import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tilmora

// Names the rack a drying harvest hangs on; a blank label clears it.
Sheet {
    id: root
    working: form.busy
    preferredWidth: 440
    signal saved

    SetRackSheetModel {
        id: form
        onSaved: {
            root.saved()
            root.close()
        }
    }

    function present(args) {
        form.placement = args.placement || {}
        form.clearError()
        open()
        rackField.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 14
        SheetBar {
            title: form.title
            confirmText: "Save"
            busy: form.busy
            onCancelled: root.close()
            onConfirmed: form.submit()
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 20
            spacing: 8
            AppTextField {
                id: rackField
                Layout.fillWidth: true
                placeholderText: Tr.t("e.g. Rack 3")
                inputMethodHints: Qt.ImhNoPredictiveText
                text: form.rack
                onTextEdited: form.rack = text
            }
            Text {
                text: Tr.t("Leave blank to clear the rack.")
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.secondaryText
            }
            ErrorLine {
                Layout.fillWidth: true
                text: form.errorText
            }
        }
    }
}
