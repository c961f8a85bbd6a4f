pragma Singleton
import QtQml
import Tilmora

// Every visible text goes through Tr.t("..."). Reading Translator.revision here
// makes each calling binding re-evaluate when translations arrive or the
// language changes; Translator.t() emits nothing, so no binding loop can form.
QtObject {
    function t(text: string): string {
        return Translator.revision >= 0 ? Translator.t(text) : text
    }

    // The translation of a user-written note, or "" while none is known.
    function translation(text: string): string {
        return Translator.revision >= 0 ? Translator.translationOf(text) : ""
    }
}
