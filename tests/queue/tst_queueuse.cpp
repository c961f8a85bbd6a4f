#include "Database.h"
#include "HttpClient.h"
#include "TestMain.h"
#include "UseSession.h"
#include "UseSessionItems.h"
#include "shell/AppModel.h"
#include "shell/Router.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>

// The Metrc queue as people use it: the list opens at its top, an entry's
// values read whole at any width and copy as they are, and an entry is
// entered by one person and verified by another.
class TestQueueUse : public QObject
{
    Q_OBJECT
    UseSession use;

    static QString movedEntry() { return QStringLiteral("Lucia Moreno moved 36 plants from Nursery to Bed A"); }

    // The queue tab at its first load, the given entry's page opened from it.
    bool openEntry(const QString &title)
    {
        return use.openTab(QStringLiteral("queue")) && use.click(title) &&
               use.waitForText(QStringLiteral("Values to enter in Metrc"));
    }

    bool backToQueue() { return use.click(QStringLiteral("Back")) && use.waitForText(QStringLiteral("Metrc Queue")); }

    // The seed's first entry of `eventType` waiting to be entered.
    QString readyEntry(const QString &eventType)
    {
        Database db(use.backend().databaseUrl());
        return db
            .scalar(QStringLiteral("SELECT id::text FROM metrc_submission_queue WHERE event_type = $1 AND status IN "
                                   "('ready_for_entry', 'needs_review') ORDER BY created_at LIMIT 1"),
                    {eventType})
            .toString();
    }

