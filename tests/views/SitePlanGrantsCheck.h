#pragma once

// The site plan's actions on one farm after another, for one person, through
// the real page against the demo backend: on a farm where the person may use
// them, each offered action is used twice (the draft's areas added, renamed,
// moved and removed, a rescan and a new plan asked for, the plan opened for
// editing and discarded, the draft published); where they may not, nothing of
// it is offered. The server is asked the same question each time, apart from
// the page. The people: the owner, and a viewer made manager of Hillside
// Greenhouses alone.
#include "Database.h"
#include "FarmGrants.h"
#include "SitePlan/SitePlanViewModel.h"
#include "UseSession.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kPlanNorth = QStringLiteral("North Field Farm");
const QString kPlanHill = QStringLiteral("Hillside Greenhouses");

// What a person may do to one farm's plan.
struct PlanOffer
{
    bool editDraft = false; // areas of a draft, discarding it, editing the published plan
    bool upload = false;    // a new plan, a rescan
    bool publish = false;
};

} // namespace

class SitePlanGrantsCheck : public QObject
{
protected:
    DemoUser m_person = DemoUser::Owner;
    // How often each offered action is used on a visit.
    int m_times = 2;
    UseSession use;
    QString m_orgId;
    QHash<QString, QString> m_farmIds; // by farm name

    Database &db() { return FarmGrants::database(use); }

    // A draft under review on `farm`, read from an uploaded drawing: two areas.
    QString addDraft(const QString &farm)
    {
        const auto area = [](const char *key, const char *name, const char *type, double x) {
            return QJsonObject{
                {"key", key},
                {"name", name},
                {"location_type", type},
                {"parent_key", ""},
                {"confidence", 0.9},
                {"shape", QJsonObject{{"type", "polygon"},
                                      {"points", QJsonArray{QJsonArray{x, 0.2}, QJsonArray{x + 0.2, 0.2},
                                                            QJsonArray{x + 0.2, 0.4}, QJsonArray{x, 0.4}}}}}};
        };
        const QString source = Database::newId();
        db().exec(QStringLiteral("INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path) "
                                 "VALUES ($1, $2, $3, $4)"),
                  {source, m_orgId, farm, QStringLiteral("org/%1/%2/siteplan-grants.jpg").arg(m_orgId, farm)});
        const QJsonObject data{{"areas", QJsonArray{area("shop", "Packing Shop", "shed", 0.1),
                                                    area("cure", "Cure Room", "drying_room", 0.5)}},
                               {"source_id", source},
                               {"summary", "Two buildings by the road."},
                               {"plan_confidence", 0.9},
                               {"geo", QJsonObject{{"width_m", 120}, {"height_m", 90}}}};
        const QString id = Database::newId();
        // Earlier drafts leave review, so the page shows this one.
        db().exec(QStringLiteral("UPDATE site_plan_drafts SET status = 'discarded' WHERE premises_id = $1 "
                                 "AND status = 'in_review'"),
                  {farm});
        db().exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, source_id, title, "
                                 "draft_data) VALUES ($1, $2, $3, $4, 'From the drawing', $5::jsonb)"),
                  {id, m_orgId, farm, source, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
        return id;
    }

    static PlanOffer offerOf(DemoUser person, const QString &farm)
    {
        if (person == DemoUser::Owner)
            return {true, true, true};
        // A manager edits and uploads plans; publishing is for those who approve them.
        if (farm == kPlanHill)
            return {true, true, false};
        return {};
    }

    // The area list's row of `name`: the key card above it may name the area too.
    bool clickRow(const QString &name)
    {
        // Looked up again when the list is laid out anew before the click.
        return use.clickFound(
            [&]() -> QQuickItem * {
                const QList<QQuickItem *> shown = use.findAllNow(name);
                return shown.isEmpty() ? nullptr : shown.last();
            },
            QStringLiteral("The row ") + name);
    }

    bool shown(const QString &name) { return use.findNow(name) != nullptr; }
    static QString rescanLabel(const SitePlanViewModel *plan)
    {
        return QStringLiteral("Rescan (%1 left)").arg(plan->rescansLeft());
    }

    // The page offers what `offer` says, and the server lets the acting person do the same.
    void checkOffer(SitePlanViewModel *plan, const QString &farmId, const QString &draftId, const PlanOffer &offer)
    {
        QCOMPARE(plan->canUploadPlan(), offer.upload);
        QCOMPARE(plan->canEditPlan(), offer.editDraft);
        QCOMPARE(shown(QStringLiteral("New plan")), offer.upload);
        QCOMPARE(shown(QStringLiteral("Edit plan — move or resize areas")), offer.editDraft);

        QCOMPARE(FarmGrants::serverAcceptsPatch(use, QStringLiteral("site_plan_drafts"), draftId,
                                                QStringLiteral("draft_data")),
                 offer.editDraft);
        QCOMPARE(FarmGrants::serverHolds(m_orgId, farmId, QStringLiteral("siteplans.update")), offer.editDraft);
        QCOMPARE(FarmGrants::serverHolds(m_orgId, farmId, QStringLiteral("siteplans.create")), offer.upload);
        QCOMPARE(FarmGrants::serverHolds(m_orgId, farmId, QStringLiteral("siteplans.approve")), offer.publish);
    }

