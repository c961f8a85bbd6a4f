#include "TestMain.h"
#include "UseSession.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QtTest>

// A few screens in Spanish, the language chosen in the app as a person does:
// sentences translated with names kept, labels, statuses, relative times and
// dates in Spanish, the greeting one Spanish sentence.
class TestSpanishUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool shows(const QRegularExpression &pattern)
    {
        return use.waitFor(
            [&] {
                for (const QString &text : use.shownTexts())
                    if (pattern.match(text).hasMatch())
                        return true;
                return false;
            },
            QStringLiteral("a text matching ") + pattern.pattern());
    }
    QStringList matching(const QRegularExpression &pattern)
    {
        QStringList out;
        for (const QString &text : use.shownTexts())
            if (pattern.match(text).hasMatch())
                out.append(text);
        return out;
    }

private slots:
    void initTestCase()
    {
        // The queue's own layout loops (its filter picker, an entry's value rows) are
        // mended with the queue's use tests; this run checks the language.
        use.allowWarning(QRegularExpression(QStringLiteral("(PickerRow|FormSection)\\.qml.*Polish loop detected")),
                         "the queue's layout loops are the queue's own use tests' to mend");
        // Tall enough for the whole demo queue: rows outside the window are not shown to anyone.
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 2000)));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The language as the person menu's "Español (Spanish)" sets it (the menu's
        // items are rebuilt as the language changes under the click).
        use.app()->setLanguage(QStringLiteral("es"));
        QVERIFY(use.waitFor([] { return Translator::shared().locale() == QLatin1String("es"); },
                            QStringLiteral("the Spanish language")));
    }
    void cleanup() { use.cleanup(); }
    void cleanupTestCase() { Translator::shared().selectLocale(QStringLiteral("en")); }

    // "Buenas tardes, Maria", never a word-by-word "Tarde buena".
    void greetingIsOneSentence()
    {
        QVERIFY(shows(QRegularExpression(QStringLiteral("^(Buenos días|Buenas tardes|Buenas noches), \\S+$"))));
        QVERIFY(matching(QRegularExpression(QStringLiteral("^Good |Tarde buena|buena,"))).isEmpty());
    }

    // The queue's sentences are Spanish, its names as typed, its due times Spanish.
    void queueReadsInSpanish()
    {
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(shows(QRegularExpression(QStringLiteral("movió 36 plantas desde Nursery a Bed A"))));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Vence|vencía|dentro de|hace "))));
        const QStringList english = matching(QRegularExpression(
            QStringLiteral("\\b(moved|created|changed|destroyed|started harvest|tomorrow|ago|Wet Weight)\\b"),
            QRegularExpression::CaseInsensitiveOption));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
    }

    // An entry's values: Spanish labels, Spanish dates in the chosen language's form.
    void queueEntryReadsInSpanish()
    {
        const QStringList harvest =
            matching(QRegularExpression(QStringLiteral("inició la cosecha GV-2026-015 a partir de 12 plantas$"),
                                        QRegularExpression::CaseInsensitiveOption));
        QVERIFY2(!harvest.isEmpty(), "no Spanish summary of the harvest's entry");
        QVERIFY(use.click(harvest.first()));
        QVERIFY(shows(QRegularExpression(QStringLiteral("Peso húmedo \\(g\\)"))));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Cosecha iniciada$"))));
        QVERIFY(matching(QRegularExpression(
                             QStringLiteral("Wet Weight|^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ")))
                    .isEmpty());
    }
};

TL_TEST_MAIN(TestSpanishUse)
#include "tst_spanishuse.moc"