    // Another person (the Owner, on a device of their own) writes `values` on entry `id`.
    bool otherPersonWrites(const QString &id, const QJsonObject &values)
    {
        const std::unique_ptr<HttpClient> owner = use.otherPerson(DemoUser::Owner);
        if (!owner)
            return false;
        const HttpReply reply = owner->patchJson(QStringLiteral("/rest/v1/metrc_submission_queue?id=eq.") + id, values);
        if (reply.status >= 300)
            use.fail(QStringLiteral("The other person's write was refused: ") + QString::fromUtf8(reply.body));
        return reply.status < 300;
    }
    static QJsonObject enteredNow()
    {
        return {{QStringLiteral("manually_entered_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
    }

    // The list row of entry `id` shown now, or null.
    QQuickItem *rowOf(const QString &id) const
    {
        for (QQuickItem *item : useitems::shownItems(use.window()->contentItem(), true))
            if (item->property("entry").toMap().value(QStringLiteral("id")).toString() == id)
                return item;
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Manager)); }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    // The tab selector and banners arrive with the rows; the list stays at its
    // top meanwhile, so the first thing a person clicks is what they saw.
    void queueOpensAtItsTop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(480, 900);
        QTest::newRow("wide") << QSize(1920, 1080);
    }
    void queueOpensAtItsTop()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForText(movedEntry()));
        QVERIFY(use.waitForText(QStringLiteral("Event type")));
        QVERIFY(use.fits());
    }

    // A card's title is as tall as its lines: no empty band under it when the
    // cards first show, and the card keeps its height once the list settles.
    void cardsFitTheirTitle_data() { queueOpensAtItsTop_data(); }
    void cardsFitTheirTitle()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForText(movedEntry()));
        // The entry's title text shown now: a read landing lays the cards out
        // anew, so it is looked up again after each wait.
        const auto titleText = [&] {
            QQuickItem *text = nullptr;
            for (QQuickItem *item : use.findAllNow(movedEntry()))
                if (QString::fromLatin1(item->metaObject()->className()) == QLatin1String("QQuickText"))
                    text = item;
            return text;
        };
        QQuickItem *text = titleText();
        QVERIFY(text);
        QQuickItem *title = text->parentItem();
        QCOMPARE(title->objectName(), QStringLiteral("queueCardTitle"));
        const auto band = [&] {
            return title->height() - std::max<qreal>(text->property("contentHeight").toReal(), 24);
        };
        QVERIFY2(band() <= 2, qPrintable(QStringLiteral("%1 px below the title").arg(band())));
        const qreal first = title->height();
        QVERIFY(use.waitForLoads());
        use.settle();
        text = titleText();
        QVERIFY(text);
        title = text->parentItem();
        QCOMPARE(title->objectName(), QStringLiteral("queueCardTitle"));
        QCOMPARE(title->height(), first);
        QVERIFY2(band() <= 2, qPrintable(QStringLiteral("%1 px below the title").arg(band())));
    }

    // Every Summary and value row reads whole: labels as wide as their words,
    // no row over another, no licence number broken inside; no polish loop.
    void entryValuesAreReadable_data() { queueOpensAtItsTop_data(); }
    void entryValuesAreReadable()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(openEntry(movedEntry()));
        QVERIFY(use.waitForText(QStringLiteral("Summary")));
        QVERIFY(use.fits());
        QVERIFY(backToQueue());
    }

    // A stage reads as the app names it ("Mature"), never as its stored value.
    void stagesReadAsTheirNames()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openEntry(QStringLiteral("Lucia Moreno changed 10 plants to Mature in Bed B")));
        QVERIFY(use.waitForText(QStringLiteral("New stage")));
        QVERIFY(use.find(QStringLiteral("Mature")));
        QCOMPARE(use.count(QStringLiteral("mature")), 0);
        QVERIFY(backToQueue());
    }

    // A value to type into Metrc is selectable and Ctrl+C copies it whole.
    void valueCopiesWhole()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openEntry(movedEntry()));
        QQuickItem *value = use.find(QStringLiteral("Bed A"));
        QVERIFY(value);
        QVERIFY(value->property("selectByMouse").toBool());
        QGuiApplication::clipboard()->clear();
        QVERIFY(use.click(value));
        QVERIFY(use.press(Qt::Key_C, Qt::ControlModifier));
        QVERIFY(use.waitFor([] { return QGuiApplication::clipboard()->text() == QLatin1String("Bed A"); },
                            QStringLiteral("the value on the clipboard")));
        QVERIFY(backToQueue());
    }

    // A tab with fewer entries, chosen while the entries below the last one
    // shown are still being made (the queue opened in a tall window, then made
    // shorter), warns nothing: "Open" then "Submitted" at several heights,
    // the tab coming at one moment after another of that background work.
    void tabsWhileRowsAreMade()
    {
        const QRegularExpression submitted(QStringLiteral("^Submitted( \\(\\d+\\))?$"));
        const auto restore = qScopeGuard([this] {
            use.click(QStringLiteral("Open"));
            use.resize(QSize(1100, 760));
        });
        QVERIFY(use.resize(QSize(1100, 1400)));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForText(movedEntry()));
        for (int height : {480, 560, 640, 760}) {
            QVERIFY(use.resize(QSize(1100, height)));
            for (int wait = 0; wait <= 40; wait += 4) {
                QVERIFY(use.click(QStringLiteral("Open")));
                QTest::qWait(wait);
                QVERIFY(use.click(submitted));
            }
        }
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("Open")));
        QVERIFY(use.waitForText(movedEntry()));
    }

    // An entry taken out of the queue on another device meanwhile: choosing "For you"
    // again reads its count with its rows, so the tab never says more than it lists.
    void forYouCountsWhatItLists()
    {
        Database db(use.backend().databaseUrl());
        const QRegularExpression forYou(QStringLiteral("^For you \\((\\d+)\\)$"));
        const auto shownCount = [&]() -> int {
            for (const QString &text : use.shownTexts())
                if (const auto m = forYou.match(text); m.hasMatch())
                    return m.captured(1).toInt();
            return -1;
        };
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.waitForText(movedEntry()));
        QVERIFY(use.waitForLoads());
        const int before = shownCount();
        QVERIFY(before > 0);
        const QString entry = db.scalar(QStringLiteral("SELECT id FROM metrc_submission_queue WHERE status = "
                                                       "'ready_for_entry' AND manually_entered_at IS NULL "
                                                       "ORDER BY created_at LIMIT 1"))
                                  .toString();
        QVERIFY(!entry.isEmpty());
        const auto restore = qScopeGuard([&] {
            db.exec(QStringLiteral("UPDATE metrc_submission_queue SET status = 'ready_for_entry' WHERE id = $1"),
                    {entry});
            use.click(QStringLiteral("Open"));
        });
        db.exec(QStringLiteral("UPDATE metrc_submission_queue SET status = 'not_required' WHERE id = $1"), {entry});
        QVERIFY(use.click(forYou));
        QVERIFY(
            use.waitFor([&] { return shownCount() == before - 1; }, QStringLiteral("For you (%1)").arg(before - 1)));
    }

    // One person enters the entry in Metrc; a second one verifies it.
    void enterAndVerifyByTwoPeople()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openEntry(movedEntry()));
        QVERIFY(use.click(QStringLiteral("I entered this in Metrc")));
        QVERIFY(use.waitForText(QStringLiteral("Verification Required")));
        // The one who entered it cannot verify it without an override.
        QCOMPARE(use.count(QStringLiteral("Verify entry")), 1); // the heading, not a button
        QVERIFY(backToQueue());

        QVERIFY(use.signInAs(DemoUser::Owner));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.click(QRegularExpression(QStringLiteral("^For you \\(\\d+\\)$"))));
        // The tab's rows are read again for the new person; click what stays.
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(movedEntry()));
        QVERIFY(use.click(QStringLiteral("Verify entry")));
        QVERIFY(use.waitForText(QStringLiteral("Verified")));
        QVERIFY(backToQueue());
        // On the Verified tab the entry keeps its due line (when Metrc expected it), muted.
        QVERIFY(use.click(QStringLiteral("Verified")));
        QVERIFY(use.waitForText(movedEntry()));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^(Overdue \u2014 was due|Due) "))));
        QVERIFY(use.signInAs(DemoUser::Manager));
    }

    // Another person entered the task first: pressed on its page, the refusal
    // reads beside the actions, and the page, read again, shows it entered and
    // offers neither entering nor ignoring any more.
    void aRefusedEntryIsReadAgain()
    {
        const QString id = readyEntry(QStringLiteral("package_created"));
        QVERIFY(!id.isEmpty());
        QVERIFY(use.openTab(QStringLiteral("queue")));
        Router::shared().push(QStringLiteral("QueueItemDetailView"), {{QStringLiteral("itemId"), id}});
        QVERIFY(use.waitForText(QStringLiteral("I entered this in Metrc")));
        QVERIFY(otherPersonWrites(id, enteredNow()));
        use.allowWarning(QRegularExpression(QStringLiteral("This task was already entered in Metrc")),
                         "the backend's refusal, logged by the client");
        QVERIFY(use.click(QStringLiteral("I entered this in Metrc")));
        QQuickItem *refusal = use.find(QStringLiteral("queueEntryRefusal"));
        QVERIFY(refusal);
        QCOMPARE(refusal->property("text").toString(), QStringLiteral("This task was already entered in Metrc."));
        QVERIFY(use.waitForText(QStringLiteral("Verification Required")));
        QVERIFY(use.waitForGone(QStringLiteral("I entered this in Metrc")));
        QCOMPARE(use.count(QStringLiteral("Ignore for Metrc")), 0);
    }

    // F5 and Ctrl+R read the entry's page again: a task ignored on another
    // device shows as ignored, with pages of other tabs alive meanwhile.
    void refreshKeysReadTheEntryAgain()
    {
        const QString id = readyEntry(QStringLiteral("plant_stage_changed"));
        QVERIFY(!id.isEmpty());
        QVERIFY(use.openTab(QStringLiteral("plants")));
        QVERIFY(use.openTab(QStringLiteral("queue")));
        Router::shared().push(QStringLiteral("QueueItemDetailView"), {{QStringLiteral("itemId"), id}});
        QVERIFY(use.waitForText(QStringLiteral("Ignore for Metrc")));
        QVERIFY(otherPersonWrites(id, {{QStringLiteral("status"), QStringLiteral("not_required")}}));
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(QStringLiteral("Ignored for Metrc")));
        QVERIFY(use.waitForGone(QStringLiteral("Ignore for Metrc")));
    }

    // Entered from its row after another person entered it: the row, read
    // again, says why by itself and no longer offers entering.
    void aRefusedRowSaysWhyByItself()
    {
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.click(QStringLiteral("Open")));
        QVERIFY(use.waitForLoads());
        // The first row shown that offers entering.
        QString id;
        QVERIFY(use.waitFor(
            [&] {
                for (QQuickItem *item : useitems::shownItems(use.window()->contentItem()))
                    if (item->property("entry").toMap().value(QStringLiteral("canEnter")).toBool())
                        id = item->property("entry").toMap().value(QStringLiteral("id")).toString();
                return !id.isEmpty();
            },
            QStringLiteral("a row that offers entering")));
        QVERIFY(otherPersonWrites(id, enteredNow()));
        use.allowWarning(QRegularExpression(QStringLiteral("This task was already entered in Metrc")),
                         "the backend's refusal, logged by the client");
        QVERIFY(use.clickFound(
            [&] { return rowOf(id) ? use.findNow(QStringLiteral("Entered in Metrc"), rowOf(id)) : nullptr; },
            QStringLiteral("the row's Entered in Metrc")));
        QVERIFY(use.waitFor(
            [&] {
                QQuickItem *row = rowOf(id);
                QQuickItem *line = row ? use.findNow(QStringLiteral("queueRowRefusal"), row) : nullptr;
                return line &&
                       line->property("text").toString() == QStringLiteral("This task was already entered in Metrc.");
            },
            QStringLiteral("the refusal in the entry's row")));
        QVERIFY(use.waitFor([&] { return rowOf(id) && !use.findNow(QStringLiteral("Entered in Metrc"), rowOf(id)); },
                            QStringLiteral("the row without Entered in Metrc")));
    }

    // The notice counts every entry of the person's own that waits for its
    // verification, as many as offer "Verify (override)", whatever their status.
    void awaitingCountsEveryOwnUnverifiedEntry()
    {
        Database db(use.backend().databaseUrl());
        // Three of the seed's entries the person entered: one waits for verification,
        // one was entered by hand, one was sent back for a correction since.
        db.exec(QStringLiteral("UPDATE metrc_submission_queue SET entered_by = $1::uuid, manually_entered_at = now(), "
                               "verified_at = NULL, status = CASE event_type WHEN 'harvest_created' THEN "
                               "'correction_required' ELSE status END, missing_fields = NULL "
                               "WHERE (event_type IN ('plant_destroyed', 'location_archived') AND status IN "
                               "('verification_required', 'entered_manually')) OR (event_type = 'harvest_created' "
                               "AND payload ->> 'harvest_batch_name' = 'GV-2026-015')"),
                {use.app()->userId()});
        const qint64 own = db.scalar(QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE entered_by = "
                                                    "$1::uuid AND verified_at IS NULL AND status NOT IN "
                                                    "('verified', 'superseded', 'not_required')"),
                                     {use.app()->userId()})
                               .toVariant()
                               .toLongLong();
        QVERIFY(own >= 3);
        QVERIFY(use.openTab(QStringLiteral("queue")));
        QVERIFY(use.click(QStringLiteral("Open")));
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.waitForText(QString::number(own) +
                                QStringLiteral(" entries you entered are awaiting a second person's verification")));
    }
};

TL_TEST_MAIN(TestQueueUse)
#include "tst_queueuse.moc"