    // The draft review's own offer, on the draft the page shows.
    void checkDraftOffer(SitePlanViewModel *plan, const PlanOffer &offer)
    {
        QVERIFY(plan->rescansLeft() >= 1);
        QCOMPARE(shown(QStringLiteral("Add area")), offer.editDraft);
        QCOMPARE(shown(QStringLiteral("Discard")), offer.editDraft);
        QCOMPARE(shown(QStringLiteral("Someone with site-plan update access can discard this draft.")),
                 !offer.editDraft);
        QCOMPARE(shown(QStringLiteral("Approve & publish")), offer.publish);
        QCOMPARE(shown(QStringLiteral("Someone with site-plan approval must publish this draft.")), !offer.publish);
        QCOMPARE(shown(rescanLabel(plan)), offer.upload);
        QCOMPARE(shown(QStringLiteral("Upload new plan")), offer.upload);
    }

    // The demo backend and `person` signed in, with the viewer made manager of
    // Hillside and a plan published there too.
    void setUp(DemoUser person)
    {
        m_person = person;
        QVERIFY(use.start(DemoUser::Owner));
        m_orgId = use.app()->orgId();
        for (const QString &name : {kPlanNorth, kPlanHill}) {
            m_farmIds.insert(
                name, db().scalar(QStringLiteral("SELECT id::text FROM premises WHERE name = $1"), {name}).toString());
            QVERIFY2(!m_farmIds.value(name).isEmpty(), qPrintable(name));
        }
        FarmGrants::grantOnFarm(use, DemoUser::Viewer, QStringLiteral("Manager"), m_farmIds.value(kPlanHill));
        // Hillside gets a published plan too, so both farms offer editing it.
        if (db().scalar(QStringLiteral("SELECT count(*) FROM site_plan_versions WHERE premises_id = $1"),
                        {m_farmIds.value(kPlanHill)})
                .toInt() == 0) {
            const QString draft = addDraft(m_farmIds.value(kPlanHill));
            const qint64 revision =
                db().scalar(QStringLiteral("SELECT revision FROM site_plan_drafts WHERE id = $1"), {draft}).toInteger();
            awaitTask(SupabaseClient::shared().rpc(
                QStringLiteral("approve_site_plan"),
                {{QStringLiteral("p_draft"), draft}, {QStringLiteral("p_revision"), revision}}));
        }
        if (person != DemoUser::Owner)
            QVERIFY(use.signInAs(person));
    }

