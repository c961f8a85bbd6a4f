// The tag sheets' models against the local backend: the next-tag suggestion,
// bulk assignment and removal with their dry runs, and the scan sheet's lookup.
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TagArithmetic.h"
#include "Tags/BulkAssignTagsModel.h"
#include "Tags/BulkRemoveTagsModel.h"
#include "Tags/NextTagSuggestion.h"
#include "Tags/TagScanModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QtTest>

class TestTagSheets : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    QString m_org, m_farm, m_emptyFarm, m_foreignFarm;
    int m_number = 0;

    QStringList addPlants(int count, const QString &stage)
    {
        Database &d = m_backend.database();
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids.append(Database::newId());
            d.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, internal_code, "
                                  "lifecycle_stage, created_at) VALUES ($1, $2, $3, $4, $5, $6)"),
                   {ids.last(), m_org, m_farm, QStringLiteral("gr-%1").arg(++m_number, 5, 10, QLatin1Char('0')), stage,
                    QStringLiteral("2026-02-01T00:00:00.%1+00:00").arg(m_number, 6, 10, QLatin1Char('0'))});
        }
        return ids;
    }
    void addTags(QString tag, int count)
    {
        Database &d = m_backend.database();
        for (int i = 0; i < count; ++i) {
            d.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                                  "VALUES ($1, $2, $3, 'plant')"),
                   {m_org, m_farm, tag});
            tag = *TagArithmetic::nextTag(tag);
        }
    }
    QString tagOf(const QString &plant)
    {
        return m_backend.database()
            .scalar(QStringLiteral("SELECT official_uid FROM plants WHERE id = $1"), {plant})
            .toString();
    }

