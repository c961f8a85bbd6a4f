#include "HttpClient.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

// Day-bound rows carry the calendar date of the user's time zone, which the
// local backend shares: "today" is that zone's day, not the UTC day.
class TestLocalDay : public QObject
{
    Q_OBJECT

private slots:
    // The checklist's done count reads the completions of the local day.
    void complianceSummaryCountsTheLocalDay()
    {
        // A zone whose date differs from the UTC date right now: UTC+14 late in
        // the UTC day, UTC-12 early in it.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const bool late = now.time().hour() >= 12;
        const QByteArray zone = late ? "TLA-14" : "TLB12";
        const QDate localToday = now.toOffsetFromUtc(late ? 14 * 3600 : -12 * 3600).date();
        QVERIFY(localToday != now.date());

        LocalBackend backend;
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone);
        const bool started = backend.start({}, false);
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        QVERIFY(started);

        OrgFixture::Member who;
        QString farm;
        {
            Database db(backend.databaseUrl());
            who = OrgFixture::addOrganization(db, QStringLiteral("Grower"), {QStringLiteral("compliance.read")});
            farm = OrgFixture::addFarm(db, who.orgId, QStringLiteral("North"));
            // One item ticked for the local day, two for the UTC day.
            const QList<QPair<QString, QDate>> done{{QStringLiteral("queue_review"), localToday},
                                                    {QStringLiteral("plant_moves"), now.date()},
                                                    {QStringLiteral("waste_log"), now.date()}};
            for (const auto &[key, day] : done)
                db.exec(QStringLiteral("INSERT INTO checklist_completions (premises_id, template_key, due_date) "
                                       "VALUES ($1, $2, $3)"),
                        {farm, key, day.toString(Qt::ISODate)});
        }

        HttpClient client(backend.url(), backend.publishableKey());
        client.signIn(who.email, who.password);
        const HttpReply reply =
            client.postJson(QStringLiteral("/rest/v1/rpc/get_compliance_summary"), QJsonObject{{"p_premises", farm}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().first().toObject().value("checklist_done").toInteger(), 1);
    }
};

TL_TEST_GUILESS_MAIN(TestLocalDay)
#include "tst_localday.moc"
