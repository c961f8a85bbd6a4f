import QtQuick
import QtQuick.Layouts
import Tilmora

// One tag set of the farm: its name, its licence number (or that none is
// linked) and the "Default" chip; opens the editor for those who may change farms.
ListRow {
    id: root
    // {id, name, is_default, license_number, hasLicense}
    property var pool: ({})
    readonly property bool linked: pool.hasLicense === true && (pool.license_number || "") !== ""

    title: pool.name || ""
    subtitle: linked ? Tr.t("License") + " " + pool.license_number : Tr.t("No license linked")
    symbol: "tag"
    chevron: enabled
    leftPadding: 0
    rightPadding: 4

    StatusChip {
        visible: root.pool.is_default === true
        text: Tr.t("Default")
        color: Theme.faded(Theme.slate, 0.14)
        foreground: Theme.secondaryText
    }
}
