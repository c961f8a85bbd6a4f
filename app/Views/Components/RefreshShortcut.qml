import QtQuick

// F5 and Ctrl+R reload the page on view. Every page keeps its own binding, live
// only while that page is shown: pages kept alive in other tabs or under a
// pushed page stay off, since two live shortcuts on one key make the window
// treat the key as ambiguous and fire neither.
Shortcut {
    // The page (or sheet content) whose visibility decides.
    required property Item page
    sequences: [StandardKey.Refresh, "Ctrl+R"]
    enabled: page !== null && page.visible
}
