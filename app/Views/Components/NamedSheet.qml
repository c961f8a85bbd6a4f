import QtQuick
import Tilmora

// Presents a sheet of another screen family by its file name, with its input
// properties. The sheet reports success through its own signal (`resultSignal`,
// such as "moved" or "done"), forwarded here as finished(action, value); while
// that sheet is not built the "not built yet" sheet stands in and reports nothing.
// An input given as a function is bound to it: the sheet follows a list the
// screen is still reading when the sheet opens. A sheet closed after the
// backend refused it reports refused(action): what it acted on may have changed
// meanwhile, so the screen reads it again.
Item {
    id: root
    signal finished(string action, var value)
    signal refused(string action)

    function present(name, properties, action, resultSignal) {
        const url = Router.viewUrlOf(name)
        const built = url !== ""
        const component = Qt.createComponent(built ? url : Router.viewUrlOf("NotBuiltSheet"))
        if (component.status !== Component.Ready) {
            console.warn("NamedSheet:", name, component.errorString())
            return
        }
        const values = {}
        const live = {}
        for (const key in properties) {
            const value = properties[key]
            if (typeof value === "function")
                live[key] = value
            // A function's value of now is what the sheet first shows.
            values[key] = typeof value === "function" ? value() : value
        }
        const sheet = component.createObject(root, built ? values : {})
        if (!sheet)
            return
        if (built) {
            for (const key in live)
                sheet[key] = Qt.binding(live[key])
        }
        if (built && resultSignal !== "" && sheet[resultSignal] !== undefined)
            sheet[resultSignal].connect(function(value) { root.finished(action, value) })
        // A sheet closed while its request runs (`working`) lives until the request
        // ends, so a success still reaches the presenter.
        sheet.dismissed.connect(function() {
            if (built && typeof sheet.errorText === "string" && sheet.errorText !== "" && sheet.working !== true)
                root.refused(action)
            if (sheet.working === true)
                sheet.workingChanged.connect(function() { if (!sheet.working) sheet.destroy() })
            else
                sheet.destroy()
        })
        sheet.open()
    }
}
