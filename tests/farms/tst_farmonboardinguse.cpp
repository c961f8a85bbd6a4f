#include "AwaitTask.h"
#include "Database.h"
#include "FarmGrants.h"
#include "TestMain.h"
#include "UseSession.h"

#include "Farms/FarmOnboardingViewModel.h"
#include "shell/AppModel.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The new-farm setup as people use it, opened by adding a farm on the spaces
// tab: a drawn site map read into spaces and created, the first space typed by
// hand after the leave question (Cancel and Escape), the cultivar, the done
// step; every step fits a narrow and a wide window.
class TestFarmOnboardingUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir m_dir;

    bool addFarm(const QString &name)
    {
        return use.openTab(QStringLiteral("spaces")) && use.waitForText(QStringLiteral("North Field Farm")) &&
               use.click(QStringLiteral("Add farm")) && use.type(QStringLiteral("Name"), name) &&
               use.type(QStringLiteral("City (optional)"), QStringLiteral("Ukiah")) &&
               use.click(QStringLiteral("Create")) && use.waitForText(QStringLiteral("Set up your farm"));
    }

    // How many items, shown or hidden, carry this text: a step not shown is not built.
    int built(const QString &text) const
    {
        int n = 0;
        const auto items = use.window()->contentItem()->findChildren<QQuickItem *>();
        for (const QQuickItem *item : items)
            n += item->property("text").toString() == text;
        return n;
    }

    // A site map as a drafting program exports it: outlines with printed labels.
    QString drawnMap()
    {
        QImage image(QSize(1600, 1200), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 4));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        font.setBold(true);
        p.setFont(font);
        const QList<QPair<QString, QRect>> areas{{QStringLiteral("GREENHOUSE 7"), QRect(100, 100, 600, 400)},
                                                 {QStringLiteral("DRYING ROOM"), QRect(900, 100, 500, 350)},
                                                 {QStringLiteral("STORAGE"), QRect(900, 600, 500, 350)}};
        for (const auto &[label, rect] : areas) {
            p.drawRect(rect);
            p.drawText(QRect(rect.left() + 10, rect.top() + 12, rect.width() - 20, 44), Qt::AlignHCenter, label);
        }
        p.end();
        const QString path = m_dir.filePath(QStringLiteral("ridge-map.png"));
        image.save(path);
        return path;
    }

    // The shown item whose text matches, as laid out now (no scrolling to find it).
    QQuickItem *withText(const QRegularExpression &pattern) const
    {
        const std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *item) -> QQuickItem * {
            if (!item->isVisible())
                return nullptr;
            if (pattern.match(item->property("text").toString()).hasMatch() &&
                item->metaObject()->indexOfSignal("clicked()") >= 0)
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = search(child))
                    return found;
            return nullptr;
        };
        return search(use.window()->contentItem());
    }
    // Whether all of the item shows in the window, not cut by the window's
    // edge or the scrolled area around it.
    static bool wholeInView(const QQuickItem *item)
    {
        return item && UseSession::shownRect(item).height() >= item->height() - 0.5 &&
               UseSession::shownRect(item).width() >= item->width() - 0.5;
    }
    // A draft read from a map with `count` areas, filed for the farm as a reading files it.
    QString draftWithAreas(const QString &farmId, int count)
    {
        QJsonArray areas;
        for (int i = 0; i < count; ++i) {
            const double x = 0.02 + 0.096 * (i % 10);
            const double y = 0.02 + 0.16 * (i / 10);
            areas.append(QJsonObject{
                {"key", QStringLiteral("a%1").arg(i + 1)},
                {"name", QStringLiteral("Bed %1").arg(i + 1)},
                {"location_type", "greenhouse"},
                {"parent_key", ""},
                {"confidence", 0.9},
                {"shape",
                 QJsonObject{{"type", "polygon"},
                             {"points", QJsonArray{QJsonArray{x, y}, QJsonArray{x + 0.08, y},
                                                   QJsonArray{x + 0.08, y + 0.12}, QJsonArray{x, y + 0.12}}}}}});
        }
        Database db(use.backend().databaseUrl());
        const QString id = Database::newId();
        db.exec(QStringLiteral("INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) "
                               "SELECT $1, organization_id, id, 'Read from upload', $3::jsonb FROM premises "
                               "WHERE id = $2"),
                {id, farmId,
                 QString::fromUtf8(QJsonDocument(QJsonObject{{"areas", areas}}).toJson(QJsonDocument::Compact))});
        return id;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(use.start(DemoUser::Owner));
    }
    void init()
    {
        // Set-up, not use: each flow starts from every farm's list, as the setup
        // before it left its own farm selected.
        use.app()->setSelectedFarmId(QString());
        QVERIFY(use.reset());
    }
    void cleanup() { use.cleanup(); }

    void scanAMapIntoSpaces()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(addFarm(QStringLiteral("Ridge Scan Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Ukiah, CA")));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.waitForText(QStringLiteral("Scan your site map")));
        QVERIFY(use.click(QStringLiteral("Upload a PDF or image")));
        QVERIFY(use.chooseFile(drawnMap()));
        QVERIFY(use.waitForText(QStringLiteral("Confirm your spaces"), 90000));
        QVERIFY(use.waitForText(QStringLiteral("GREENHOUSE 7")));
        use.grab(QStringLiteral("onboarding-review"));
        // A name is typed whole over what the reading found, and typed again:
        // the field keeps the keyboard between keys and every letter lands.
        // Held: typing into one row may make the others again.
        QList<QPointer<QQuickItem>> fields;
        for (QQuickItem *item : use.findAllNow(QStringLiteral("Space name")))
            if (item->property("placeholderText").isValid())
                fields.append(item);
        QCOMPARE(fields.size(), 3);
        const QList<QPair<int, QStringList>> renames{
            {1, {QStringLiteral("Cure Room"), QStringLiteral("Cure Room West")}}, {2, {QStringLiteral("Back Shed")}}};
        for (const auto &[row, names] : renames) {
            const QPointer<QQuickItem> field = fields.at(row);
            for (const QString &name : names) {
                QVERIFY(field);
                QVERIFY(use.type(QStringLiteral("Space name"), name, field->parentItem()));
                QVERIFY2(field, "the row was made again while typing");
                QCOMPARE(field->property("text").toString(), name);
                QVERIFY(field->hasActiveFocus());
            }
        }
        // Leaving one area out changes the count on the button.
        const QRegularExpression createButton(QStringLiteral("^Create (1 space|\\d+ spaces)$"));
        const QPointer<QQuickItem> button = use.find(createButton);
        QVERIFY(button);
        const QString before = button->property("text").toString();
        QVERIFY(use.click(QStringLiteral("Leave out")));
        QVERIFY(use.waitFor([&] { return !button || button->property("text").toString() != before; },
                            QStringLiteral("a smaller count on the create button")));
        QVERIFY2(button, "the create button went away while its count changed");
        QVERIFY(use.click(createButton));
        QVERIFY(use.waitForText(QStringLiteral("Optional quick setup"), 30000));
        QVERIFY(use.click(QStringLiteral("Finish setup")));
        QVERIFY(use.waitForText(QStringLiteral("You're all set!")));
        QVERIFY(use.click(QStringLiteral("Go to farm")));
        QVERIFY(use.waitForGone(QStringLiteral("You're all set!")));
        QVERIFY(use.waitForText(QStringLiteral("Ridge Scan Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Cure Room West")));
        QVERIFY(use.waitForText(QStringLiteral("Back Shed")));
    }

    void addTheFirstSpaceByHand()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(addFarm(QStringLiteral("Ridge Hand Farm")));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.click(QStringLiteral("No map — I'll add a space manually")));
        QVERIFY(use.waitForText(QStringLiteral("Add your first space")));
        // Only the step shown is built: neither the scan's nor the later steps'.
        QCOMPARE(built(QStringLiteral("Scan your site map")), 0);
        QCOMPARE(built(QStringLiteral("Optional quick setup")), 0);
        QCOMPARE(built(QStringLiteral("You're all set!")), 0);
        QVERIFY(use.type(QStringLiteral("Space name, e.g. Greenhouse 1"), QStringLiteral("Ridge Room")));

        // Without a space, both Cancel and Escape ask before leaving; staying
        // keeps what was typed.
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForText(QStringLiteral("Leave without a space?")));
        QVERIFY(use.click(QStringLiteral("Keep setting up")));
        QVERIFY(use.waitForGone(QStringLiteral("Leave without a space?")));
        QVERIFY(use.press(Qt::Key_Escape));
        QVERIFY(use.waitForText(QStringLiteral("Leave without a space?")));
        QVERIFY(use.click(QStringLiteral("Keep setting up")));
        QVERIFY(use.waitForText(QStringLiteral("Add your first space")));
        QQuickItem *nameField = use.find(QStringLiteral("Space name, e.g. Greenhouse 1"));
        QVERIFY(nameField);
        QCOMPARE(nameField->property("text").toString(), QStringLiteral("Ridge Room"));
        QVERIFY(use.click(QStringLiteral("Type")));
        QVERIFY(use.click(QStringLiteral("Drying Room")));
        QVERIFY(use.click(QStringLiteral("Storage")));
        QVERIFY(use.click(QStringLiteral("Add space")));
        QVERIFY(use.waitForText(QStringLiteral("Ridge Room added!")));
        QVERIFY(use.click(QStringLiteral("Continue")));

        QVERIFY(use.waitForText(QStringLiteral("Optional quick setup")));
        QVERIFY(use.type(QStringLiteral("e.g. Blue Dream"), QStringLiteral("Ridge Kush")));
        QVERIFY(use.click(QStringLiteral("Add cultivar")));
        QVERIFY(use.waitForText(QStringLiteral("Ridge Kush added")));
        QVERIFY(use.click(QStringLiteral("Finish setup")));
        QVERIFY(use.waitForText(QStringLiteral("Ridge Hand Farm is ready with Ridge Room. Start adding plants whenever "
                                               "you're ready.")));
        QVERIFY(use.click(QStringLiteral("Go to farm")));
        QVERIFY(use.waitForGone(QStringLiteral("You're all set!")));
    }

    // A cultivar the organization has, typed in another case with spaces at the
    // ends, is that cultivar: no second row, and the step names it as it is stored.
    void aKnownCultivarIsTheOrganizationsOwn()
    {
        Database db(use.backend().databaseUrl());
        const auto sameName = [&] {
            return db
                .scalar(QStringLiteral("SELECT count(*) FROM cultivars WHERE organization_id = $1::uuid AND "
                                       "lower(btrim(name)) = 'sour diesel'"),
                        {use.app()->orgId()})
                .toInteger();
        };
        QCOMPARE(sameName(), 1);
        QVERIFY(addFarm(QStringLiteral("Known Cultivar Farm")));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.click(QStringLiteral("No map — I'll add a space manually")));
        QVERIFY(use.type(QStringLiteral("Space name, e.g. Greenhouse 1"), QStringLiteral("Known Room")));
        QVERIFY(use.click(QStringLiteral("Add space")));
        QVERIFY(use.waitForText(QStringLiteral("Known Room added!")));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.type(QStringLiteral("e.g. Blue Dream"), QStringLiteral("  sour DIESEL ")));
        QVERIFY(use.click(QStringLiteral("Add cultivar")));
        QVERIFY(use.waitForText(QStringLiteral("Sour Diesel added")));
        QCOMPARE(sameName(), 1);
        QVERIFY(use.click(QStringLiteral("Finish setup")));
        QVERIFY(use.click(QStringLiteral("Go to farm")));
        QVERIFY(use.waitForGone(QStringLiteral("You're all set!")));
    }

    void stepsFit_data()
    {
        QTest::addColumn<QSize>("size");
        // At the two laptop sizes the extras step alone is looked at.
        QTest::addColumn<bool>("everyStep");
        QTest::newRow("480") << QSize(480, 900) << true;
        QTest::newRow("1000") << QSize(1000, 700) << false;
        QTest::newRow("1100") << QSize(1100, 760) << false;
        QTest::newRow("1920") << QSize(1920, 1080) << true;
    }
    void stepsFit()
    {
        QFETCH(QSize, size);
        QFETCH(bool, everyStep);
        const QString tag = QString::number(size.width());
        QVERIFY(use.resize(size));
        QVERIFY(addFarm(QStringLiteral("Fit Farm ") + tag));
        auto check = [&](const QString &step) {
            use.settle();
            use.grab(QStringLiteral("onboarding-%1-%2").arg(step, tag));
            return (!everyStep && !step.startsWith(QLatin1String("extras"))) || use.fits();
        };
        QVERIFY(use.waitForText(QStringLiteral("What's next:")));
        QVERIFY(check(QStringLiteral("summary")));
        // The two next steps stand one under the other, never on top of each other.
        QVERIFY(use.find(QStringLiteral("Scan a site map or add a space (required)")));
        QVERIFY(use.find(QStringLiteral("Add a cultivar (optional)")));
        // Both as laid out at one moment: each wait may lay the step out anew.
        QQuickItem *required = use.findNow(QStringLiteral("Scan a site map or add a space (required)"));
        QQuickItem *optional = use.findNow(QStringLiteral("Add a cultivar (optional)"));
        QVERIFY(required && optional);
        QVERIFY(UseSession::shownRect(required).bottom() <= UseSession::shownRect(optional).top());
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.waitForText(QStringLiteral("Scan your site map")));
        QVERIFY(check(QStringLiteral("scan")));
        QVERIFY(use.click(QStringLiteral("No map — I'll add a space manually")));
        QVERIFY(use.waitForText(QStringLiteral("Used for")));
        QVERIFY(check(QStringLiteral("space")));
        QVERIFY(use.type(QStringLiteral("Space name, e.g. Greenhouse 1"), QStringLiteral("Fit Room ") + tag));
        QVERIFY(use.click(QStringLiteral("Add space")));
        QVERIFY(use.waitForText(QStringLiteral("Fit Room %1 added!").arg(tag)));
        QVERIFY(check(QStringLiteral("space-added")));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.waitForText(QStringLiteral("Also available any time:")));
        QVERIFY(check(QStringLiteral("extras")));
        // A cultivar added changes the card above the tips: they stay one under the other.
        QVERIFY(use.type(QStringLiteral("e.g. Blue Dream"), QStringLiteral("Fit Kush ") + tag));
        QVERIFY(use.click(QStringLiteral("Add cultivar")));
        QVERIFY(use.waitForText(QStringLiteral("Fit Kush %1 added").arg(tag)));
        QVERIFY(check(QStringLiteral("extras-cultivar")));
        const QStringList tips{QStringLiteral("Invite teammates from the person menu → Team & invites"),
                               QStringLiteral("Manage Metrc tags from the Tags section on the farm page"),
                               QStringLiteral("Build a site plan to see your farm layout")};
        for (qsizetype i = 1; i < tips.size(); ++i) {
            QQuickItem *above = use.findNow(tips.at(i - 1));
            QQuickItem *below = use.findNow(tips.at(i));
            QVERIFY2(above && below, qPrintable(tips.at(i)));
            const auto scene = [](QQuickItem *item) {
                return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            };
            QVERIFY2(scene(above).bottom() <= scene(below).top() + 0.5,
                     qPrintable(tips.at(i - 1) + QStringLiteral(" over ") + tips.at(i)));
        }
        QVERIFY(use.click(QStringLiteral("Finish setup")));
        QVERIFY(use.waitForText(QStringLiteral("You're all set!")));
        QVERIFY(check(QStringLiteral("done")));
        // The done step stands in the middle of the window's height, not at its top.
        QQuickItem *title = use.find(QStringLiteral("You're all set!"));
        QVERIFY(title);
        const qreal middle = UseSession::shownRect(title).center().y();
        QVERIFY2(middle > use.window()->height() * 0.3, qPrintable(QString::number(middle)));
        QVERIFY(use.click(QStringLiteral("Go to farm")));
        QVERIFY(use.waitForGone(QStringLiteral("You're all set!")));
    }

    // The review of a map with many areas, in a small window: the wheel goes
    // down to the buttons under the list, and Tab brings every control it
    // moves to into view.
    void scanReviewScrollsInASmallWindow_data()
    {
        QTest::addColumn<int>("areas");
        QTest::newRow("6 areas") << 6;
        QTest::newRow("20 areas") << 20;
        QTest::newRow("60 areas") << 60;
    }
    void scanReviewScrollsInASmallWindow()
    {
        QFETCH(int, areas);
        QVERIFY(use.resize(QSize(1000, 700)));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 800)); });
        QVERIFY(addFarm(QStringLiteral("Ridge %1 Farm").arg(areas)));
        QVERIFY(use.click(QStringLiteral("Continue")));
        QVERIFY(use.waitForText(QStringLiteral("Scan your site map")));
        auto *vm = FarmGrants::shownModel<FarmOnboardingViewModel>(use, QStringLiteral("the setup"),
                                                                   [](FarmOnboardingViewModel *) { return true; });
        QVERIFY(vm);
        // Set-up, not use: the map's reading is handed over as a reading hands it.
        awaitTask(vm->loadScanDraft(draftWithAreas(vm->farm().value(QStringLiteral("id")).toString(), areas)));
        QVERIFY(use.waitForText(QStringLiteral("Confirm your spaces")));
        use.settle();
        const QRegularExpression create(QStringLiteral("^Create \\d+ spaces?$"));
        const QRegularExpression again(QStringLiteral("^Scan a different map$"));
        QPointer<QQuickItem> createButton = withText(create);
        QVERIFY(createButton);

        // The wheel over the step goes down to the buttons under the list.
        QQuickItem *step = createButton->parentItem();
        while (step && !step->inherits("QQuickFlickable"))
            step = step->parentItem();
        QVERIFY(step);
        const auto shown = [&] { return withText(again) && wholeInView(withText(again)); };
        // Turned until the step stops moving: it has reached its end.
        for (int still = 0; still < 3 && !shown();) {
            const qreal before = step->property("contentY").toReal();
            QVERIFY(use.wheel(step, 5));
            QVERIFY(QTest::qWaitFor([&] { return !step->property("moving").toBool(); }, 3000));
            still = step->property("contentY").toReal() > before ? 0 : still + 1;
        }
        QVERIFY2(shown(), qPrintable(QStringLiteral("The wheel left the buttons out of view: ") +
                                     use.grab(QStringLiteral("wheel"))));

        QVERIFY(use.click(QStringLiteral("Bed 1")));
        for (int press = 0; press < 6 * areas + 10; ++press) {
            QVERIFY(use.press(Qt::Key_Tab));
            QQuickItem *focused = use.window()->activeFocusItem();
            QVERIFY2(wholeInView(focused), qPrintable(QStringLiteral("Tab %1 left %2 out of view: %3")
                                                          .arg(press + 1)
                                                          .arg(QString::fromLatin1(focused->metaObject()->className()),
                                                               use.grab(QStringLiteral("tab")))));
            if (again.match(focused->property("text").toString()).hasMatch())
                break;
        }
        QVERIFY(again.match(use.window()->activeFocusItem()->property("text").toString()).hasMatch());
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.click(QStringLiteral("Leave anyway")));
        QVERIFY(use.waitForGone(QStringLiteral("Set up your farm")));
    }
};

TL_TEST_MAIN(TestFarmOnboardingUse)
#include "tst_farmonboardinguse.moc"
