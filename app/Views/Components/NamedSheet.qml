import QtQuick
import Tilmora

// Presents a sheet of another screen family by its file name, with its input
// properties. The sheet reports success through its own signal (`resultSignal`,
// such as "moved" or "done"), forwarded here as finished(action, value); while
// that sheet is not built the "not built yet" sheet stands in and reports nothing.
Item {
    id: root
    signal finished(string action, var value)

    function present(name, properties, action, resultSignal) {
        const url = Router.viewUrlOf(name)
        const built = url !== ""
        const component = Qt.createComponent(built ? url : Router.viewUrlOf("NotBuiltSheet"))
        if (component.status !== Component.Ready) {
            console.warn("NamedSheet:", name, component.errorString())
            return
        }
        const sheet = component.createObject(root, built ? properties : {})
        if (!sheet)
            return
        if (built && resultSignal !== "" && sheet[resultSignal] !== undefined)
            sheet[resultSignal].connect(function(value) { root.finished(action, value) })
        // A sheet closed while its request runs (`working`) lives until the request
        // ends, so a success still reaches the presenter.
        sheet.dismissed.connect(function() {
            if (sheet.working === true)
                sheet.workingChanged.connect(function() { if (!sheet.working) sheet.destroy() })
            else
                sheet.destroy()
        })
        sheet.open()
    }
}