    // Visits each of `farms` in turn, each with a new draft waiting for review.
    void visitPlans(const QStringList &farms)
    {
        for (const QString &farm : farms) {
            const QString farmId = m_farmIds.value(farm);
            const PlanOffer offer = offerOf(m_person, farm);
            const QString draftId = addDraft(farmId);
            auto *plan = FarmGrants::openScreen<SitePlanViewModel>(
                use, QStringLiteral("SitePlanView"), {{"premisesId", farmId}, {"farmName", farm}},
                [](SitePlanViewModel *m) { return !m->loading() && m->hasDraft(); });
            QVERIFY(plan);
            checkOffer(plan, farmId, draftId, offer);
            if (QTest::currentTestFailed())
                return;

            // The app narrowed to the other farm, or to none, changes nothing on this farm's page.
            for (const QString &scope : {m_farmIds.value(farm == kPlanNorth ? kPlanHill : kPlanNorth), QString()}) {
                use.app()->setSelectedFarmId(scope);
                use.settle();
                QCOMPARE(plan->canUploadPlan(), offer.upload);
                QCOMPARE(plan->canEditPlan(), offer.editDraft);
                QCOMPARE(shown(QStringLiteral("New plan")), offer.upload);
                QCOMPARE(shown(QStringLiteral("Edit plan — move or resize areas")), offer.editDraft);
            }

            if (offer.upload) {
                for (int time = 0; time < m_times; ++time) {
                    QVERIFY(use.click(QStringLiteral("New plan")));
                    QVERIFY(use.waitForText(QStringLiteral("Files (PDF or image)")));
                    QVERIFY(use.press(Qt::Key_Escape));
                    QVERIFY(use.waitForGone(QStringLiteral("Files (PDF or image)")));
                }
            }
            if (offer.editDraft) {
                // A copy of the published plan opens for editing; discarded, the published plan is back.
                for (int time = 0; time < m_times; ++time) {
                    QVERIFY(use.click(QStringLiteral("Edit plan — move or resize areas")));
                    QVERIFY(use.waitFor([&] { return plan->mainSection() == u"draft"; },
                                        QStringLiteral("the copy of the plan")));
                    QVERIFY(use.click(QStringLiteral("Discard")));
                    QVERIFY(use.waitForText(QStringLiteral("Discard this draft?")));
                    QVERIFY(use.click(QStringLiteral("Discard")));
                    QVERIFY(use.waitFor([&] { return plan->mainSection() == u"published"; },
                                        QStringLiteral("the published plan again")));
                    use.settle();
                }
            }

            QVERIFY(use.click(QStringLiteral("Review draft")));
            QVERIFY(use.waitForText(QStringLiteral("AREAS · 2")));
            checkDraftOffer(plan, offer);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(clickRow(QStringLiteral("Packing Shop")));
            use.settle();
            QCOMPARE(shown(QStringLiteral("EDIT AREA")), offer.editDraft);
            QCOMPARE(shown(QStringLiteral("Packing Shop")), true);

            if (offer.editDraft) {
                // Added (twice), each removed again.
                QVERIFY(use.click(QStringLiteral("Add area")));
                QVERIFY(use.waitForText(QStringLiteral("AREAS · 3")));
                if (m_times > 1) {
                    QVERIFY(use.click(QStringLiteral("Add area")));
                    QVERIFY(use.waitForText(QStringLiteral("AREAS · 4")));
                    QVERIFY(use.click(QStringLiteral("Remove")));
                    QVERIFY(use.waitForText(QStringLiteral("AREAS · 3")));
                    QVERIFY(clickRow(QStringLiteral("New area")));
                }
                QVERIFY(use.click(QStringLiteral("Remove")));
                QVERIFY(use.waitForText(QStringLiteral("AREAS · 2")));
                // Renamed (twice).
                QVERIFY(clickRow(QStringLiteral("Packing Shop")));
                if (m_times > 1) {
                    QVERIFY(use.type(QStringLiteral("Area name"), QStringLiteral("Packing Shop East")));
                    QVERIFY(use.waitForText(QStringLiteral("Packing Shop East")));
                }
                QVERIFY(use.type(QStringLiteral("Area name"), QStringLiteral("Packing Shed")));
                QVERIFY(use.waitForText(QStringLiteral("Packing Shed")));
                // Turned (twice) in the geometry editor.
                const QStringList angles = m_times > 1 ? QStringList{QStringLiteral("5°"), QStringLiteral("10°")}
                                                       : QStringList{QStringLiteral("5°")};
                for (const QString &angle : angles) {
                    QVERIFY(use.click(QRegularExpression(QStringLiteral("^Move, rotate & resize on map"))));
                    QVERIFY(use.waitForText(QStringLiteral("Drag to move · pins to resize · knob to rotate")));
                    QVERIFY(use.click(QStringLiteral("Rotate right 5 degrees")));
                    QVERIFY(use.waitForText(angle));
                    QVERIFY(use.click(QStringLiteral("Done")));
                    QVERIFY(use.waitForGone(QStringLiteral("Rotate right 5 degrees")));
                }
            }
            if (offer.upload) {
                for (int time = 0; time < m_times; ++time) {
                    QVERIFY(use.click(rescanLabel(plan)));
                    QVERIFY(use.waitForText(QStringLiteral("Rescan this plan?")));
                    QVERIFY(use.click(QStringLiteral("Cancel")));
                    QVERIFY(use.waitForGone(QStringLiteral("Rescan this plan?")));
                }
            }

            if (offer.publish) {
                QVERIFY(use.click(QStringLiteral("Approve & publish")));
                QVERIFY(use.waitForText(QStringLiteral("Publish this site plan?")));
                QVERIFY(use.click(QStringLiteral("Approve & publish")));
                QVERIFY(use.waitFor(
                    [&] {
                        return db().scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"),
                                           {draftId})
                                   .toString() == u"approved";
                    },
                    QStringLiteral("the draft published")));
                // With the areas as edited here.
                QVERIFY(db().scalar(QStringLiteral("SELECT jsonb_path_exists(plan_data, "
                                                   "'$.areas[*] ? (@.name == \"Packing Shed\")') "
                                                   "FROM site_plan_versions WHERE premises_id = $1 "
                                                   "ORDER BY version_number DESC LIMIT 1"),
                                    {farmId})
                            .toBool());
            } else {
                // Refused by the server as well, and the draft stays under review.
                const qint64 revision =
                    db().scalar(QStringLiteral("SELECT revision FROM site_plan_drafts WHERE id = $1"), {draftId})
                        .toInteger();
                QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(SupabaseClient::shared().rpc(
                                                             QStringLiteral("approve_site_plan"),
                                                             {{QStringLiteral("p_draft"), draftId},
                                                              {QStringLiteral("p_revision"), revision}})));
                QCOMPARE(db().scalar(QStringLiteral("SELECT status FROM site_plan_drafts WHERE id = $1"), {draftId})
                             .toString(),
                         QStringLiteral("in_review"));
            }
            Router::shared().popToRoot();
            use.settle();
        }
    }
};