private slots:
    void initTestCase()
    {
        OrgFixture::Member member;
        {
            Database &d = m_backend.database();
            member = OrgFixture::addOrganization(
                d, QStringLiteral("Grower"),
                {QStringLiteral("plants.read"), QStringLiteral("plants.update"), QStringLiteral("tags.read")});
            m_org = member.orgId;
            m_farm = OrgFixture::addFarm(d, m_org, QStringLiteral("North"));
            m_emptyFarm = OrgFixture::addFarm(d, m_org, QStringLiteral("New"));
            const auto other = OrgFixture::addOrganization(d, QStringLiteral("Other"), {});
            m_foreignFarm = OrgFixture::addFarm(d, other.orgId, QStringLiteral("Theirs"));
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        QCoro::waitFor(SupabaseClient::shared().signIn(member.email, member.password));
    }

    void suggestionStates_data()
    {
        QTest::addColumn<QString>("farm");
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("display");
        QTest::newRow("farm without tags, assign") << "empty"
                                                   << "assign"
                                                   << "noTags";
        QTest::newRow("farm without tags, issue") << "empty"
                                                  << "issue"
                                                  << "noneIssued";
        // A refused lookup is a failed lookup, not a farm without tags.
        QTest::newRow("lookup refused") << "foreign"
                                        << "assign"
                                        << "failed";
        QTest::newRow("tags on hand") << "farm"
                                      << "assign"
                                      << "chip";
    }
    void suggestionStates()
    {
        QFETCH(QString, farm);
        QFETCH(QString, purpose);
        QFETCH(QString, display);
        static bool stocked = false;
        if (!stocked) {
            stocked = true;
            addTags(QStringLiteral("SU0098"), 3);
        }
        NextTagSuggestion s;
        s.setPurpose(purpose);
        s.setPremisesId(farm == "empty" ? m_emptyFarm : farm == "foreign" ? m_foreignFarm : m_farm);
        QCOMPARE(s.display(), QStringLiteral("none")); // nothing before it appears
        s.appear();
        QCOMPARE(s.display(), QStringLiteral("progress"));
        QTRY_VERIFY(!s.loading());
        QCOMPARE(s.display(), display);
        QVERIFY(!s.lowStock());
    }

    void suggestionFillsARunAndFollowsItsKey()
    {
        NextTagSuggestion s;
        s.setPremisesId(m_emptyFarm);
        s.appear();
        QTRY_COMPARE(s.display(), QStringLiteral("noTags"));
        // A key change looks up again; the earlier farm's answer is replaced.
        s.setPremisesId(m_farm);
        QVERIFY(s.loading());
        QTRY_COMPARE(s.display(), QStringLiteral("chip"));
        QCOMPARE(s.suggested(), QStringLiteral("SU0098"));
        QSignalSpy filled(&s, &NextTagSuggestion::filled);
        s.setProperty("tagCount", 3);
        s.fill();
        QCOMPARE(filled.at(0), (QVariantList{"SU0098", "SU0100"}));
        s.setProperty("tagCount", 1);
        s.fill();
        QCOMPARE(filled.at(1), (QVariantList{"SU0098", ""}));
        // Gone from the screen: a running lookup's answer is dropped.
        s.setPremisesId(m_emptyFarm);
        s.disappear();
        QTest::qWait(300);
        QCOMPARE(s.display(), QStringLiteral("chip"));
    }

    void assignmentPreviewIsWhatIsSent()
    {
        addTags(QStringLiteral("AS100"), 12);
        const QStringList plants = addPlants(12, QStringLiteral("vegetative"));
        BulkAssignTagsModel m;
        m.setProperty("plantIds", plants);
        QCOMPARE(m.title(), QStringLiteral("Assign plant tags (12)"));
        m.loadPreview();
        QTRY_VERIFY(!m.loadingPreview());
        QCOMPARE(m.tagsNeeded(), 12);
        QVERIFY(!m.canAssign());
        QCOMPARE(m.guidance(), QStringLiteral("Enter the first tag (and optionally the last). Every tag in between is "
                                              "used, inclusive. Untagged plants keep their creation order."));

        m.setStartTag(QStringLiteral(" as100"));
        QCOMPARE(m.guidance(), QStringLiteral("Tags AS100 through AS111 — 12 tags for 12 plants (inclusive range)."));
        QVERIFY(m.canAssign());
        m.setEndTag(QStringLiteral("as110"));
        QCOMPARE(m.guidance(), QStringLiteral("First→last spans 11 tags, but 12 are needed for these plants. "
                                              "Adjust the range."));
        QVERIFY(m.guidanceIsError());
        QVERIFY(!m.canAssign());
        m.setEndTag(QStringLiteral("111"));
        QCOMPARE(m.guidance(), QStringLiteral("The last tag must share the first tag's format and come after it."));
        m.setEndTag(QStringLiteral("AS111"));
        QVERIFY(m.canAssign());

        QSignalSpy assigned(&m, &BulkAssignTagsModel::assigned);
        m.submit();
        QTRY_COMPARE(assigned.size(), 1);
        QCOMPARE(assigned.at(0).at(0).toString(), QStringLiteral("Assigned tags to 12 plants."));
        // Sent upper-cased, as the preview showed.
        QCOMPARE(tagOf(plants.first()), QStringLiteral("AS100"));
        QCOMPARE(tagOf(plants.last()), QStringLiteral("AS111"));
    }

    void aTakenTagIsToldAsSuch()
    {
        addTags(QStringLiteral("TK1"), 2);
        const QStringList first = addPlants(1, QStringLiteral("vegetative"));
        const QStringList second = addPlants(2, QStringLiteral("vegetative"));
        BulkAssignTagsModel taker;
        taker.setProperty("plantIds", first);
        taker.loadPreview();
        QTRY_VERIFY(!taker.loadingPreview());
        taker.setStartTag(QStringLiteral("TK2"));
        QSignalSpy done(&taker, &BulkAssignTagsModel::assigned);
        taker.submit();
        QTRY_COMPARE(done.size(), 1);

        BulkAssignTagsModel m;
        m.setProperty("plantIds", second);
        m.loadPreview();
        QTRY_VERIFY(!m.loadingPreview());
        m.setStartTag(QStringLiteral("tk1"));
        m.submit();
        QTRY_VERIFY(!m.busy());
        QCOMPARE(m.errorText(), QStringLiteral("One or more of these tags is already assigned. Check the starting "
                                               "tag and try again."));
        QCOMPARE(tagOf(second.first()), QString());
    }

    void removalPreviewAndResult()
    {
        addTags(QStringLiteral("RM1"), 2);
        const QStringList plants = addPlants(3, QStringLiteral("flowering"));
        BulkAssignTagsModel tagger;
        tagger.setProperty("plantIds", plants.mid(0, 2));
        tagger.loadPreview();
        QTRY_VERIFY(!tagger.loadingPreview());
        tagger.setStartTag(QStringLiteral("RM1"));
        QSignalSpy tagged(&tagger, &BulkAssignTagsModel::assigned);
        tagger.submit();
        QTRY_COMPARE(tagged.size(), 1);

        BulkRemoveTagsModel m;
        m.setProperty("plantIds", plants);
        m.loadPreview();
        QTRY_VERIFY(!m.loadingPreview());
        QCOMPARE(m.individualCount(), 2);
        QCOMPARE(m.skippedUntagged(), 1);
        QCOMPARE(m.actionable(), 2);
        QSignalSpy unassigned(&m, &BulkRemoveTagsModel::unassigned);
        m.submit();
        QTRY_COMPARE(unassigned.size(), 1);
        QCOMPARE(unassigned.at(0).at(0).toString(),
                 QStringLiteral("Unassigned tags from 2 plants. 2 stickers returned to inventory."));
        QCOMPARE(BulkRemoveTagsModel::resultLine(1, 1),
                 QStringLiteral("Unassigned tags from 1 plant. 1 sticker returned to inventory."));
    }

    void aRefusedDryRunShowsOnlyItsError()
    {
        BulkRemoveTagsModel m;
        m.setProperty("plantIds", QStringList{Database::newId()});
        m.loadPreview();
        QTRY_VERIFY(!m.loadingPreview());
        QCOMPARE(m.actionable(), 0);
        QVERIFY(m.errorText().contains("could not be found"));
    }

    void scanFindsPlantsAndKeepsChips()
    {
        addTags(QStringLiteral("1A4060300003F1000000100"), 8);
        const QStringList plants = addPlants(8, QStringLiteral("flowering"));
        BulkAssignTagsModel tagger;
        tagger.setProperty("plantIds", plants);
        tagger.loadPreview();
        QTRY_VERIFY(!tagger.loadingPreview());
        tagger.setStartTag(QStringLiteral("1A4060300003F1000000100"));
        QSignalSpy tagged(&tagger, &BulkAssignTagsModel::assigned);
        tagger.submit();
        QTRY_COMPARE(tagged.size(), 1);

        TagScanModel scan;
        scan.setOrganization(m_org);
        QSignalSpy found(&scan, &TagScanModel::plantFound);
        const auto lookUp = [&](const QString &typed) {
            scan.setManualTag(typed);
            scan.lookUp();
            QTRY_VERIFY(!scan.searching());
        };
        lookUp(QStringLiteral("  0103 ")); // last digits, trimmed
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.last().at(0).toString(), plants.at(3));
        lookUp(QStringLiteral("%%%%"));
        QCOMPARE(scan.notFound(), QStringLiteral("%%%%"));
        QVERIFY(!scan.showRecent());
        for (int i = 0; i < 8; ++i)
            lookUp(QStringLiteral("1A4060300003F10000001%1").arg(i, 2, 10, QLatin1Char('0')));
        lookUp(QStringLiteral("1A4060300003F1000000107"));
        QCOMPARE(scan.recentPlants().size(), TagScanModel::kMaxRecent);
        QCOMPARE(scan.recentPlants().first().toMap().value("label").toString(),
                 QStringLiteral("1A4060300003F1000000107"));
        QCOMPARE(scan.recentPlants().at(1).toMap().value("label").toString(),
                 QStringLiteral("1A4060300003F1000000106"));
        QVERIFY(scan.showRecent());
        // An internal code typed in capitals.
        lookUp(QStringLiteral("GR-00001"));
        QVERIFY(scan.notFound().isEmpty());
        scan.setManualTag(QStringLiteral(" \t"));
        QVERIFY(!scan.canLookUp());
    }
};

TL_TEST_GUILESS_MAIN(TestTagSheets)
#include "tst_tagsheets.moc"
