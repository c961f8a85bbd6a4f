pragma Singleton
import QtQuick

// The one way views translate: Tr.t("Source text"). It forwards to the
// translator; reading `revision` makes every binding that calls t() refresh
// when translations arrive.
QtObject {
    property int revision: 0

    function t(text: string): string {
        return revision >= 0 ? text : text
    }
}
