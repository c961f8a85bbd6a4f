#include "TestMain.h"
#include "UseSession.h"

#include "Components/AppearanceSetting.h"
#include "SitePlan/PlanCanvasItem.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// The site plan as people use it: the farm's published plan opened from the
// farm page, an area picked on the list and on the drawing, zoomed and shown
// over the uploaded drawing; a first plan uploaded for a farm without one and
// read into a draft; both at 480 and 1920 px, light and dark.
class TestSitePlanUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir m_dir;

    bool openSitePlan(const QString &farm)
    {
        return use.openTab(QStringLiteral("spaces")) && use.click(farm) && use.click(QStringLiteral("Site plan"));
    }
    QString drawing(const QString &name)
    {
        QImage image(1400, 1000, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 4));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        font.setBold(true);
        p.setFont(font);
        const QList<QPair<QString, QRect>> areas{{QStringLiteral("GREENHOUSE 4"), QRect(100, 100, 600, 420)},
                                                 {QStringLiteral("BED 1"), QRect(160, 260, 260, 200)},
                                                 {QStringLiteral("DRYING ROOM"), QRect(800, 100, 400, 300)}};
        for (const auto &[label, rect] : areas) {
            p.drawRect(rect);
            p.drawText(QRect(rect.left() + 10, rect.top() + 12, rect.width() - 20, 44), Qt::AlignHCenter, label);
        }
        p.end();
        const QString path = m_dir.filePath(name);
        image.save(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(use.start(DemoUser::Owner));
    }
    void init() { QVERIFY(use.reset()); }
    void cleanup()
    {
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));
        use.cleanup();
    }

    void publishedPlanPickZoomAndSwitch()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        QVERIFY(use.click(QString::fromUtf8("↳ Bed A")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("inside Greenhouse 1$"))));
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(use.click(QStringLiteral("Uploaded plan")));
        auto *canvas = qobject_cast<PlanCanvasItem *>(use.find(QStringLiteral("planCanvas")));
        QVERIFY(canvas);
        QVERIFY(use.waitFor([&] { return canvas->zoomScale() == 2.0; }, QStringLiteral("the zoom carried over")));
        // Tapping the selected area's label again clears the selection and its card.
        const QPointF label = canvas->labelPoint(canvas->selectedKey());
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, canvas->mapToScene(label).toPoint());
        QVERIFY(use.waitForGone(QStringLiteral("areaCard")));
        QVERIFY(use.click(QStringLiteral("Zoom out")));
    }

    void firstPlanUploadedAndRead()
    {
        QVERIFY(use.resize(QSize(1100, 800)));
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.waitForText(QStringLiteral("No site plan yet")));
        // A "photo" that is none is refused in place, nothing uploaded.
        QFile notPhoto(m_dir.filePath(QStringLiteral("not-a-photo.jpg")));
        QVERIFY(notPhoto.open(QIODevice::WriteOnly));
        notPhoto.write("plain words");
        notPhoto.close();
        QVERIFY(use.click(QStringLiteral("Add plan")));
        QVERIFY(use.click(QStringLiteral("Photo library")));
        QVERIFY(use.chooseFile(notPhoto.fileName()));
        QVERIFY(use.waitForText(QStringLiteral("Couldn't read that photo.")));
        // The file route: the drawing read into a draft.
        QVERIFY(use.click(QStringLiteral("Add plan")));
        QVERIFY(use.click(QStringLiteral("Files (PDF or image)")));
        QVERIFY(use.chooseFile(drawing(QStringLiteral("hillside.png"))));
        QVERIFY(
            use.waitForText(QStringLiteral("Read 3 areas from the drawing. Review, correct, then approve."), 60000));
        QVERIFY(use.find(QStringLiteral("draftPlan")));
    }

    void planFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::newRow("480 light") << QSize(480, 900) << false;
        QTest::newRow("1920 light") << QSize(1920, 1080) << false;
        QTest::newRow("480 dark") << QSize(480, 900) << true;
        QTest::newRow("1920 dark") << QSize(1920, 1080) << true;
    }
    void planFits()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        AppearanceSetting::shared().setRaw(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(use.resize(size));
        // The farm with the draft read above, then the published one.
        QVERIFY(openSitePlan(QStringLiteral("Hillside Greenhouses")));
        QVERIFY(use.find(QStringLiteral("draftPlan")));
        use.settle();
        QVERIFY(use.fits());
        use.grab(QStringLiteral("draft"));
        QVERIFY(use.reset());
        QVERIFY(openSitePlan(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForText(QStringLiteral("Generated plan")));
        use.settle();
        QVERIFY(use.fits());
        use.grab(QStringLiteral("published"));
    }
};

TL_TEST_MAIN(TestSitePlanUse)
#include "tst_siteplanuse.moc"
