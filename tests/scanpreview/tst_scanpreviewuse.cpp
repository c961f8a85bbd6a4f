#include "SitePlanScanWiredPreviewViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/RuntimeConfig.h"
#include "i18n/Translator.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

// The two scan design labs as a person sees them: the drawn lab's loop
// narrated to its end and round again, and the capture preview captured, pinned,
// cleared, recaptured, scanned, replayed and left for the map; both at 480
// and 1920 px.
class TestScanPreviewUse : public QObject
{
    Q_OBJECT
    UseSession use;
    std::unique_ptr<QQuickItem> m_capturePreview;
    QPointer<SitePlanScanWiredPreviewViewModel> m_captureModel;

    // The capture preview over the demo backend's imagery, in place of the drawn
    // one, its time held so the test takes each step itself.
    bool openCapturePreview()
    {
        if (m_capturePreview)
            return true;
        RuntimeConfig config = RuntimeConfig::current();
        config.backendUrl = QUrl(use.backend().url());
        RuntimeConfig::setCurrent(config);
        if (QQuickItem *drawn = use.findType(QStringLiteral("SitePlanScanPreviewView")))
            drawn->setVisible(false);
        QQmlComponent component(qmlEngine(use.window()));
        component.setData("import QtQuick\nimport Tilmora\nimport TilmoraLabs\nSitePlanScanWiredPreviewView {}\n",
                          QUrl(QStringLiteral("qrc:/capturepreview-use.qml")));
        m_capturePreview.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue(use.window()->contentItem())}})));
        if (!m_capturePreview) {
            use.fail(component.errorString());
            return false;
        }
        m_captureModel = m_capturePreview->findChild<SitePlanScanWiredPreviewViewModel *>();
        if (!m_captureModel) {
            use.fail(QStringLiteral("The capture preview has no model."));
            return false;
        }
        m_captureModel->setRunning(false);
        m_capturePreview->setSize(use.window()->contentItem()->size());
        connect(use.window()->contentItem(), &QQuickItem::widthChanged, m_capturePreview.get(),
                [this] { m_capturePreview->setWidth(use.window()->contentItem()->width()); });
        connect(use.window()->contentItem(), &QQuickItem::heightChanged, m_capturePreview.get(),
                [this] { m_capturePreview->setHeight(use.window()->contentItem()->height()); });
        return true;
    }

    // A capture paints and fetches a few dozen imagery tiles: slow on a busy machine.
    static constexpr int kCaptureWaitMs = 90000;

    bool tapStage(QPointF at)
    {
        QQuickItem *layer = use.find(QStringLiteral("capturePreviewTapLayer"));
        if (!layer)
            return false;
        QTest::mouseClick(use.window(), Qt::LeftButton, Qt::NoModifier, layer->mapToScene(at).toPoint());
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(use.startScreen(DemoUser::Owner, QStringLiteral("SitePlanScanPreviewView"))); }
    void cleanup() { use.cleanup(); }

    void drawnLabNarratesItsLoop()
    {
        QVERIFY(use.waitForText(QStringLiteral("SITE PLAN SCAN")));
        QVERIFY(use.find(QStringLiteral("LAB PREVIEW")));
        QVERIFY(use.waitForText(QStringLiteral("Footprints locked")));
        QVERIFY(use.find(QStringLiteral("11 structures mapped")));
        QVERIFY(use.find(QStringLiteral("Greenhouse 1")));
        // The loop starts again from nothing.
        QVERIFY(use.waitForText(QStringLiteral("Reading the site…")));
        QVERIFY(use.waitForText(QStringLiteral("0 of 11 structures located")));
    }

    void drawnLabFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void drawnLabFits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.waitForText(QStringLiteral("Footprints locked")));
        QVERIFY(use.fits());
        if (size.width() < 560)
            QVERIFY(use.find(QStringLiteral("GH 1")));
        QVERIFY(!use.grab(QString::number(size.width())).isEmpty());
    }

    // In Spanish the lab's narration and the structures' labels stay as the
    // lab words them; only the count line is the language's.
    void drawnLabKeepsItsOwnWordsInSpanish()
    {
        // The drawn lab's status lines are part of its drawing and stay as drawn, also where the
        // memory holds a line for them.
        use.allowWarning(QRegularExpression(QStringLiteral(
                             "shown in English though it has a reviewed line: \"(Reading the site|Tracing greenhouse "
                             "footprints|Locking water & storage|Confirming site geometry)…\"")),
                         "the drawn lab keeps its own words");
        Translator::shared().selectLocale(QStringLiteral("es"));
        const auto english = qScopeGuard([] { Translator::shared().selectLocale(QStringLiteral("en")); });
        QVERIFY(use.waitForText(QStringLiteral("11 estructuras mapeadas")));
        QQuickItem *status = use.findNow(QStringLiteral("scanLabStatus"));
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), QStringLiteral("Footprints locked"));
        QVERIFY(use.findNow(QStringLiteral("Greenhouse 1")));
        QVERIFY(!use.findNow(QStringLiteral("Invernadero 1")));
        QVERIFY(!use.findNow(QStringLiteral("Huellas fijadas")));
        QVERIFY(use.waitForText(QStringLiteral("Reading the site…")));
        QVERIFY(use.waitForText(QStringLiteral("0 de 11 estructuras localizadas")));
    }

    void capturePreviewCapturesPinsAndScans()
    {
        QVERIFY(use.resize({1100, 760}));
        QVERIFY(openCapturePreview());
        QVERIFY(use.waitForText(QStringLiteral("Pan & zoom the real map, then capture")));
        QVERIFY(use.find(QStringLiteral("LIVE MAP WIRED")));
        QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(
            use.waitForText(QStringLiteral("7 marked on the captured imagery — Scan all when ready"), kCaptureWaitMs));
        QVERIFY(use.find(QStringLiteral("MARK & SCAN")));
        // The capture reaches the screen as an image painted on the main thread,
        // never as a data address that an image loader decodes on its own thread.
        QQuickItem *picture = use.find(QStringLiteral("capturePreviewPicture"));
        QVERIFY(picture);
        QCOMPARE(picture->property("image").value<QImage>().size(), m_captureModel->captureImage().size());
        for (const QQuickItem *item : m_capturePreview->findChildren<QQuickItem *>())
            QVERIFY2(item->property("source").toUrl().scheme() != QLatin1String("data"),
                     item->metaObject()->className());

        // A click on the panel stays on the panel: no pin appears under it.
        QQuickItem *panel = use.find(QStringLiteral("capturePreviewFootnote"));
        QVERIFY(panel);
        QTest::mouseClick(use.window(), Qt::LeftButton, Qt::NoModifier,
                          panel->mapToScene(QPointF(panel->width() / 2, panel->height() / 2)).toPoint());
        QTest::qWait(200);
        QVERIFY(use.findNow(QStringLiteral("7 marked on the captured imagery — Scan all when ready")));
        QCOMPARE(m_captureModel->structureCount(), 7);

        QVERIFY(tapStage({200, 300}));
        QVERIFY(use.waitForText(QStringLiteral("8 marked on the captured imagery — Scan all when ready")));
        QVERIFY(use.click(QStringLiteral("Clear pins")));
        QVERIFY(use.waitForText(QStringLiteral("0 marked on the captured imagery — Scan all when ready")));
        QVERIFY(!use.findNow(QStringLiteral("Scan all (0)")));
        QVERIFY(tapStage({300, 300}));
        QVERIFY(use.waitForText(QStringLiteral("1 marked on the captured imagery — Scan all when ready")));

        QVERIFY(use.click(QStringLiteral("Recapture")));
        QVERIFY(use.waitForText(QStringLiteral("Capture this view")));
        QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(
            use.waitForText(QStringLiteral("7 marked on the captured imagery — Scan all when ready"), kCaptureWaitMs));

        // Clicked before the lab runs: running, it starts its own scan 1.4 s after a capture,
        // which on a slow machine would take the button away under the click.
        QVERIFY(use.click(QStringLiteral("Scan all (7)")));
        m_captureModel->setRunning(true);
        QVERIFY(use.waitForText(QStringLiteral("Cloth ripple over the captured imagery — mock footprints only")));
        QVERIFY(use.waitForText(QStringLiteral("Footprints locked")));
        QVERIFY(use.waitForText(QStringLiteral("7 footprints on the captured imagery")));
        QVERIFY(use.find(QStringLiteral("Greenhouse 1")));

        QVERIFY(use.click(QStringLiteral("Replay scan")));
        QVERIFY(use.waitForText(QStringLiteral("SITE PLAN SCAN")));
        QVERIFY(use.waitForText(QStringLiteral("7 footprints on the captured imagery")));
        QVERIFY(use.click(QStringLiteral("Back to map")));
        QVERIFY(use.waitForText(QStringLiteral("LIVE MAP → CAPTURE")));
    }

    void capturePreviewFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void capturePreviewFits()
    {
        QFETCH(QSize, size);
        QVERIFY(openCapturePreview());
        m_captureModel->setRunning(false);
        QVERIFY(use.resize(size));
        // Whatever the last test left: a capture under way, the picture, or the map.
        QVERIFY(use.waitFor(
            [this] {
                return m_captureModel->phase() != QLatin1String("capturing") &&
                       m_captureModel->phase() != QLatin1String("scanning");
            },
            QStringLiteral("the capture preview to settle"), kCaptureWaitMs));
        if (m_captureModel->phase() == QLatin1String("done"))
            QVERIFY(use.click(QStringLiteral("Back to map")));
        if (m_captureModel->phase() == QLatin1String("prepare"))
            QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(
            use.waitForText(QStringLiteral("7 marked on the captured imagery — Scan all when ready"), kCaptureWaitMs));
        QVERIFY(use.fits());
        QVERIFY(!use.grab(QString::number(size.width())).isEmpty());
    }
};

TL_TEST_MAIN(TestScanPreviewUse)
#include "tst_scanpreviewuse.moc"
