import QtQuick
import Tilmora

// A masked 4-digit PIN: only ASCII 0-9 stay, at most four of them.
AppTextField {
    id: root
    property string pin: ""
    signal pinEdited(string pin)
    echoMode: TextInput.Password
    inputMethodHints: Qt.ImhDigitsOnly
    text: pin
    onTextEdited: {
        const clean = text.replace(/[^0-9]/g, "").slice(0, 4)
        if (clean !== text)
            text = clean
        root.pinEdited(clean)
    }
}
