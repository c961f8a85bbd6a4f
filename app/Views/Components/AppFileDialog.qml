import QtQuick
import QtQuick.Dialogs
import Tilmora

// The file dialog of every screen: call `choose(Window.window)`, not open(). Where the
// system offers no dialog of its own the window shows Qt Quick's, which needs
// a QML module a package may have left out; opening it then fails (or ends the
// app), so `choose()` checks that it loads and otherwise says what is missing.
FileDialog {
    id: root

    // What the person chose to save to, once a file already there may be replaced:
    // Qt Quick's own dialog saves over a chosen file without asking, so a save
    // dialog asks here (and the system's dialog is told not to ask as well).
    // Screens that save listen to this, not to accepted.
    signal chosen(url file)

    // What may be chosen: the filter's name (a source text) and the file
    // extensions it takes, in either case. Empty: any file.
    property string filterLabel
    property var extensions: []
    nameFilters: root.extensions.length > 0 ? Format.nameFilters(Tr.t(root.filterLabel), root.extensions) : []

    // Qt 6.4's type description of the dialog leaves out its options, which it has.
    options: fileMode === FileDialog.SaveFile ? FileDialog.DontConfirmOverwrite : 0 // qmllint disable type
    onAccepted: {
        if (fileMode !== FileDialog.SaveFile)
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

    // `window` is the caller's Window.window: a dialog declared in a sheet finds
    // no window of its own (a sheet is not an item).
    function choose(window) {
        if (window)
            root.parentWindow = window
        if (Format.fileDialogLoads()) {
            open()
            return
        }
        root.ask(missing)
    }

    property Component replace: Component {
        ConfirmDialog {
            title: "Replace the file?"
            message: Tr.t("A file with this name is already in that folder. Replacing it overwrites what it holds.")
            confirmText: "Replace"
            destructive: true
        }
    }

    property Component missing: Component {
        ConfirmDialog {
            title: "Files can't be chosen"
            message: Tr.t("This computer lacks the file dialog's parts. Install the package qml6-module-qt-labs-folderlistmodel and open Tilmora again.")
            showCancel: false
        }
    }
}
