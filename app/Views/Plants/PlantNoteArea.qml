import QtQuick
import Tilmora

// A multi-line text field of the plant sheets that grows from `minLines` to
// `maxLines` and then scrolls. `placeholder` is a source text; `edited` gives
// the text after each change by the person.
AppTextArea {
    property string placeholder
    placeholderText: Tr.t(placeholder)
}
