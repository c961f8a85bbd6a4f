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

    // A translated sentence with names put in: Tr.format("Remove {0}?", name), or
    // Tr.format(pattern, [first, second]) for several. The names are shown exactly
    // as written (String.replace would read "$&" or "$$" in them as patterns).
    // A text whose translation depends on where it stands: "Open" in context "verb".
    function tIn(text: string, context: string): string {
        return Translator.revision >= 0 ? Translator.t(text, context) : text
    }

    function format(text: string, values: var): string {
        return Translator.revision >= 0 ? Translator.format(text, values) : text
    }

    // A count grouped as the app's language groups digits ("12,345"; "12.345"),
    // shown again when the language changes.
    function count(n: real): string {
        return Translator.revision >= 0 ? Format.count(n) : String(n)
    }
}
