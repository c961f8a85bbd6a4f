// The tag inventory's pure rules: records and their cache form, available runs,
// filters and row texts, the banner and nudge, the issue, remove and request
// forms' derivations and footers, and the in.(...) list builder.
#include "TagInventory/IssueTagsSheetModel.h"
#include "TagInventory/RemoveTagRangeSheetModel.h"
#include "TagInventory/RequestTagsSheetModel.h"
#include "TagInventory/TagInventoryListModel.h"
#include "TagInventory/TagQuantityEntry.h"
#include "TagInventory/TagsViewModel.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "backend/FilterText.h"
#include "models/TagInventory.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

QJsonObject tagInvJson(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

TagInventoryRow tagInvRow(const QString &uid, const QString &status = QStringLiteral("available"),
                          const QString &kind = QStringLiteral("plant"))
{
    TagInventoryRow r;
    r.id = QStringLiteral("id-") + uid + status + kind;
    r.uid = uid;
    r.tag_type = kind;
    r.status = status;
    return r;
}

TagRequestTask tagInvRequest(std::optional<qint64> expected, std::optional<QString> kind,
                             std::optional<QDateTime> lastNudge = std::nullopt, bool details = true)
{
    TagRequestTask t;
    t.id = QStringLiteral("task");
    t.title = QStringLiteral("Request");
    t.status = QStringLiteral("open");
    t.created_at = QDateTime::currentDateTimeUtc();
    if (details)
        t.details = TagRequestTask::Details{expected, std::nullopt, kind, lastNudge};
    return t;
}

} // namespace

using RangeList = QList<AvailableRange>;
Q_DECLARE_METATYPE(RangeList)

class TestTagInventoryRules : public QObject
{
    Q_OBJECT

private slots:
    void rowKeepsTextsAndOmitsAbsentKeys()
    {
        const auto row = TagInventoryRow::fromJson(tagInvJson(
            R"({"id":"1","uid":"AB1","tag_type":"plant","status":"available","received_date":"2026-03-04",
                "issued_at":"2026-03-04T12:34:56.000000+02:00","issued_by":"u1","assigned_by":null,"extra":5})"));
        QCOMPARE(*row.received_date, QStringLiteral("2026-03-04"));
        QCOMPARE(*row.issued_at, QStringLiteral("2026-03-04T12:34:56.000000+02:00"));
        QVERIFY(!row.assigned_by);
        QCOMPARE(row.actorIds(), QStringList{"u1"});
        QCOMPARE(TagInventoryRow::fromJson(row.toJson()), row);
        QCOMPARE(qHash(TagInventoryRow::fromJson(row.toJson())), qHash(row));

        const auto bare = TagInventoryRow::fromJson(tagInvJson(R"({"id":"1","uid":"A","tag_type":"x","status":"y"})"));
        QCOMPARE(bare.toJson().keys(), (QStringList{"id", "status", "tag_type", "uid"}));
        QVERIFY(bare.actorIds().isEmpty());
        TagInventoryRow twice = bare;
        twice.issued_by = QStringLiteral("u");
        twice.assigned_by = QStringLiteral("u");
        QCOMPARE(twice.actorIds(), (QStringList{"u", "u"}));
        TagInventoryRow later = bare;
        later.assigned_at = QString();
        QVERIFY(!(later == bare)); // an empty text differs from an absent one
    }

