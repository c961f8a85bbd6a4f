#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"
#include "shell/AppModel.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QtTest>

#include <algorithm>

// The farm settings page as a manager uses it: opened from the farm's page,
// access granted and taken back, a person invited to the farm, a tag set made
// and deleted, spaces moved to another set, the farm's own sheets opened, and
// the page read at a narrow and a wide window.
// The texts an item shows, each with the time it took it.
class TextTimes : public QObject
{
    Q_OBJECT
public:
    explicit TextTimes(QQuickItem *item) : m_item(item)
    {
        clock.start();
        connect(item, SIGNAL(textChanged()), this, SLOT(record()));
    }
    QElapsedTimer clock;
    QList<std::pair<qint64, QString>> seen;

public slots:
    void record() { seen.append({clock.elapsed(), m_item->property("text").toString()}); }

private:
    QQuickItem *m_item;
};

class TestFarmSettingsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    bool openSettings()
    {
        if (use.findNow(QStringLiteral("Farm info")))
            return true;
        return use.openTab(QStringLiteral("spaces")) && use.click(QStringLiteral("North Field Farm")) &&
               use.click(QStringLiteral("Farm settings")) && use.waitForText(QStringLiteral("Farm info"));
    }
    // The access row that shows `name` now, or null. Rows are made anew by every
    // reload of the list, so a test looks one up right before it uses it.
    QQuickItem *accessRow(const QString &name)
    {
        QQuickItem *item = use.findNow(name);
        while (item && !QString::fromLatin1(item->metaObject()->className()).contains(u"FarmAccessRow"))
            item = item->parentItem();
        return item;
    }
    bool rowShows(const QString &member, const QString &text)
    {
        QQuickItem *row = accessRow(member);
        return row && use.findNow(text, row);
    }

