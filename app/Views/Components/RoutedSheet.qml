import QtQuick
import Tilmora

// Opens a sheet of another part of the app by its name, with its inputs as
// properties; while that sheet is not built, NotBuiltSheet stands in. A sheet
// reports success with the signal named for it below (its arguments are
// handed on as `args`); `kind` tells the presenter which sheet it was. An input
// given as a function is bound to it: the sheet follows a list the page is
// still reading when the sheet opens. A sheet closed after the backend refused
// it reports refused(kind): what it acted on may have changed meanwhile, so the
// page reads it again.
Item {
    id: root
    signal completed(string kind, var args)
    signal refused(string kind)

    // Sheet name -> the signal it reports success with.
    readonly property var successSignals: ({
        "EditLocationSheet": "saved",
        "AddPlantsSheet": "created",
        "HarvestLotSheet": "created",
        "SplitLotSheet": "moved",
        "HarvestLotTagsSheet": "created",
        "BulkAssignTagsSheet": "assigned",
        "PlantStatusSheet": "done",
        "NewTaskSheet": "saved",
        "AssignTagTaskSheet": "completed",
        "IssueTagsSheet": "issued",
        "RemoveTagRangeSheet": "removed",
        "RequestTagsSheet": "requested"
    })

    function open(name, properties, kind) {
        const url = Router.viewUrlOf(name)
        const built = url !== ""
        const component = Qt.createComponent(built ? url : Router.viewUrlOf("NotBuiltSheet"))
        if (component.status !== Component.Ready) {
            console.warn("RoutedSheet:", component.errorString())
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
        // An input the sheet does not have is a presenter out of step with it.
        if (built) {
            for (const key in properties) {
                if (!(key in sheet))
                    console.warn("RoutedSheet:", name, "has no input named", key)
            }
            for (const key in live)
                sheet[key] = Qt.binding(live[key])
        }
        const signalName = root.successSignals[name]
        if (built && signalName && sheet[signalName]) {
            sheet[signalName].connect(function() {
                root.completed(kind, Array.prototype.slice.call(arguments))
            })
        }
        // A sheet closed while its request runs (`working`) lives until the request
        // ends, so a success still reaches the presenter.
        sheet.dismissed.connect(function() {
            if (built && typeof sheet.errorText === "string" && sheet.errorText !== "" && sheet.working !== true)
                root.refused(kind)
            if (sheet.working === true)
                sheet.workingChanged.connect(function() { if (!sheet.working) sheet.destroy() })
            else
                sheet.destroy()
        })
        sheet.open()
    }
}
