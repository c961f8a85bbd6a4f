#include "TestMain.h"
#include "backend/Decoding.h"
#include "models/DraftReview.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace DraftReview;
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

PlanArea area(const QString &key, const QString &parent, std::optional<double> confidence = 0.9,
              QList<QList<double>> points = {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.2}, {0.1, 0.2}})
{
    PlanArea a;
    a.key = key;
    a.name = key.toUpper();
    a.location_type = QStringLiteral("other");
    a.parent_key = parent;
    a.confidence = confidence;
    a.shape.type = QStringLiteral("polygon");
    a.shape.points = points;
    return a;
}

// "a:Barn b:Shed": areas by key, each named; a different name is a changed area.
QList<PlanArea> named(const QString &layout)
{
    QList<PlanArea> out;
    for (const QString &item : layout.split(u' ', Qt::SkipEmptyParts)) {
        PlanArea a = area(item.section(u':', 0, 0), QString());
        a.name = item.section(u':', 1);
        out.append(a);
    }
    return out;
}

QString layoutOf(const QList<PlanArea> &areas)
{
    QStringList out;
    for (const PlanArea &a : areas)
        out.append(a.key + u':' + a.name);
    return out.join(u' ');
}

PlanData planData(const char *json)
{
    return PlanData::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

class TestDraftReview : public QObject
{
    Q_OBJECT

private slots:
    void confidenceChipsTruncate_data()
    {
        QTest::addColumn<std::optional<double>>("confidence");
        QTest::addColumn<qint64>("percent");
        QTest::newRow("0.7") << std::optional<double>(0.7) << qint64(70);
        QTest::newRow("0.65") << std::optional<double>(0.65) << qint64(65);
        QTest::newRow("0.29 is just below 29") << std::optional<double>(0.29) << qint64(28);
        QTest::newRow("absent") << std::optional<double>() << qint64(0);
        QTest::newRow("not a number") << std::optional<double>(std::nan("")) << qint64(0);
        QTest::newRow("huge") << std::optional<double>(1e300) << qint64(0);
    }
    void confidenceChipsTruncate()
    {
        QFETCH(std::optional<double>, confidence);
        QFETCH(qint64, percent);
        QCOMPARE(confidencePercent(confidence), percent);
    }

    void warnsWhenTheReadingIsUnsure_data()
    {
        QTest::addColumn<std::optional<double>>("plan");
        QTest::addColumn<QList<PlanArea>>("areas");
        QTest::addColumn<QString>("text");
        const QString closing = QStringLiteral("Double-check names, boundaries, and types before approving.");
        QTest::newRow("sure") << std::optional<double>(0.6) << QList<PlanArea>{area("a", "", 0.7), area("b", "", {})}
                              << QString();
        QTest::newRow("plan unsure") << std::optional<double>(0.59) << QList<PlanArea>{}
                                     << "This extraction has low overall confidence (59%). " + closing;
        QTest::newRow("one area") << std::optional<double>() << QList<PlanArea>{area("a", "", 0.65), area("b", "", {})}
                                  << "1 area flagged below 70% confidence. " + closing;
        QTest::newRow("both") << std::optional<double>(0.42) << QList<PlanArea>{area("a", "", 0.1), area("b", "", 0.2)}
                              << "This extraction has low overall confidence (42%). 2 areas flagged below 70% "
                                 "confidence. " +
                                     closing;
    }
    void warnsWhenTheReadingIsUnsure()
    {
        QFETCH(std::optional<double>, plan);
        QFETCH(QList<PlanArea>, areas);
        QFETCH(QString, text);
        QCOMPARE(confidenceWarningText(plan, areas), text);
    }

    void addsAndRemovesAreas()
    {
        const PlanArea added =
            newArea(QStringLiteral("{1a2b3c4d-0000-4000-8000-000000000000}"), QStringLiteral("New area"));
        QCOMPARE(added.key, QStringLiteral("custom-1A2B3C4D"));
        QCOMPARE(added.location_type, QStringLiteral("other"));
        QCOMPARE(added.parent_key, QString(""));
        QCOMPARE(added.jsonObject().value(QStringLiteral("confidence")).toDouble(), 1.0);

        const QList<PlanArea> left =
            removeArea({area("a", ""), area("b", "a"), area("c", "b"), area("d", "a")}, QStringLiteral("a"));
        QCOMPARE(left.size(), 3);
        QCOMPARE(left.at(0).key, QStringLiteral("b"));
        QCOMPARE(left.at(0).parent_key, QString(""));
        QCOMPARE(left.at(1).parent_key, QStringLiteral("b"));
        QCOMPARE(left.at(2).parent_key, QString(""));
    }

    void aParentIsNeverInsideTheArea_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("choices");
        // a > b > c > d, and e on its own.
        QTest::newRow("top") << 0 << QStringList{"e"};
        QTest::newRow("middle") << 1 << QStringList{"a", "e"};
        QTest::newRow("bottom") << 3 << QStringList{"a", "b", "c", "e"};
        QTest::newRow("alone") << 4 << QStringList{"a", "b", "c", "d"};
    }
    void aParentIsNeverInsideTheArea()
    {
        QFETCH(int, index);
        QFETCH(QStringList, choices);
        const QList<PlanArea> areas{area("a", ""), area("b", "a"), area("c", "b"), area("d", "c"), area("e", {})};
        QCOMPARE(parentChoices(areas, index), choices);
    }

    void sizesInFeet()
    {
        const auto feet = geoFeetPerCanvas(planData(R"({"areas": [], "geo": {"width_m": 100, "height_m": 50}})"));
        QVERIFY(feet);
        QCOMPARE(feet->width, 328.084);
        QCOMPARE(feet->height, 164.042);
        QVERIFY(!geoFeetPerCanvas(planData(R"({"areas": [], "geo": {"width_m": 0, "height_m": 50}})")));
        QVERIFY(!geoFeetPerCanvas(planData(R"({"areas": [], "geo": {"width_m": 10}})")));
        QVERIFY(!geoFeetPerCanvas(std::nullopt));

        QCOMPARE(footprintLabel(area("a", ""), AreaGeometry::Feet{600, 400}), QStringLiteral("120×40 ft"));
        QCOMPARE(footprintLabel(area("a", ""), std::nullopt), QString());
    }

    void refreshesEachAreasSidesBeforePublishing()
    {
        PlanArea down = area("down", "", 0.9, {{0.1, 0.1}, {0.1, 0.3}, {0.2, 0.3}, {0.2, 0.1}});
        PlanArea kept = area("kept", "", 0.9, {{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.2}, {0.1, 0.2}});
        Scene3D s;
        s.orientation_deg = 12.5;
        s.roof = QStringLiteral("gable");
        kept.scene3d = s;
        const PlanArea tiny = area("tiny", "", 0.9, {{0.1, 0.1}, {0.101, 0.1}, {0.101, 0.101}, {0.1, 0.101}});
        const QList<PlanArea> out = refreshGeoDimensions({down, kept, tiny}, AreaGeometry::Feet{300, 100});
        QCOMPARE(*out[0].scene3d->length_ft, 40.0);
        QCOMPARE(*out[0].scene3d->width_ft, 20.0);
        QCOMPARE(*out[0].scene3d->orientation_deg, 90.0);
        QVERIFY(!out[0].scene3d->source);
        QCOMPARE(*out[1].scene3d->orientation_deg, 12.5);
        QCOMPARE(*out[1].scene3d->roof, QStringLiteral("gable"));
        QCOMPARE(*out[1].scene3d->length_ft, 40.0);
        QVERIFY(!out[2].scene3d);
        QCOMPARE(refreshGeoDimensions({down}, std::nullopt), QList<PlanArea>{down});
    }

    void writesThePlanObject_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("publishing");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("publishing a bare draft: nulls, zero and the derived legend")
            << QByteArray(R"({"areas": []})") << true
            << QByteArray(R"({"areas": [], "source_id": null, "image_path": null, "summary": null, "plan_confidence": 0,
                             "key": [{"name": "Derived", "location_type": "other", "count": 1}]})");
        QTest::newRow("a revision of a bare plan leaves the legend out")
            << QByteArray(R"({"areas": []})") << false
            << QByteArray(
                   R"({"areas": [], "source_id": null, "image_path": null, "summary": null, "plan_confidence": 0})");
        QTest::newRow("everything kept, a stored legend wins")
            << QByteArray(R"({"areas": [], "source_id": "s", "image_path": "p.jpg", "summary": "Two barns",
                             "plan_confidence": 0.8, "source_kind": "drawing", "geo": {"width_m": 10, "height_m": 5},
                             "key": [], "notes_used": ["north up"], "unknown": 1})")
            << true << QByteArray(R"({"areas": [], "source_id": "s", "image_path": "p.jpg", "summary": "Two barns",
                             "plan_confidence": 0.8, "source_kind": "drawing", "geo": {"width_m": 10, "height_m": 5},
                             "key": [], "notes_used": ["north up"]})");
    }
    void writesThePlanObject()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, publishing);
        QFETCH(QByteArray, expected);
        PlanKeyEntry derived;
        derived.name = QStringLiteral("Derived");
        derived.location_type = QStringLiteral("other");
        const auto key = publishing ? std::optional<QList<PlanKeyEntry>>(QList<PlanKeyEntry>{derived}) : std::nullopt;
        const QJsonObject o = planObject(PlanData::fromJson(QJsonDocument::fromJson(source).object()), {}, key);
        QCOMPARE(o, QJsonDocument::fromJson(expected).object());
    }

    void theAreasGoInAsWritten()
    {
        const QJsonObject o =
            planObject(planData(R"({"areas": []})"), {area("a", {}, {}), area("b", "a")}, std::nullopt);
        const QJsonArray areas = o.value(QStringLiteral("areas")).toArray();
        QCOMPARE(areas.size(), 2);
        QCOMPARE(areas.at(0).toObject().value(QStringLiteral("parent_key")), QJsonValue(""));
        QCOMPARE(areas.at(0).toObject().value(QStringLiteral("confidence")), QJsonValue(0));
        QCOMPARE(areas.at(1).toObject().value(QStringLiteral("parent_key")), QJsonValue("a"));
    }

    void linesAfterPublishingAndRescanning()
    {
        QCOMPARE(
            publishConfirmationMessage(1, QStringLiteral("North {0} $&")),
            QStringLiteral("This creates or updates 1 area as live, trackable spaces for North {0} $& — visible to "
                           "your whole team right away. This can't be undone from this screen."));
        QVERIFY(publishConfirmationMessage(0, QStringLiteral("N")).contains(QStringLiteral("0 areas")));
        QCOMPARE(publishedNotice({7, 1, 0}), QStringLiteral("Published v7: 1 new space, 0 linked."));
        QCOMPARE(publishedNotice({2, 3, 4}), QStringLiteral("Published v2: 3 new spaces, 4 linked."));
        QCOMPARE(revisionTitle(7), QStringLiteral("Revision of v7"));
        QCOMPARE(rescanNotice(1, 1), QStringLiteral("Rescan complete — the plan reader found 1 area. 1 rescan left."));
        QCOMPARE(rescanNotice(4, 0),
                 QStringLiteral("Rescan complete — the plan reader found 4 areas. 0 rescans left."));
        QCOMPARE(rescansLeft(std::nullopt), 3);
        SitePlanScanStatus s;
        s.rescans_remaining = -2;
        QCOMPARE(rescansLeft(s), 0);
    }

    // Another device's work and this one's meet by area key; what the other did is counted.
    void mergesTheWorkOfTwoDevices_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<QList<qsizetype>>("addedRemovedChanged");
        using C = QList<qsizetype>;
        QTest::newRow("they tapped one in") << "a:A b:B"
                                            << "a:A2 b:B"
                                            << "a:A b:B t:T"
                                            << "a:A2 b:B t:T" << C{1, 0, 0};
        QTest::newRow("they renamed, I added") << "a:A b:B"
                                               << "a:A b:B n:N"
                                               << "a:A b:Bee"
                                               << "a:A b:Bee n:N" << C{0, 0, 1};
        QTest::newRow("they removed one I left") << "a:A b:B"
                                                 << "a:A b:B"
                                                 << "a:A"
                                                 << "a:A" << C{0, 1, 0};
        QTest::newRow("they removed one I renamed") << "a:A b:B"
                                                    << "a:A b:B2"
                                                    << "a:A"
                                                    << "a:A" << C{0, 1, 0};
        QTest::newRow("I removed one they left") << "a:A b:B"
                                                 << "a:A"
                                                 << "a:A b:B t:T"
                                                 << "a:A t:T" << C{1, 0, 0};
        QTest::newRow("I removed one they renamed") << "a:A b:B"
                                                    << "a:A"
                                                    << "a:A b:Bee"
                                                    << "a:A b:Bee" << C{0, 0, 1};
        QTest::newRow("both renamed: mine kept") << "a:A"
                                                 << "a:Mine"
                                                 << "a:Theirs"
                                                 << "a:Mine" << C{0, 0, 1};
        QTest::newRow("nothing of theirs") << "a:A b:B"
                                           << "b:B a:A2"
                                           << "a:A b:B"
                                           << "a:A2 b:B" << C{0, 0, 0};
        QTest::newRow("all cleared here") << "a:A"
                                          << ""
                                          << "a:A t:T"
                                          << "t:T" << C{1, 0, 0};
    }
    void mergesTheWorkOfTwoDevices()
    {
        QFETCH(QString, read);
        QFETCH(QString, mine);
        QFETCH(QString, stored);
        QFETCH(QString, merged);
        QFETCH(QList<qsizetype>, addedRemovedChanged);
        const Merge m = mergeAreas(named(read), named(mine), named(stored));
        QCOMPARE(layoutOf(m.areas), merged);
        QCOMPARE((QList<qsizetype>{m.added, m.removed, m.changed}), addedRemovedChanged);
        QCOMPARE(m.otherChangedAreas(), addedRemovedChanged != QList<qsizetype>({0, 0, 0}));
    }

    void saysWhatAnotherDeviceChanged()
    {
        Merge m;
        m.added = 1;
        m.changed = 2;
        QCOMPARE(changedElsewhereNotice(m),
                 QStringLiteral("This draft was changed on another device meanwhile: 1 area added, 0 removed, 2 "
                                "changed. Your own changes are kept; check the plan and try again."));
        m.added = 3;
        QVERIFY(changedElsewhereNotice(m).contains(QStringLiteral(": 3 areas added,")));
    }

    void decodesTheAnswers()
    {
        const auto r = ApproveResult::fromJson(
            QJsonDocument::fromJson(R"({"version_number": 3, "locations_created": 2, "locations_linked": 1})")
                .object());
        QCOMPARE(r.version_number, 3);
        QVERIFY_THROWS_EXCEPTION(DecodingError, ApproveResult::fromJson(QJsonObject{{"version_number", 1}}));
        const auto e =
            ExtractResult::fromJson(QJsonDocument::fromJson(R"({"draft_id": "d", "area_count": 2})").object());
        QCOMPARE(e.area_count, 2);
        QVERIFY(!e.rescans_remaining);
    }
};

TL_TEST_GUILESS_MAIN(TestDraftReview)
#include "tst_draftreview.moc"
