// Plant checks as people use them: a photo chosen in the sheet's file dialog
// is checked from the overview's Diagnose action and its result shown; a past check is opened from the
// history, a step ticked and turned into a task, a follow-up asked, and the
// severity filter tried.
#include "Database.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class TestDiagnosisUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir files;

    // Every chat bubble shown, top to bottom.
    QList<QQuickItem *> bubbles() const
    {
        QList<QQuickItem *> out;
        collect(use.window()->contentItem(), "GuideBubble", out);
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return out;
    }
    static QList<QQuickItem *> texts(QQuickItem *within)
    {
        QList<QQuickItem *> out;
        collect(within, "QQuickText", out);
        return out;
    }
    static void collect(QQuickItem *item, const char *type, QList<QQuickItem *> &out)
    {
        if (!item || !item->isVisible())
            return;
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type)))
            out.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, type, out);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(files.isValid());
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 2400)));
    }
    void cleanup() { use.cleanup(); }

    void theSheetOpensFromTheOverview()
    {
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Diagnose")));
        QVERIFY(use.waitForText(QStringLiteral("Photograph the affected plant")));
        QVERIFY(use.find(QStringLiteral("Choose a photo")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Photograph the affected plant")));
    }

    // A photo chosen in the sheet's file dialog is checked, and its result is
    // shown in the sheet and kept as a complete check.
    void aChosenPhotoIsChecked()
    {
        // A green leaf, yellowed over almost half of it.
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(236, 232, 224));
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 140, 48));
        p.drawEllipse(QRectF(200, 150, 800, 600));
        p.setClipRegion(QRegion(QRect(200, 150, 800, 600), QRegion::Ellipse));
        p.setBrush(QColor(222, 200, 50));
        p.drawRect(QRectF(200, 150, 360, 600));
        p.end();
        const QString photo = files.filePath(QStringLiteral("yellowed-leaf.jpg"));
        QVERIFY(image.save(photo, "JPG", 92));

        Database db(use.backend().databaseUrl());
        const int before = db.scalar(QStringLiteral("SELECT count(*) FROM plant_diagnoses")).toInt();
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.click(QStringLiteral("Diagnose")));
        QVERIFY(use.waitForText(QStringLiteral("Photograph the affected plant")));
        QVERIFY(use.click(QStringLiteral("Choose a photo")));
        // The dialog says what it asks for.
        QStringList titles;
        QVERIFY(use.waitFor([&] { return use.fileDialogOpen(); }, QStringLiteral("the photo dialog")));
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QFileDialog") && widget->isVisible())
                titles << widget->windowTitle();
        QVERIFY2(titles.contains(QStringLiteral("Choose a plant photo")), qPrintable(titles.join(u'|')));
        QVERIFY(use.chooseFile(photo));
        // The placeholder gives way to the chosen photo, its corners rounded.
        QVERIFY(use.waitForGone(QStringLiteral("Photograph the affected plant")));
        QVERIFY(use.waitFor(
            [&] {
                QQuickItem *corners = use.findNow(QStringLiteral("photoCorners"));
                return corners && corners->isVisible() && corners->width() > 0;
            },
            QStringLiteral("the photo's rounded corners")));
        QVERIFY(use.click(QStringLiteral("Diagnose plant")));
        QVERIFY(use.waitForText(QStringLiteral("Findings"), 60000));
        QVERIFY(use.waitForText(QStringLiteral("Nitrogen shortage")));
        QVERIFY(use.find(QStringLiteral("Done")));
        QVERIFY(use.waitFor(
            [&] {
                return db.scalar(QStringLiteral("SELECT count(*) FROM plant_diagnoses WHERE status = 'complete'"))
                               .toInt() > 0 &&
                       db.scalar(QStringLiteral("SELECT count(*) FROM plant_diagnoses")).toInt() == before + 1;
            },
            QStringLiteral("one new complete check")));
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT status FROM plant_diagnoses ORDER BY created_at DESC LIMIT 1")).toString(),
            QStringLiteral("complete"));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(use.waitForGone(QStringLiteral("Findings")));
    }

    void workWithAPastCheck()
    {
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The menu holds entries the dashboard's read decides: opened once it landed.
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(
            use.click(QRegularExpression(QStringLiteral("white patches [1-9][0-9]* %.*findings listed below\\.$"))));
        QVERIFY(use.waitForText(QStringLiteral("Powdery mildew")));
        QVERIFY(use.waitForText(QStringLiteral("Should I move this plant away from the others?")));
        QVERIFY(use.click(QStringLiteral("Mark step done")));
        QVERIFY(use.waitForText(QStringLiteral("Mark step not done")));
        QVERIFY(use.click(QStringLiteral("Create task")));
        QVERIFY(use.waitForText(QStringLiteral("Added to Tasks")));
        QVERIFY(use.type(QStringLiteral("Ask a question…"), QStringLiteral("How low should humidity be?")));
        QVERIFY(use.click(QStringLiteral("Send")));
        QVERIFY(use.waitForText(QStringLiteral("How low should humidity be?"), 30000));
        Database db(use.backend().databaseUrl());
        QVERIFY(use.waitFor(
            [&] {
                return db.scalar(QStringLiteral("SELECT count(*) FROM plant_diagnosis_messages WHERE content = "
                                                "'How low should humidity be?'"))
                           .toInt() == 1;
            },
            QStringLiteral("the question kept")));
    }

    // The history shows each check's severity as a coloured chip and its time
    // without seconds; a check's steps are parted by dividers, its confirmation
    // is a tinted banner, Enter sends a follow-up, and the answer is brought
    // into view whole, its bubble no taller than its text.
    void pastCheckReadsAndAnswersWell()
    {
        // Two first steps, so the dividers have steps to stand between.
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("UPDATE plant_diagnoses SET treatment_plan = jsonb_set(treatment_plan, '{immediate}', "
                               "treatment_plan->'immediate' || '[\"Remove the worst leaves into a closed bag.\"]')"));
        QVERIFY(use.resize(QSize(1100, 760)));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 2400)); });
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.waitForText(QStringLiteral("Healthy")));
        QVERIFY(use.count(QStringLiteral("diagnosisChip")) >= 2);
        for (const QString &text : use.shownTexts())
            QVERIFY2(!QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d")).match(text).hasMatch(), qPrintable(text));

        QVERIFY(
            use.click(QRegularExpression(QStringLiteral("white patches [1-9][0-9]* %.*findings listed below\\.$"))));
        QVERIFY(use.waitForText(QStringLiteral("Findings")));
        QVERIFY(use.count(QStringLiteral("stepDivider")) >= 1);
        QVERIFY(use.click(QStringLiteral("Create task")));
        QVERIFY(use.waitForText(QStringLiteral("Added to Tasks")));
        QQuickItem *banner = use.findNow(QStringLiteral("flashBanner"));
        QVERIFY(banner);
        QVERIFY(banner->property("color").value<QColor>().alpha() > 0);

        const int before = bubbles().size();
        QVERIFY(use.type(QStringLiteral("Ask a question…"), QStringLiteral("Is it spreading to the next bench?")));
        QVERIFY(use.press(Qt::Key_Return));
        QVERIFY(use.waitFor([&] { return bubbles().size() >= before + 2; },
                            QStringLiteral("the question and its answer"), 60000));
        use.settle();
        QQuickItem *composer = use.find(QStringLiteral("Ask a question…"));
        QVERIFY(composer);
        QCOMPARE(composer->property("text").toString(), QString());
        QVERIFY(use.waitFor(
            [&] {
                QQuickItem *answer = bubbles().last();
                return UseSession::shownRect(answer).height() >= std::min<qreal>(answer->height(), 300) - 2;
            },
            QStringLiteral("the answer in view")));
        QQuickItem *answer = bubbles().last();
        qreal textBottom = 0;
        for (QQuickItem *text : texts(answer))
            textBottom =
                std::max(textBottom, text->mapToItem(answer, QPointF(0, text->property("contentHeight").toReal())).y());
        QVERIFY2(answer->height() - textBottom <= 30,
                 qPrintable(QStringLiteral("%1 px below the text").arg(answer->height() - textBottom)));
    }

    // A check without a detail line keeps its chip, date and chevron in the
    // same columns as the checks that have one.
    void rowsWithoutDetailStayAligned()
    {
        Database db(use.backend().databaseUrl());
        db.exec(
            QStringLiteral("INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path, status, "
                           "summary, severity, created_by) SELECT organization_id, premises_id, plant_id, "
                           "photo_path, 'complete', NULL, 'low', created_by FROM plant_diagnoses LIMIT 1"));
        const auto removeIt = qScopeGuard(
            [&] { db.exec(QStringLiteral("DELETE FROM plant_diagnoses WHERE summary IS NULL AND severity = 'low'")); });
        QVERIFY(use.resize(QSize(1100, 760)));
        const auto restore = qScopeGuard([&] { use.resize(QSize(1100, 2400)); });
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.waitForText(QStringLiteral("Low")));
        use.settle();
        for (const QString &name : {QStringLiteral("diagnosisChip"), QStringLiteral("diagnosisChevron")}) {
            const QList<QQuickItem *> items = use.findAllNow(name);
            QVERIFY2(items.size() >= 3, qPrintable(name));
            const qreal x = items.first()->mapToScene(QPointF()).x();
            for (QQuickItem *item : items)
                QVERIFY2(qAbs(item->mapToScene(QPointF()).x() - x) < 1,
                         qPrintable(
                             QStringLiteral("%1 at %2, not %3").arg(name).arg(item->mapToScene(QPointF()).x()).arg(x)));
        }
        // The row without a detail line: its chip level with the middle of the row's bubble.
        QQuickItem *chip = nullptr;
        for (QQuickItem *item : use.findAllNow(QStringLiteral("diagnosisChip")))
            if (item->property("text").toString() == QLatin1String("Low"))
                chip = item;
        QVERIFY(chip);
        QQuickItem *row = chip->parentItem()->parentItem()->parentItem();
        const qreal chipMiddle = chip->mapToScene(QPointF(0, chip->height() / 2)).y();
        const qreal rowMiddle = row->mapToScene(QPointF(0, row->height() / 2)).y();
        QVERIFY2(qAbs(chipMiddle - rowMiddle) < 1.5,
                 qPrintable(QStringLiteral("chip at %1, row middle at %2").arg(chipMiddle).arg(rowMiddle)));
    }

    void filterBySeverity()
    {
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The menu holds entries the dashboard's read decides: opened once it landed.
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(use.waitForText(QStringLiteral("Healthy")));
        QVERIFY(use.click(QStringLiteral("Severity")));
        QVERIFY(use.click(QStringLiteral("Low")));
        QVERIFY(use.waitForText(QStringLiteral("No matching diagnoses")));
        QVERIFY(use.click(QStringLiteral("Clear filter")));
        QVERIFY(use.waitForText(QStringLiteral("Healthy")));
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        // The past check's page, its longest screen.
        QVERIFY(use.reset());
        QVERIFY(use.openTab(QStringLiteral("overview")));
        // The menu holds entries the dashboard's read decides: opened once it landed.
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("More")));
        QVERIFY(use.click(QStringLiteral("Diagnosis history")));
        QVERIFY(
            use.click(QRegularExpression(QStringLiteral("white patches [1-9][0-9]* %.*findings listed below\\.$"))));
        QVERIFY(use.waitForText(QStringLiteral("Findings")));
        QVERIFY(use.resize(size));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestDiagnosisUse)
#include "tst_diagnosisuse.moc"
