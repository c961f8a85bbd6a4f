#include "TestMain.h"
#include "backend/Decoding.h"
#include "counts/CountRecords.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Counts;

namespace {

const QByteArray kCountSessionRow =
    R"({"id":"s1","premises_id":"f1","title":"North count","status":"in_progress","started_by":null,)"
    R"("started_at":"2026-03-07T09:41:00.000000+00:00","completed_at":null,"notes":null,"premises":{"name":"North"}})";

QJsonObject countObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

CountSession countSession(const QString &id, const QString &status)
{
    CountSession s;
    s.id = id;
    s.status = status;
    s.title = id;
    return s;
}

CountEntry countEntry(const QString &id, const QString &location, std::optional<qint64> expected,
                      std::optional<qint64> counted)
{
    CountEntry e;
    e.id = id;
    e.location_id = location;
    e.expected_count = expected;
    e.counted_count = counted;
    return e;
}

CountDiscrepancy countDiscrepancy(const QString &title, std::optional<double> expected, std::optional<double> counted,
                                  std::optional<double> difference, const QString &severity, const QString &status,
                                  std::optional<QString> ref = std::nullopt)
{
    CountDiscrepancy d;
    d.id = title;
    d.title = title;
    d.expected_value = expected;
    d.physical_value = counted;
    d.difference = difference;
    d.severity = severity;
    d.status = status;
    if (ref)
        d.entry = CountDiscrepancy::EntryRef{ref};
    return d;
}

} // namespace