private slots:
    // Tall enough that the whole page is in the window (a person would scroll).
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner, QSize(1100, 2200))); }
    void cleanup() { use.cleanup(); }

    void opensFromTheFarmPage()
    {
        QVERIFY(openSettings());
        QVERIFY(use.waitForText(QStringLiteral("Outdoor license tags")));
        QVERIFY(use.waitForText(QStringLiteral("License CCL24-0009012")));
        // The farm-scoped grower and the organization-wide owner.
        QVERIFY(use.waitForText(QStringLiteral("Lucia Moreno")));
        QVERIFY(use.waitForText(QStringLiteral("Maria Alvarez")));
        QVERIFY(use.find(QStringLiteral("Danger zone")));
    }

    void grantsAndRemovesAccess()
    {
        QVERIFY(openSettings());
        QVERIFY(use.click(QStringLiteral("Grant access to a member")));
        QVERIFY(use.waitForText(QStringLiteral("Grant access · North Field Farm")));
        // The owner granting is not offered as the member to grant to.
        QVERIFY(!use.findNow(QStringLiteral("Maria Alvarez")));
        QVERIFY(use.click(QStringLiteral("Member")));
        QVERIFY(use.click(QStringLiteral("Sam Carter")));
        QVERIFY(use.click(QStringLiteral("Role on this farm")));
        QVERIFY(use.click(QStringLiteral("Cultivator")));
        QVERIFY(use.click(QStringLiteral("Grant")));
        QVERIFY(use.waitForGone(QStringLiteral("Grant access · North Field Farm")));
        QVERIFY(use.waitFor([&] { return rowShows(QStringLiteral("Sam Carter"), QStringLiteral("Cultivator")); },
                            QStringLiteral("Sam Carter holds Cultivator on this farm")));
        use.settle();
        QVERIFY(use.click(QStringLiteral("Remove access"), accessRow(QStringLiteral("Sam Carter"))));
        QVERIFY(use.waitForText(QStringLiteral("Remove access for Sam Carter?")));
        QVERIFY(use.waitForText(
            QStringLiteral("This removes Cultivator on North Field Farm. Organization-wide roles aren't affected.")));
        QVERIFY(use.click(QStringLiteral("Remove")));
        QVERIFY(use.waitFor(
            [&] {
                return accessRow(QStringLiteral("Sam Carter")) &&
                       !rowShows(QStringLiteral("Sam Carter"), QStringLiteral("Cultivator"));
            },
            QStringLiteral("Sam Carter keeps only the organization-wide role")));
    }

    // A role deleted on another device while the grant sheet offers it: the grant
    // says so, and the role goes from the sheet's choice and from the Invite sheet
    // opened next, as the roles are read again.
    void aRoleDeletedMeanwhileGoesFromTheChoices()
    {
        Database &db = use.backend().database();
        const QString role =
            db.scalar(QStringLiteral("INSERT INTO roles (organization_id, name) VALUES ($1::uuid, 'Night Crew') "
                                     "RETURNING id"),
                      {use.app()->orgId()})
                .toString();
        QVERIFY(!role.isEmpty());
        QVERIFY(openSettings());
        QVERIFY(use.press(Qt::Key_F5));
        QVERIFY(use.click(QStringLiteral("Grant access to a member")));
        QVERIFY(use.waitForText(QStringLiteral("Grant access · North Field Farm")));
        QVERIFY(use.click(QStringLiteral("Member")));
        QVERIFY(use.click(QStringLiteral("Sam Carter")));
        QVERIFY(use.click(QStringLiteral("Role on this farm")));
        QVERIFY(use.click(QStringLiteral("Night Crew")));
        QVERIFY(use.waitForText(QStringLiteral("Night Crew")));
        db.exec(QStringLiteral("DELETE FROM roles WHERE id = $1::uuid"), {role});
        QVERIFY(use.click(QStringLiteral("Grant")));
        QVERIFY(use.waitForText(QStringLiteral("That role no longer exists. Choose another one.")));
        QVERIFY(use.waitForGone(QStringLiteral("Night Crew")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Grant access · North Field Farm")));

        QVERIFY(use.click(QStringLiteral("Invite someone to this farm")));
        QVERIFY(use.waitForText(QStringLiteral("Invite · North Field Farm")));
        QVERIFY(use.click(QStringLiteral("Role on this farm")));
        QVERIFY(use.waitForText(QStringLiteral("Cultivator")));
        QVERIFY(!use.findNow(QStringLiteral("Night Crew")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Invite · North Field Farm")));
    }

    void invitesSomeoneToTheFarm()
    {
        QVERIFY(openSettings());
        QVERIFY(use.click(QStringLiteral("Invite someone to this farm")));
        QVERIFY(use.waitForText(QStringLiteral("Invite · North Field Farm")));
        QVERIFY(use.type(QStringLiteral("Email address"), QStringLiteral(" new.hand@example.test ")));
        QVERIFY(use.click(QStringLiteral("Send")));
        QVERIFY(use.waitForText(QStringLiteral("Invitation emailed to new.hand@example.test")));
        QVERIFY(use.waitForText(QStringLiteral("They'll join with access to North Field Farm only.")));
        // "Copied" for two seconds from the first copy: a second copy does not lengthen it.
        // The button's texts are timed as they change, so a slow look through the
        // window on a loaded machine cannot miss the two seconds.
        QQuickItem *copy = use.find(QStringLiteral("Copy invite link"));
        QVERIFY(copy);
        const TextTimes times(copy);
        QVERIFY(use.click(copy));
        QVERIFY(use.waitFor([&] { return !times.seen.isEmpty(); }, QStringLiteral("the copy button's new text")));
        QCOMPARE(times.seen.constFirst().second, QStringLiteral("Copied"));
        const qint64 copiedAt = times.seen.constFirst().first;
        QTest::qWait(int(std::max<qint64>(0, copiedAt + 1200 - times.clock.elapsed())));
        const qint64 secondAt = times.clock.elapsed();
        const bool secondWhileCopied = copy->property("text").toString() == QLatin1String("Copied");
        QVERIFY(use.click(copy));
        QVERIFY(use.waitFor([&] { return copy->property("text").toString() == QLatin1String("Copy invite link"); },
                            QStringLiteral("Copy invite link again"), 8000));
        const auto back = std::find_if(times.seen.cbegin(), times.seen.cend(), [](const auto &change) {
            return change.second == QLatin1String("Copy invite link");
        });
        QVERIFY(back != times.seen.cend());
        // Ended two seconds after the first copy, not two seconds after the second.
        QVERIFY2(back->first - copiedAt < 3000, qPrintable(QString::number(back->first - copiedAt)));
        if (secondWhileCopied)
            QVERIFY2(back->first < secondAt + 1800,
                     qPrintable(QStringLiteral("ended %1 ms after the second copy").arg(back->first - secondAt)));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Invite · North Field Farm")));
        // Until it is accepted, the invitation is listed under Access.
        QVERIFY(use.waitForText(QStringLiteral("new.hand@example.test")));
        QVERIFY(use.find(QStringLiteral("Invited")));
    }

    void makesAndDeletesATagSet()
    {
        QVERIFY(openSettings());
        QVERIFY(use.click(QStringLiteral("Add a tag set")));
        QVERIFY(use.waitForText(QStringLiteral("New tag set")));
        QVERIFY(use.type(QStringLiteral("Tag set name"), QStringLiteral("Indoor tags")));
        // Typed in small letters, it comes out in capitals as typed, and is kept so.
        QVERIFY(use.type(QStringLiteral("Metrc license number"), QStringLiteral("ccl24-7777")));
        QQuickItem *licenseField = use.find(QStringLiteral("Metrc license number"));
        QVERIFY(licenseField);
        QCOMPARE(licenseField->property("text").toString(), QStringLiteral("CCL24-7777"));
        QVERIFY(use.click(QStringLiteral("Save")));
        QVERIFY(use.waitForGone(QStringLiteral("New tag set")));
        QVERIFY(use.waitForText(QStringLiteral("License CCL24-7777")));

        QVERIFY(use.click(QStringLiteral("Indoor tags")));
        QVERIFY(use.waitForText(QStringLiteral("Edit tag set")));
        QVERIFY(use.find(QStringLiteral("Merge into selected set")));
        QVERIFY(use.click(QStringLiteral("Delete tag set")));
        QVERIFY(use.waitForText(QStringLiteral("Delete tag set?")));
        QVERIFY(use.click(QStringLiteral("Delete")));
        // The sheet closes as the row goes; the next row is clicked once it is gone.
        QVERIFY(use.waitForGone(QStringLiteral("Edit tag set")));
        QVERIFY(use.waitForGone(QStringLiteral("License CCL24-7777")));

        // The default set can be renamed but not merged or deleted.
        QVERIFY(use.click(QStringLiteral("CCL24-0001234 tags")));
        QVERIFY(use.waitForText(QStringLiteral("Edit tag set")));
        QCOMPARE(use.count(QStringLiteral("Delete tag set")), 0);
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Edit tag set")));
    }

    void movesSpacesToAnotherSet()
    {
        QVERIFY(openSettings());
        QVERIFY(use.click(QStringLiteral("Assign structures to a tag set")));
        QVERIFY(use.waitForText(QStringLiteral("Bed B")));
        QVERIFY(use.waitForText(QStringLiteral("Now: CCL24-0001234 tags · farm default")));
        QVERIFY(use.click(QStringLiteral("Bed A")));
        QVERIFY(use.click(QStringLiteral("Bed B")));
        QVERIFY(use.click(QStringLiteral("Assign")));
        QVERIFY(use.waitFor(
            [&] {
                for (const QString &t : use.shownTexts())
                    if (t.startsWith(u"Moved 2 structures") && t.endsWith(u"to “Outdoor license tags”."))
                        return true;
                return false;
            },
            QStringLiteral("the move's summary")));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Assign structures")));
    }

    void opensTheFarmSheets()
    {
        QVERIFY(openSettings());
        QVERIFY(use.click(QStringLiteral("Edit farm")));
        QVERIFY(use.waitForText(QStringLiteral("ZIP code")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("ZIP code")));
        QVERIFY(use.click(QStringLiteral("Delete (archive) farm")));
        QVERIFY(use.waitForText(QStringLiteral("Reason (recorded in the audit log)")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Reason (recorded in the audit log)")));
    }

    void fitsTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1000);
    }
    void fitsTheWindow()
    {
        QFETCH(QSize, size);
        QVERIFY(openSettings());
        QVERIFY(use.resize(size));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 2200)); });
        QVERIFY(use.waitForText(QStringLiteral("Lucia Moreno")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestFarmSettingsUse)
#include "tst_farmsettingsuse.moc"
