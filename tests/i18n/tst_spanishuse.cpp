#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <cmath>

#include <qcorotimer.h>

// A few screens in Spanish, the language chosen in the app as a person does:
// sentences translated with names kept, labels, statuses, relative times and
// dates in Spanish, the greeting one Spanish sentence; the notification inbox
// (server-written notices with their dates), counts with their plural, and the
// notification preferences laid out in Spanish.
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
    // The item holding `text` shown now, walked up to the first ancestor that
    // has `property`; looked up at each look, as the chat lays its notes out
    // again when an answer lands.
    QQuickItem *shownHolding(const QString &text, const char *property)
    {
        QQuickItem *item = use.findNow(text);
        while (item && !item->property(property).isValid())
            item = item->parentItem();
        return item;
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

    // Notices the server wrote read in Spanish: reviewed phrases at once and a
    // date in the Spanish form; an announcement an admin wrote reads as typed,
    // never machine-translated.
    void inboxReadsInSpanish()
    {
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body) "
                               "SELECT $1::uuid, id, 'metrc_queue', 'A Metrc entry is overdue', $2 "
                               "FROM auth.users WHERE email = $3"),
                {use.app()->orgId(), QStringLiteral("It was due December 14, 2026."), use.email(DemoUser::Owner)});
        db.exec(QStringLiteral("INSERT INTO notifications (organization_id, user_id, kind, title, body) "
                               "SELECT $1::uuid, id, 'org_notice', 'Gate code', $2 "
                               "FROM auth.users WHERE email = $3"),
                {use.app()->orgId(), QStringLiteral("The north gate stays locked after dark."),
                 use.email(DemoUser::Owner)});
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Notifications")));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Un registro espera verificación$"))));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Vencía el 14 de diciembre de 2026\\.$"))));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^The north gate stays locked after dark\\.$"))));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Gate code$"))));
        const QStringList english = matching(
            QRegularExpression(QStringLiteral("^(An entry is waiting|A Metrc entry is overdue|It was due|December)")));
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        QVERIFY(use.reset());
    }

    // The person's own question in a check's chat is shown as typed on each
    // opening of the check (what a person writes is never machine-translated),
    // and the check's own sentences read in Spanish.
    void ownQuestionShowsAsTyped()
    {
        const QString question = QStringLiteral("Should I move this plant away from the others?");
        QStringList sent;
        Translator::shared().setFetch([&sent](QJsonObject body) -> QCoro::Task<QByteArray> {
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray())
                sent.append(v.toString());
            co_return co_await SupabaseClient::shared().invokeFunction(QStringLiteral("translate"), std::move(body),
                                                                       Translator::kTimeout);
        });
        const auto restore = qScopeGuard([] {
            Translator::shared().setFetch([](QJsonObject body) -> QCoro::Task<QByteArray> {
                co_return co_await SupabaseClient::shared().invokeFunction(QStringLiteral("translate"), std::move(body),
                                                                           Translator::kTimeout);
            });
        });
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.openTab(QStringLiteral("overview")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.click(QStringLiteral("More")));
            QVERIFY(use.click(QStringLiteral("Diagnosis history")));
            QVERIFY(
                use.click(QRegularExpression(QStringLiteral("manchas blancas [1-9][0-9]* %.*hallazgos de abajo\\.$"))));
            QVERIFY(shows(QRegularExpression(QStringLiteral("^Revisión local de los colores de la foto"))));
            QVERIFY(shows(QRegularExpression(QStringLiteral("^Oídio$"))));
            QVERIFY(use.scrollTo(question));
            QTest::qWait(int(Translator::kBatchWindow.count()) * 3);
            QVERIFY(!sent.contains(question));
            QCOMPARE(matching(QRegularExpression(QStringLiteral("plant away from the others"))), QStringList{question});
            QVERIFY(use.reset());
        }
    }

    // A new answer comes into view whole, in Spanish, and stays there.
    void newAnswerStaysInView()
    {
        // A window of the usual height, where the chat is below the fold.
        QVERIFY(use.resize(QSize(1100, 760)));
        const auto tall = qScopeGuard([this] { use.resize(QSize(1100, 2000)); });
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("manchas blancas [1-9][0-9]* %.*hallazgos de abajo\\.$"))));
        const QString question = QStringLiteral("How long does the mildew take to spread to the next plants?");
        QVERIFY(use.type(QStringLiteral("Ask a question…"), question));
        QVERIFY(use.press(Qt::Key_Return));
        QVERIFY(use.find(question));
        QQuickItem *bubble = shownHolding(question, "user");
        QVERIFY(bubble && bubble->parentItem());
        // The row under the question's bubble, looked up now (null when none yet).
        const auto answerNow = [&]() -> QQuickItem * {
            QQuickItem *asked = shownHolding(question, "user");
            if (!asked || !asked->parentItem())
                return nullptr;
            const QList<QQuickItem *> rows = asked->parentItem()->childItems();
            const qsizetype at = rows.indexOf(asked);
            return at >= 0 && at + 1 < rows.size() && rows.at(at + 1)->property("user").isValid() ? rows.at(at + 1)
                                                                                                  : nullptr;
        };
        QVERIFY(use.waitFor([&] { return answerNow() != nullptr; }, QStringLiteral("the answer under the question")));
        // The answer is the check's own, in Spanish.
        QVERIFY(shows(QRegularExpression(QStringLiteral("^Una búsqueda en esta revisión"))));
        const auto pageOf = [](QQuickItem *item) {
            while (item && !item->inherits("QQuickFlickable"))
                item = item->parentItem();
            return item;
        };
        QVERIFY(pageOf(answerNow()));
        const auto inView = [&] {
            QQuickItem *shownAnswer = answerNow();
            QQuickItem *page = pageOf(shownAnswer);
            if (!shownAnswer || !page)
                return false;
            const QRectF shown =
                shownAnswer->mapRectToItem(page, QRectF(0, 0, shownAnswer->width(), shownAnswer->height()));
            return shown.top() >= -1 && shown.bottom() <= page->height() + 1;
        };
        QVERIFY(use.waitFor(inView, QStringLiteral("the whole answer in view")));
        // Still whole once the page has settled.
        use.settle();
        QVERIFY(inView());
        QVERIFY(use.reset());
    }

    // The standard roles read in reviewed Spanish, names and descriptions, on
    // each opening of the team.
    void teamRolesReadInSpanish()
    {
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.openTab(QStringLiteral("overview")));
            QVERIFY(use.waitForLoads());
            QVERIFY(use.click(QStringLiteral("More")));
            QVERIFY(use.click(QStringLiteral("Team & invites")));
            QVERIFY(shows(QRegularExpression(QStringLiteral("^Cultivador$"))));
            QVERIFY(shows(QRegularExpression(QStringLiteral("^Cultiva y cosecha: plantas, espacios, etiquetas, secado "
                                                            "y los registros en Metrc de ese trabajo\\.$"))));
            QVERIFY(
                shows(QRegularExpression(QStringLiteral("^Acceso de solo lectura, para auditores y consultores\\.$"))));
            const QStringList english =
                matching(QRegularExpression(QStringLiteral("^(Cultivator|Grows and harvests)")));
            QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
            QVERIFY(use.reset());
        }
    }

    // Counts take their plural ("146 etiquetas de planta", never "146 planta").
    void countsTakeTheirPlural()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Plant tags")));
        QVERIFY(shows(QRegularExpression(QStringLiteral("^\\d+ etiquetas? de (planta|paquete)$"))));
        const QStringList bare = matching(QRegularExpression(QStringLiteral("^\\d+ (planta|paquete)$|^De planta")));
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(QStringLiteral(" | "))));
        QVERIFY(use.reset());
    }

    // Team and crew are two words: "Equipo" is the team alone.
    void crewIsNotTheTeam()
    {
        QCOMPARE(Translator::shared().t(QStringLiteral("Team")), QStringLiteral("Equipo"));
        QVERIFY(!Translator::shared().t(QStringLiteral("Crew & devices")).contains(QStringLiteral("Equipo")));
        QVERIFY(!Translator::shared().t(QStringLiteral("Manage crew")).contains(QStringLiteral("equipo")));
    }

    // The preferences in Spanish at a narrow window: every switch and title
    // readable and apart from the next group's title.
    void preferencesFitInSpanish()
    {
        QVERIFY(use.resize(QSize(480, 900)));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 2000)); });
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Notifications")));
        QVERIFY(use.click(QStringLiteral("Notification preferences")));
        QVERIFY(use.waitForText(QStringLiteral("Notify me about")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.fits());
        // Between a group's last switch and the next group's title there is room. Read once the sheet
        // has settled: a busy machine can draw a frame between the rows' layout and the groups'.
        QString touching;
        const auto apart = [&] {
            touching.clear();
            const QList<QQuickItem *> switches = use.findAllNow(QStringLiteral("Email"));
            if (switches.isEmpty()) {
                touching = QStringLiteral("no switch shown");
                return false;
            }
            for (QQuickItem *control : switches) {
                const QRectF box = UseSession::shownRect(control);
                qreal nextTop = 1e9;
                QString nextTitle;
                for (const QString &title :
                     {QStringLiteral("Tag request nudges"), QStringLiteral("Water report reminders"),
                      QStringLiteral("Organization notices")}) {
                    QQuickItem *t = use.findNow(title);
                    if (!t)
                        continue;
                    const qreal top = UseSession::shownRect(t).top();
                    if (top >= box.top() && top < nextTop) {
                        nextTop = top;
                        nextTitle = title;
                    }
                }
                if (!nextTitle.isEmpty() && nextTop - box.bottom() < 6) {
                    touching = QStringLiteral("a switch ending at %1 touches \"%2\" at %3")
                                   .arg(box.bottom())
                                   .arg(nextTitle)
                                   .arg(nextTop);
                    return false;
                }
            }
            return true;
        };
        QVERIFY2(use.waitFor(apart, QStringLiteral("every switch apart from the next group's title")),
                 qPrintable(touching));
        use.grab(QStringLiteral("preferences"));
        QVERIFY(use.click(QStringLiteral("Done")));
    }
};

TL_TEST_MAIN(TestSpanishUse)
#include "tst_spanishuse.moc"