    void strictDecodingFailsTheWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("task");
        QTest::newRow("row without uid") << QByteArray(R"({"id":"1","tag_type":"plant","status":"a"})") << false;
        QTest::newRow("number as issuer")
            << QByteArray(R"({"id":"1","uid":"A","tag_type":"plant","status":"a","issued_by":5})") << false;
        QTest::newRow("count as text") << QByteArray(R"({"id":"t","title":"T","status":"open","created_at":"2026-01-02",
                           "details":{"expected_tags":"500"}})")
                                       << true;
        QTest::newRow("unreadable date") << QByteArray(
                                                R"({"id":"t","title":"T","status":"open","created_at":"02/01/2026"})")
                                         << true;
    }
    void strictDecodingFailsTheWhole()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, task);
        const QJsonArray rows{QJsonDocument::fromJson(json).object()};
        if (task)
            QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<TagRequestTask>(rows));
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, Decode::rows<TagInventoryRow>(rows));
    }

    void snapshotRoundTripsAndNeedsEveryKey()
    {
        const auto task = TagRequestTask::fromJson(
            tagInvJson(R"({"id":"t","title":"T","status":"open","created_at":"2026-01-02","details":null})"));
        QVERIFY(!task.details);
        TagsSnapshot s;
        s.tags = {tagInvRow(QStringLiteral("AB1"))};
        s.requests = {
            task, tagInvRequest(500, QStringLiteral("plant"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC))};
        s.locationByTag = {{QStringLiteral("AB1"), QStringLiteral("Room · lot")}};
        const auto back = TagsSnapshot::fromJson(s.toJson());
        QCOMPARE(back.tags, s.tags);
        QCOMPARE(back.locationByTag, s.locationByTag);
        QCOMPARE(back.requests.size(), 2);
        QCOMPARE(*back.requests.at(1).details->expected_tags, qint64(500));
        QCOMPARE(*back.requests.at(1).details->last_nudge_at, *s.requests.at(1).details->last_nudge_at);
        QVERIFY(!back.requests.at(0).details);
        QJsonObject withoutPlaces = s.toJson();
        withoutPlaces.remove(QStringLiteral("locationByTag"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, TagsSnapshot::fromJson(withoutPlaces));
    }

    void runs_data()
    {
        QTest::addColumn<QList<TagInventoryRow>>("rows");
        QTest::addColumn<RangeList>("runs");
        const auto r = [](const char *uid, const char *status = "available", const char *kind = "plant") {
            return tagInvRow(QString::fromLatin1(uid), QString::fromLatin1(status), QString::fromLatin1(kind));
        };
        QTest::newRow("none available") << QList<TagInventoryRow>{r("A1", "assigned")} << RangeList{};
        QTest::newRow("one tag") << QList<TagInventoryRow>{r("A1")} << RangeList{{"plant", "A1", "A1", 1}};
        QTest::newRow("code-point order splits at the carry")
            << QList<TagInventoryRow>{r("AB100"), r("AB101"), r("AB98"), r("AB99")}
            << RangeList{{"plant", "AB100", "AB101", 2}, {"plant", "AB98", "AB99", 2}};
        QTest::newRow("carry inside one width") << QList<TagInventoryRow>{r("AB0099"), r("AB0100"), r("AB0101")}
                                                << RangeList{{"plant", "AB0099", "AB0101", 3}};
        QTest::newRow("a gap or another status splits")
            << QList<TagInventoryRow>{r("A1"), r("A2", "damaged"), r("A3"), r("A4"), r("A6")}
            << RangeList{{"plant", "A1", "A1", 1}, {"plant", "A3", "A4", 2}, {"plant", "A6", "A6", 1}};
        QTest::newRow("kinds never join, packages first")
            << QList<TagInventoryRow>{r("A1"), r("A2", "available", "package"), r("A3")}
            << RangeList{{"package", "A2", "A2", 1}, {"plant", "A1", "A1", 1}, {"plant", "A3", "A3", 1}};
        QTest::newRow("a repeated tag opens a new run")
            << QList<TagInventoryRow>{r("A1"), r("A1"), r("A2")}
            << RangeList{{"plant", "A1", "A1", 1}, {"plant", "A1", "A2", 2}};
        QTest::newRow("no final digit stands alone")
            << QList<TagInventoryRow>{r("A9"), r("A9X"), r("B1")}
            << RangeList{{"plant", "A9", "A9", 1}, {"plant", "A9X", "A9X", 1}, {"plant", "B1", "B1", 1}};
        QTest::newRow("case is exact") << QList<TagInventoryRow>{r("a1"), r("A2"), r("A3", "Available")}
                                       << RangeList{{"plant", "A2", "A2", 1}, {"plant", "a1", "a1", 1}};
        QTest::newRow("status is exact") << QList<TagInventoryRow>{r("A1", "Available")} << RangeList{};
    }
    void runs()
    {
        QFETCH(QList<TagInventoryRow>, rows);
        QFETCH(RangeList, runs);
        QCOMPARE(availableRanges(rows), runs);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("uids");
        QTest::newRow("all") << "all"
                             << "all" << QStringList{"P1", "P2", "P3", "K1", "X1"};
        QTest::newRow("plant available") << "plant"
                                         << "available" << QStringList{"P1"};
        QTest::newRow("package") << "package"
                                 << "all" << QStringList{"K1"};
        QTest::newRow("other statuses") << "all"
                                        << "other" << QStringList{"P3", "X1"};
        QTest::newRow("damaged") << "all"
                                 << "damaged" << QStringList{"P2"};
    }
    void filters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QStringList, uids);
        const QList<TagInventoryRow> tags{tagInvRow("P1"), tagInvRow("P2", "damaged"), tagInvRow("P3", ""),
                                          tagInvRow("K1", "assigned", "package"), tagInvRow("X1", "lost", "box")};
        QStringList got;
        for (const auto &row : TagsViewModel::filteredRows(tags, kind, status))
            got.append(row.uid);
        QCOMPARE(got, uids);
    }

    void rowTexts()
    {
        const QHash<QString, QString> places{{QStringLiteral("P1"), QStringLiteral("Room 1")}};
        const TagInventoryListModel::NameOf names = [](const std::optional<QString> &id) {
            return id == QStringLiteral("u1") ? QStringLiteral("Ana") : QString();
        };
        TagInventoryRow placed = tagInvRow("P1", "assigned");
        placed.assigned_by = QStringLiteral("u1");
        QCOMPARE(TagInventoryListModel::rowSubtitle(placed, places, names),
                 QStringLiteral("Plant tag · Room 1 · by Ana"));
        TagInventoryRow boxed = tagInvRow("K1", "assigned", "package");
        boxed.assigned_entity_type = QStringLiteral("harvest_box");
        boxed.assigned_by = QStringLiteral("nobody");
        QCOMPARE(TagInventoryListModel::rowSubtitle(boxed, places, names), QStringLiteral("Package tag · harvest box"));
        QCOMPARE(TagInventoryListModel::rowSubtitle(tagInvRow("P9", "assigned"), places, names),
                 QStringLiteral("Plant tag · In use"));
        TagInventoryRow stock = tagInvRow("P2");
        stock.issued_by = QStringLiteral("u1");
        QCOMPARE(TagInventoryListModel::rowSubtitle(stock, places, names),
                 QStringLiteral("Plant tag · Ready to assign · issued by Ana"));
        QCOMPARE(TagInventoryListModel::rowSubtitle(tagInvRow("P3", "damaged", "box"), places, names),
                 QStringLiteral("Plant tag"));
        QCOMPARE(TagInventoryListModel::statusTint(QStringLiteral("missing")), QStringLiteral("amber"));
        QCOMPARE(TagInventoryListModel::statusTint(QStringLiteral("Available")), QStringLiteral("warmNeutral"));

        TagInventoryListModel model;
        QAbstractItemModelTester tester(&model);
        model.setRows({placed, stock});
        model.setNameOf(names);
        model.setLocations(places);
        QCOMPARE(model.data(model.index(0), TagInventoryListModel::SubtitleRole).toString(),
                 QStringLiteral("Plant tag · Room 1 · by Ana"));
        QCOMPARE(model.data(model.index(1), TagInventoryListModel::ChipTextRole).toString(),
                 QStringLiteral("available"));
    }

    void placesFromPlantsBeatLots()
    {
        QHash<QString, QString> places{{"OLD", "Kept"}};
        TagsViewModel::applyPlaces(places, QJsonDocument::fromJson(R"({"plants":{"A1":"Flower","A2":null,"A3":7},
                                                 "lots":{"A1":"Lot room","L1":"Clones","L2":{"name":"x"}}})")
                                               .object());
        QCOMPARE(places, (QHash<QString, QString>{{"OLD", "Kept"}, {"A1", "Flower"}, {"L1", "Clones · lot"}}));
        // An answer of another shape places nothing.
        QHash<QString, QString> none;
        TagsViewModel::applyPlaces(none, QJsonDocument::fromJson(R"({"plants":[["A1","Veg"]]})").object());
        QVERIFY(none.isEmpty());
    }

    void banner_data()
    {
        QTest::addColumn<QList<TagRequestTask>>("requests");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("subtitle");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("one plant tag") << QList<TagRequestTask>{tagInvRequest(1, QStringLiteral("plant"))}
                                       << "You currently have an open request for 1 plant tag"
                                       << "Nudge the person who handles tag orders that this is waiting.";
        QTest::newRow("no details") << QList<TagRequestTask>{tagInvRequest(std::nullopt, std::nullopt, {}, false)}
                                    << "You currently have an open request for 0 tags"
                                    << "Nudge the person who handles tag orders that this is waiting.";
        QTest::newRow("kind in capitals, reminded")
            << QList<TagRequestTask>{tagInvRequest(500, QStringLiteral("Package"), now.addSecs(-899))}
            << "You currently have an open request for 500 tags"
            << "A reminder was sent recently — you can nudge again shortly.";
        QTest::newRow("three, one without a count")
            << QList<TagRequestTask>{tagInvRequest(500, QStringLiteral("plant")), tagInvRequest(std::nullopt, {}),
                                     tagInvRequest(1000, QStringLiteral("package"))}
            << "You have 3 open tag requests — 1500 tags total"
            << "Tap Nudge to remind whoever handles tag orders.";
    }
    void banner()
    {
        QFETCH(QList<TagRequestTask>, requests);
        QFETCH(QString, headline);
        QFETCH(QString, subtitle);
        QCOMPARE(TagsViewModel::bannerHeadline(requests), headline);
        QCOMPARE(TagsViewModel::bannerSubtitle(
                     requests, TagsViewModel::nudgeReady(requests.first(), QDateTime::currentDateTimeUtc())),
                 subtitle);
        // A person without the Nudge button (a Viewer) is never told to tap it.
        QCOMPARE(TagsViewModel::bannerSubtitle(requests, true, false),
                 QStringLiteral("Whoever handles tag orders sees the open requests in Tasks."));
    }

    void nudgeCooldown()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(!TagsViewModel::nudgeReady(tagInvRequest(1, {}, now.addSecs(-899)), now));
        QVERIFY(TagsViewModel::nudgeReady(tagInvRequest(1, {}, now.addSecs(-900)), now));
        QVERIFY(!TagsViewModel::nudgeReady(tagInvRequest(1, {}, now.addSecs(60)), now)); // a stamp in the future
        QVERIFY(TagsViewModel::nudgeReady(tagInvRequest(1, {}), now));
    }

    void nudgeNotices_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("notice");
        QTest::newRow("limited") << QByteArray(R"({"notified":3,"rate_limited":true})")
                                 << "A reminder was already sent recently. Try again in a few minutes.";
        QTest::newRow("one") << QByteArray(R"({"notified":1,"rate_limited":false})") << "Reminder sent to 1 person.";
        QTest::newRow("two") << QByteArray(R"({"notified":2,"rate_limited":false})") << "Reminder sent to 2 people.";
        QTest::newRow("nobody") << QByteArray(R"({"notified":0,"rate_limited":false})")
                                << "Nobody is set up to receive tag reminders for this farm yet.";
        QTest::newRow("empty object") << QByteArray("{}")
                                      << "Nobody is set up to receive tag reminders for this farm yet.";
        QTest::newRow("count as text") << QByteArray(R"({"notified":"2","rate_limited":false})")
                                       << "Nobody is set up to receive tag reminders for this farm yet.";
    }
    void nudgeNotices()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, notice);
        QCOMPARE(TagsViewModel::nudgeNotice(reply), notice);
    }

    void issueForm_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("lastTag");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("empty") << ""
                               << "" << false << 100 << "Enter the first tag; the rest count up by one." << false
                               << false;
        QTest::newRow("trimmed and upper-cased")
            << " ab0100 "
            << "" << false << 100 << "Will claim AB0100 through AB0199 (100 tags)." << false << false;
        QTest::newRow("carry lengthens") << "AB99"
                                         << "" << false << 3 << "Will claim AB99 through AB101 (3 tags)." << false
                                         << false;
        QTest::newRow("no final digit") << "AB01X"
                                        << "5" << true << 100
                                        << "The starting tag must end in a number so the range can count up." << true
                                        << false;
        QTest::newRow("last digits completed")
            << "ABC00123"
            << "45" << true << 100 << "Will claim ABC00123 through ABC00145 (23 tags)." << false << false;
        QTest::newRow("one tag") << "AB0100"
                                 << "AB0100" << true << 100 << "Will claim AB0100 through AB0100 (1 tags)." << false
                                 << false;
        QTest::newRow("before the start") << "AB0100"
                                          << "AB0099" << true << 100
                                          << "The last tag must share the starting tag's format, come after it, and "
                                             "span at most 10,000 tags."
                                          << true << false;
        QTest::newRow("mixed widths never meet") << "AB0100"
                                                 << "AB100" << true << 100
                                                 << "The last tag must share the starting tag's format, come after "
                                                    "it, and span at most 10,000 tags."
                                                 << true << false;
        QTest::newRow("empty last tag") << "AB0100"
                                        << "  " << true << 100
                                        << "Enter the first and last tags; everything in between is claimed too."
                                        << false << false;
        QTest::newRow("exactly 10,000") << "AB00001"
                                        << "AB10000" << true << 100
                                        << "Will claim AB00001 through AB10000 (10000 tags)." << false << true;
        QTest::newRow("10,001 is too many") << "AB00001"
                                            << "AB10001" << true << 100
                                            << "The last tag must share the starting tag's format, come after it, and "
                                               "span at most 10,000 tags."
                                            << true << false;
        QTest::newRow("1,000 needs no switch")
            << "A00001"
            << "1000" << true << 100 << "Will claim A00001 through A01000 (1000 tags)." << false << false;
        QTest::newRow("1,001 does") << "A00001"
                                    << "1001" << true << 100 << "Will claim A00001 through A01001 (1001 tags)." << false
                                    << true;
        QTest::newRow("quantity mode never asks")
            << "A00001"
            << "" << false << 10000 << "Will claim A00001 through A10000 (10000 tags)." << false << false;
    }
    void issueForm()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, lastTag);
        QFETCH(int, quantity);
        QFETCH(QString, footer);
        QFETCH(bool, red);
        QFETCH(bool, confirm);
        const auto d = IssueTagsSheetModel::derive(start, end, lastTag, quantity);
        bool isError = false;
        QCOMPARE(IssueTagsSheetModel::rangeFooter(d, lastTag, &isError), footer);
        QCOMPARE(isError, red);
        QCOMPARE(d.needsLargeConfirm, confirm);
    }

    void issueButtonFollowsTheFieldAndTheSwitch()
    {
        IssueTagsSheetModel form;
        form.setStartTag(QStringLiteral("AB0100"));
        QVERIFY(form.canIssue());
        // F3: the field must read as the quantity claimed.
        for (const char *typed : {"1,000", "0", "-5", "", "abc", "25000"}) {
            form.setQuantityText(QString::fromLatin1(typed));
            QVERIFY2(!form.canIssue(), typed);
        }
        QCOMPARE(form.quantity(), 10000); // 25000 moved the stepper to the cap at once
        form.setQuantityFocused(true);
        form.setQuantityFocused(false);
        QCOMPARE(form.quantityText(), QStringLiteral("10000"));
        QVERIFY(form.canIssue());
        form.setQuantityText(QStringLiteral(" +250 "));
        QVERIFY(form.canIssue());
        QCOMPARE(form.quantity(), 250);

        form.setRangeMode(QStringLiteral("lastTag"));
        form.setEndTag(QStringLiteral("2000"));
        QVERIFY(form.needsLargeConfirm());
        QVERIFY(!form.canIssue());
        form.setProperty("largeRangeOk", true);
        QVERIFY(form.canIssue());
        form.setEndTag(QStringLiteral("2001"));
        QVERIFY(!form.property("largeRangeOk").toBool());
        QCOMPARE(form.largeConfirmText(),
                 QStringLiteral("That's a big run — 1902 tags. Confirm the last tag is right before issuing."));
    }

    void issueReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("range") << QByteArray(R"({"tags_used":100,"first_tag":"AB0100","last_tag":"AB0199"})")
                               << "Issued 100 tags (AB0100 – AB0199).";
        QTest::newRow("one tag") << QByteArray(R"({"tags_used":1,"first_tag":"AB0100","last_tag":"AB0100"})")
                                 << "Issued 1 tags (AB0100).";
        QTest::newRow("unreadable") << QByteArray("not json") << "Issued 100 tags (AB0100).";
        QTest::newRow("count as text") << QByteArray(R"({"tags_used":"100","first_tag":"X1"})")
                                       << "Issued 100 tags (AB0100).";
    }
    void issueReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QCOMPARE(IssueTagsSheetModel::issuedLine(reply, 100, QStringLiteral("AB0100")), line);
    }

    void issueRefusals()
    {
        const QString overlap =
            QStringLiteral("That range overlaps tags already in use. Check the starting number and try again.");
        QCOMPARE(IssueTagsSheetModel::refusalLine(QStringLiteral("Tag AB1 is already in tag inventory.")), overlap);
        QCOMPARE(IssueTagsSheetModel::refusalLine(QStringLiteral("Tag AB1 is already assigned to a plant.")), overlap);
        QCOMPARE(IssueTagsSheetModel::refusalLine(QStringLiteral("Tag AB1 is Already Assigned.")),
                 QStringLiteral("Tag AB1 is Already Assigned."));
    }

    void removeForm_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        const QString invalid = QStringLiteral(
            "The last tag must share the first tag's format, come after it, and span at most 20,000 tags.");
        QTest::newRow("empty") << ""
                               << ""
                               << "Leave the last tag empty to remove a single tag."
                               << "Remove tags?" << false;
        QTest::newRow("one tag") << " ab0100 "
                                 << ""
                                 << "Will remove AB0100."
                                 << "Remove AB0100?" << true;
        QTest::newRow("blank last tag") << "AB0100"
                                        << "   "
                                        << "Will remove AB0100."
                                        << "Remove AB0100?" << true;
        QTest::newRow("last digits") << "ABC00123"
                                     << "45"
                                     << "Will remove up to 23 unused tags (ABC00123 through ABC00145)."
                                     << "Remove up to 23 unused tags?" << true;
        QTest::newRow("full last tag equal") << "AB0100"
                                             << "ab0100"
                                             << "Will remove AB0100."
                                             << "Remove AB0100?" << true;
        QTest::newRow("exactly 20,000") << "AB00001"
                                        << "AB20000"
                                        << "Will remove up to 20000 unused tags (AB00001 through AB20000)."
                                        << "Remove up to 20000 unused tags?" << true;
        QTest::newRow("20,001") << "AB00001"
                                << "AB20001" << invalid << "Remove tags?" << false;
        QTest::newRow("before the first") << "AB0100"
                                          << "AB0050" << invalid << "Remove tags?" << false;
        QTest::newRow("no digit, no last tag") << "ABX"
                                               << ""
                                               << "Leave the last tag empty to remove a single tag."
                                               << "Remove tags?" << false;
        QTest::newRow("no digit, last tag typed") << "ABX"
                                                  << "5" << invalid << "Remove tags?" << false;
    }
    void removeForm()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, footer);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        RemoveTagRangeSheetModel form;
        form.setStartTag(start);
        form.setEndTag(end);
        QCOMPARE(form.rangeFooter(), footer);
        QCOMPARE(form.rangeFooterIsError(), footer.startsWith(QLatin1String("The last tag")));
        QCOMPARE(form.confirmTitle(), title);
        QCOMPARE(form.canRemove(), enabled);
    }

    void removeReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("line");
        QTest::newRow("kept some")
            << QByteArray(R"({"deleted":97,"kept_assigned":2,"kept_other":1,"first_tag":"AB0100","last_tag":"AB0199"})")
            << "Removed 97 unused tags (AB0100 – AB0199). 3 tags in use were kept.";
        QTest::newRow("one tag") << QByteArray(R"({"deleted":1,"kept_assigned":0,"kept_other":0,"first_tag":"AB0100",
                                                  "last_tag":"AB0100"})")
                                 << "Removed 1 unused tag (AB0100).";
        QTest::newRow("none, one kept") << QByteArray(R"({"deleted":0,"kept_assigned":1,"kept_other":0})")
                                        << "Removed 0 unused tags. 1 tag in use was kept.";
        QTest::newRow("no last tag") << QByteArray(R"({"deleted":2,"kept_assigned":0,"kept_other":0,"first_tag":"A1"})")
                                     << "Removed 2 unused tags.";
        QTest::newRow("unreadable") << QByteArray("[]") << "Removed 0 unused tags.";
    }
    void removeReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, line);
        QCOMPARE(RemoveTagRangeSheetModel::resultLine(reply), line);
    }

    void quantityEntry()
    {
        TagQuantityEntry q(5);
        QVERIFY(q.setQuantity(15));
        QCOMPARE(q.text(), QStringLiteral("15"));
        q.setFocused(true);
        q.setText(QStringLiteral("20000"));
        QCOMPARE(q.quantity(), qint64(10000));
        QCOMPARE(q.text(), QStringLiteral("20000"));
        QVERIFY(!TagQuantityEntry::parse(q.text()));
        q.setText(QStringLiteral("-3"));
        QCOMPARE(q.quantity(), qint64(10000));
        q.setFocused(false);
        QCOMPARE(q.text(), QStringLiteral("10000"));
        QCOMPARE(TagQuantityEntry::parse(QStringLiteral(" +250\t")).value_or(0), qint64(250));
        QVERIFY(!TagQuantityEntry::parse(QStringLiteral("2,500")));
        QVERIFY(!TagQuantityEntry::parse(QStringLiteral("99999999999999999999")));

        RequestTagsSheetModel request;
        request.setSuggestedQuantity(0);
        QCOMPARE(request.quantity(), 0);
        QVERIFY(!request.canSend());
        request.setQuantityFocused(true);
        request.setQuantityFocused(false);
        QCOMPARE(request.quantityText(), QStringLiteral("1"));
        QVERIFY(request.canSend());
        request.setSuggestedQuantity(25000);
        QCOMPARE(request.quantityText(), QStringLiteral("10000"));
    }

    void inListKeepsValuesValues_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("filter");
        QTest::newRow("plain") << QStringList{"a1", "b2"} << "in.(\"a1\",\"b2\")";
        QTest::newRow("quote and backslash") << QStringList{"a\"b", "c\\"} << "in.(\"a\\\"b\",\"c\\\\\")";
        QTest::newRow("comma and parentheses") << QStringList{"x,y)", "(z"} << "in.(\"x,y)\",\"(z\")";
        QTest::newRow("empty list") << QStringList{} << "in.()";
    }
    void inListKeepsValuesValues()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, filter);
        QCOMPARE(FilterText::inList(values), filter);
        QCOMPARE(FilterText::listValues(filter), values);
    }
};

TL_TEST_GUILESS_MAIN(TestTagInventoryRules)
#include "tst_taginventoryrules.moc"