// The count records and texts: strict decoding, the value text, labels, the two
// name orders, the list's extras, the procedures' parameters and replies, and the
// summary a count is shared as.
class TestCountRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void countTextWritesValues_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << std::optional<double>() << QStringLiteral("\u2014");
        QTest::newRow("whole") << std::optional<double>(12.0) << QStringLiteral("12");
        QTest::newRow("negative whole") << std::optional<double>(-3.0) << QStringLiteral("-3");
        QTest::newRow("negative zero") << std::optional<double>(-0.0) << QStringLiteral("0");
        QTest::newRow("half") << std::optional<double>(2.5) << QStringLiteral("2.5");
        QTest::newRow("negative quarter") << std::optional<double>(-0.25) << QStringLiteral("-0.25");
        QTest::newRow("shortest digits") << std::optional<double>(0.1) << QStringLiteral("0.1");
        QTest::newRow("at the exponent bound") << std::optional<double>(0.0001) << QStringLiteral("0.0001");
        QTest::newRow("below it") << std::optional<double>(1e-05) << QStringLiteral("1e-05");
        QTest::newRow("small negative") << std::optional<double>(-2.5e-07) << QStringLiteral("-2.5e-07");
        QTest::newRow("large fraction") << std::optional<double>(123456.75) << QStringLiteral("123456.75");
        QTest::newRow("not a number") << std::optional<double>(std::nan("")) << QStringLiteral("nan");
        QTest::newRow("infinite") << std::optional<double>(std::numeric_limits<double>::infinity())
                                  << QStringLiteral("inf");
        QTest::newRow("big whole") << std::optional<double>(9.0e15) << QStringLiteral("9000000000000000");
    }
    void countTextWritesValues()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, text);
        QCOMPARE(countText(value), text);
    }

    void recordsDecode()
    {
        const CountSession s = CountSession::fromJson(countObject(kCountSessionRow));
        QCOMPARE(s.premises->name, QStringLiteral("North"));
        QVERIFY(!s.completed_at && !s.notes && !s.started_by);
        QCOMPARE(s.started_at, QDateTime(QDate(2026, 3, 7), QTime(9, 41), Qt::UTC));
        QVERIFY(!CountSession::fromJson(countObject(R"({"id":"s","premises_id":"f","title":"t","status":"x",)"
                                                    R"("started_at":"2026-03-07","premises":null})"))
                     .premises);

        const CountEntry zero = CountEntry::fromJson(countObject(R"({"id":"e","location_id":"l","counted_count":0})"));
        QCOMPARE(zero.counted_count, std::optional<qint64>(0));
        QVERIFY(!zero.expected_count);

        const CountDiscrepancy d = CountDiscrepancy::fromJson(
            countObject(R"({"id":"d","title":"Bay","expected_value":12,"physical_value":12.5,"difference":null,)"
                        R"("severity":"High","status":"Resolved","entry":{"entity_ref":null}})"));
        QCOMPARE(countText(d.expected_value), QStringLiteral("12"));
        QCOMPARE(countText(d.physical_value), QStringLiteral("12.5"));
        QCOMPARE(countText(d.difference), QStringLiteral("\u2014"));
        QVERIFY(d.entry && !d.entry->entity_ref);
        // Vocabularies compare exactly: "High" is not "high", "Resolved" is not settled.
        QCOMPARE(severityTone(d.severity), QStringLiteral("mora"));
        QVERIFY(!isSettled(d.status));
        QCOMPARE(severityTone(QStringLiteral("critical")), QStringLiteral("red"));
        QCOMPARE(severityTone(QStringLiteral("medium")), QStringLiteral("amber"));
        QVERIFY(isSettled(QStringLiteral("approved")));
    }

    void malformedRowsFailTheRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("kind");
        const QByteArray session = R"("id":"s","premises_id":"f","title":"t","status":"in_progress")";
        QTest::newRow("started_at missing") << QByteArray("{" + session + "}") << "session";
        QTest::newRow("started_at null") << QByteArray("{" + session + R"(,"started_at":null})") << "session";
        QTest::newRow("three fraction digits")
            << QByteArray("{" + session + R"(,"started_at":"2026-03-07T09:41:00.123+00:00"})") << "session";
        QTest::newRow("bare Z") << QByteArray("{" + session + R"(,"started_at":"2026-03-07T09:41:00Z"})") << "session";
        QTest::newRow("embedded farm without name")
            << QByteArray("{" + session + R"(,"started_at":"2026-03-07","premises":{}})") << "session";
        QTest::newRow("whole number with a fraction")
            << QByteArray(R"({"id":"e","location_id":"l","expected_count":12.5})") << "entry";
        QTest::newRow("count written as text")
            << QByteArray(R"({"id":"e","location_id":"l","counted_count":"3"})") << "entry";
        QTest::newRow("severity missing") << QByteArray(R"({"id":"d","title":"t","status":"open"})") << "discrepancy";
        QTest::newRow("value written as text")
            << QByteArray(R"({"id":"d","title":"t","severity":"low","status":"open","difference":"2"})")
            << "discrepancy";
    }
    void malformedRowsFailTheRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, kind);
        const QByteArray rows = "[" + json + "]";
        if (kind == QLatin1String("session"))
            QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<CountSession>(rows));
        else if (kind == QLatin1String("entry"))
            QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<CountEntry>(rows));
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<CountDiscrepancy>(rows));
    }

    void labelsAndTypedCounts()
    {
        QCOMPARE(label(QStringLiteral("in_progress")), QStringLiteral("In Progress"));
        QCOMPARE(label(QStringLiteral("needs review")), QStringLiteral("Needs review"));
        QCOMPARE(label(QString()), QString());
        QCOMPARE(typedCount(QStringLiteral(" \t7 ")), std::optional<qint64>(7));
        QCOMPARE(typedCount(QStringLiteral("+4")), std::optional<qint64>(4));
        QCOMPARE(typedCount(QStringLiteral("-3")), std::optional<qint64>(-3));
        for (const QString &bad : {QStringLiteral("7.0"), QStringLiteral("1,000"), QStringLiteral("7 plants"),
                                   QString(), QStringLiteral("7\n"), QStringLiteral("99999999999999999999")})
            QVERIFY2(!typedCount(bad), qPrintable(bad));
    }

    // Entries read case-insensitively with digits as text; the start sheet's spaces
    // with digits by value. Both keep equal names in their loaded order.
    void entriesSortByNameAsText_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("digits as text") << QStringList{"Bay 2", "bay 1", "Bay 10"}
                                        << QStringList{"bay 1", "Bay 10", "Bay 2"};
        QTest::newRow("unnamed first") << QStringList{"Bay 1", "", "Annex"} << QStringList{"", "Annex", "Bay 1"};
        QTest::newRow("stable for equal names")
            << QStringList{"room", "Room", "ROOM"} << QStringList{"room", "Room", "ROOM"};
    }
    void entriesSortByNameAsText()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, order);
        QList<CountEntry> entries;
        QHash<QString, QString> map;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString location = QStringLiteral("loc%1").arg(i);
            entries.append(countEntry(QStringLiteral("e%1").arg(i), location, 0, std::nullopt));
            if (!names.at(i).isEmpty())
                map.insert(location, names.at(i));
        }
        QStringList got;
        for (const CountEntry &e : sortedEntries(entries, map))
            got.append(map.value(e.location_id));
        QCOMPARE(got, order);
    }

    void extrasComeFromBatchedReads_data()
    {
        QTest::addColumn<bool>("entriesRead");
        QTest::addColumn<bool>("canRead");
        QTest::addColumn<bool>("reconFailed");
        QTest::addColumn<QString>("expected"); // per session: counted/total/discrepancies/failed
        QTest::newRow("everything read") << true << true << false
                                         << QStringLiteral("open:1/3/-/0 done:2/2/2/0 none:0/0/0/0 other:0/0/-/0");
        QTest::newRow("entries failed") << false << true << false
                                        << QStringLiteral("open:-/-/-/0 done:-/-/2/0 none:-/-/0/0 other:-/-/-/0");
        QTest::newRow("reconciliation failed")
            << true << true << true << QStringLiteral("open:1/3/-/1 done:2/2/-/1 none:0/0/-/1 other:0/0/-/1");
        QTest::newRow("no reconciliation.read")
            << true << false << false << QStringLiteral("open:1/3/-/0 done:2/2/-/0 none:0/0/-/0 other:0/0/-/0");
    }
    void extrasComeFromBatchedReads()
    {
        QFETCH(bool, entriesRead);
        QFETCH(bool, canRead);
        QFETCH(bool, reconFailed);
        QFETCH(QString, expected);
        const QList<CountSession> sessions{countSession("open", kInProgress), countSession("done", kCompleted),
                                           countSession("none", kCompleted), countSession("other", "paused")};
        ExtrasInput in;
        if (entriesRead)
            in.entries = QList<EntryCount>{
                {"open", 0}, {"open", std::nullopt}, {"open", std::nullopt}, {"done", 4}, {"done", 5}};
        in.canReadReconciliation = canRead;
        in.reconciliationFailed = reconFailed;
        if (canRead && !reconFailed) {
            // Two reconciliations of "done": the later one's number holds.
            in.recons = {{"r-old", QStringLiteral("done")}, {"r-new", QStringLiteral("done")}, {"r-x", std::nullopt}};
            in.discs = {
                {QStringLiteral("r-old")}, {QStringLiteral("r-new")}, {QStringLiteral("r-new")}, {std::nullopt}};
        }
        const QHash<QString, Extras> got = extrasFor(sessions, in);
        auto part = [](std::optional<qint64> v) { return v ? QString::number(*v) : QStringLiteral("-"); };
        QStringList lines;
        for (const CountSession &s : sessions) {
            const Extras x = got.value(s.id);
            lines.append(s.id + u':' + part(x.counted) + u'/' + part(x.total) + u'/' + part(x.discrepancies) + u'/' +
                         QString::number(int(x.discrepanciesFailed)));
        }
        QCOMPARE(lines.join(u' '), expected);
    }

    void procedureParametersAndReplies()
    {
        const QSet<QString> picked{"a", "gone"};
        const QJsonObject pick = startParams("f", false, picked, {"a", "b"}, QStringLiteral(" \n Monthly \t"));
        QCOMPARE(pick.value("p_location_ids").toArray(), QJsonArray{"a"}); // "gone" is no longer listed
        QCOMPARE(pick.value("p_note").toString(), QStringLiteral("Monthly"));
        const QJsonObject all = startParams("f", true, picked, {"a"}, QStringLiteral(" \n "));
        QCOMPARE(all, (QJsonObject{{"p_premises", "f"}}));

        QCOMPARE(startedSessionId(R"("5f0c-1")"), std::optional<QString>(QStringLiteral("5f0c-1")));
        QCOMPARE(startedSessionId(" \"id\"\n"), std::optional<QString>(QStringLiteral("id")));
        for (const QByteArray &bad : {QByteArray(R"({"id":"x"})"), QByteArray(R"(["x"])"), QByteArray("null"),
                                      QByteArray(R"("a","b")"), QByteArray(R"("a"],["b")"), QByteArray()})
            QVERIFY2(!startedSessionId(bad), bad.constData());

        QCOMPARE(completedDiscrepancyCount(R"({"discrepancy_count":3})"), std::optional<qint64>(3));
        QVERIFY(!completedDiscrepancyCount(R"({"discrepancy_count":"3"})"));
        QVERIFY(!completedDiscrepancyCount(R"({"discrepancy_count":2.5})"));
        QVERIFY(!completedDiscrepancyCount("[]"));
        QCOMPARE(completionMessage(0), QStringLiteral("Count completed — every space matched Tilmora."));
        QCOMPARE(completionMessage(1), QStringLiteral("Count completed — 1 discrepancy found."));
        QCOMPARE(completionMessage(3), QStringLiteral("Count completed — 3 discrepancies found."));
        // A reply that does not say how many is no evidence that everything matched.
        QCOMPARE(completionMessage(std::nullopt), QStringLiteral("Count completed."));
    }

    void summaryTextShapes_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canRead");
        QTest::addColumn<int>("load"); // DiscrepancyLoad
        QTest::addColumn<bool>("withDiscrepancies");
        QTest::addColumn<QString>("tail"); // what follows the entry lines
        const QString closing = QStringLiteral("\n\nShared from Tilmora");
        QTest::newRow("in progress") << QStringLiteral("in_progress") << true << int(DiscrepancyLoad::Loaded) << true
                                     << closing;
        QTest::newRow("completed, no reconciliation.read")
            << QStringLiteral("completed") << false << int(DiscrepancyLoad::Loaded) << true << closing;
        QTest::newRow("completed, none found")
            << QStringLiteral("completed") << true << int(DiscrepancyLoad::Loaded) << false
            << QStringLiteral("\n\nNo discrepancies — every space matched Tilmora.") + closing;
        QTest::newRow("completed, load failed")
            << QStringLiteral("completed") << true << int(DiscrepancyLoad::Failed) << false
            << QStringLiteral("\n\nDiscrepancies could not be loaded.") + closing;
        QTest::newRow("completed, still loading")
            << QStringLiteral("completed") << true << int(DiscrepancyLoad::Loading) << false
            << QStringLiteral("\n\nDiscrepancies are still loading.") + closing;
        QTest::newRow("completed, found")
            << QStringLiteral("completed") << true << int(DiscrepancyLoad::Loaded) << true
            << QStringLiteral("\n\nDiscrepancies (3):\n"
                              "- Bay 1: expected 12, counted 10, difference -2 — Critical, In Progress\n"
                              "- Old shed: expected —, counted 2.5, difference 0.5 — Low, Resolved\n"
                              "- Gone room: expected 1, counted 3, difference 2 — Needs review, Open") +
                   closing;
    }
    void summaryTextShapes()
    {
        QFETCH(QString, status);
        QFETCH(bool, canRead);
        QFETCH(int, load);
        QFETCH(bool, withDiscrepancies);
        QFETCH(QString, tail);
        SummaryInput in;
        CountSession s = CountSession::fromJson(countObject(kCountSessionRow));
        s.notes = QStringLiteral("  ");
        if (status == kCompleted)
            s.completed_at = s.started_at.addSecs(3600);
        in.session = s;
        in.status = status;
        in.canReadReconciliation = canRead;
        in.discrepancyLoad = DiscrepancyLoad(load);
        in.names = {{"l1", "Bay 1"}, {"l2", "bay 10"}};
        in.entries = {countEntry("e2", "l2", std::nullopt, 0), countEntry("e1", "l1", 12, 10),
                      countEntry("e3", "lost", -1, std::nullopt)};
        if (withDiscrepancies)
            in.discrepancies = {countDiscrepancy("Bay 1 title", 12, 10, -2, "critical", "in_progress", "l1"),
                                countDiscrepancy("Old shed", std::nullopt, 2.5, 0.5, "low", "resolved", "gone"),
                                countDiscrepancy("Gone room", 1, 3, 2, "needs review", "open")};
        const QString started = DateText::abbreviatedDateTime(s.started_at);
        QString head = QStringLiteral("North count\nNorth · ") + label(status) + QStringLiteral("\nStarted ") + started;
        if (status == kCompleted)
            head += QStringLiteral("\nCompleted ") + DateText::abbreviatedDateTime(*s.completed_at);
        head += QStringLiteral("\nNote:   \n\nSpaces (2/3):\n"
                               "- Unknown space: expected -1, not counted\n"
                               "- Bay 1: expected 12, counted 10\n"
                               "- bay 10: expected —, counted 0");
        QCOMPARE(summaryText(in), head + tail);
    }

    void summaryEdgeCases()
    {
        QCOMPARE(summaryText(SummaryInput{}), QString());
        SummaryInput in;
        CountSession s = CountSession::fromJson(countObject(kCountSessionRow));
        s.premises = CountSession::PremisesName{QString()};
        in.session = s;
        in.status = kInProgress;
        QCOMPARE(summaryText(in), QStringLiteral("North count\nIn Progress\nStarted ") +
                                      DateText::abbreviatedDateTime(s.started_at) +
                                      QStringLiteral("\n\nSpaces (0/0):\n\nShared from Tilmora"));
    }
};

TL_TEST_GUILESS_MAIN(TestCountRecords)
#include "tst_countrecords.moc"
