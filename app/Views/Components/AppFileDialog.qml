import QtQuick
import Tilmora

// The file dialog of every screen: open() shows it modal over the app window,
// from a button, a menu item or another dialog's handler alike. Open dialogs start
// in the person's Documents folder (`startFolder: FileChooser.Pictures` for photos).
FileChooser {
    id: root

    // What the person chose to save to, once a file already there may be replaced
    // (asked here, in the app's words). Screens that save listen to this, not to accepted.
    signal chosen(url file)

    // What may be chosen: the filter's name (a source text) and the file
    // extensions it takes, in any mix of cases. Empty: any file.
    property string filterLabel
    property var extensions: []
    nameFilters: root.extensions.length > 0 ? Format.nameFilters(Tr.t(root.filterLabel), root.extensions) : []

    onAccepted: {
        if (fileMode !== FileChooser.SaveFile)
            return
        const file = selectedFile
        if (!Format.fileExists(file)) {
            root.chosen(file)
            return
        }
        const question = root.ask(replace)
        if (question)
            question.accepted.connect(() => root.chosen(file))
    }

    // Opens one of the dialog's own questions over its window, gone once closed; null
    // without a window to show it in.
    function ask(component) {
        const shownIn = root.parentWindow
        // The dialog's parent window is always a Quick window, which has a content item.
        if (!shownIn || !shownIn.contentItem) // qmllint disable type
            return null
        // The dialog's parent window is always a Quick window, which has a content item.
        const question = component.createObject(shownIn.contentItem) // qmllint disable type
        question.closed.connect(question.destroy)
        question.open()
        return question
    }

    property Component replace: Component {
        ConfirmDialog {
            title: "Replace the file?"
            message: Tr.t("A file with this name is already in that folder. Replacing it overwrites what it holds.")
            confirmText: "Replace"
            destructive: true
        }
    }
}
