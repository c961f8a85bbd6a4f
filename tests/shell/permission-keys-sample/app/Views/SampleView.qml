import QtQuick

// A view deciding by the flat key list: the check must refuse it.
Item {
    AppButton { visible: AppModel.permissions.includes("plants.update") }
}
