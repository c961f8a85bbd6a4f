// The preview of a downloaded PDF: its pages read from the file, a file that
// does not open shown as one that can't be previewed, and each page drawn off
// the main thread at its item's width.
#include "Documents/DocumentPreviewModel.h"
#include "Documents/PdfPageItem.h"
#include "TestMain.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestDocumentPreview : public QObject
{
    Q_OBJECT
    QTemporaryDir m_files;
    QString m_pdf;

    static bool dark(QRgb pixel) { return qGray(pixel) < 60; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // Two Letter pages: the first with a black square at its top left, the second blank.
        m_pdf = m_files.filePath(QStringLiteral("license.pdf"));
        QPdfWriter writer(m_pdf);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width() / 4, writer.width() / 4), Qt::black);
        writer.newPage();
        painter.drawText(QRect(0, writer.height() / 2, writer.width(), 200), QStringLiteral("2"));
        painter.end();
    }

    void pagesOfAPdf()
    {
        DocumentPreviewModel preview;
        preview.setLocalPath(m_pdf);
        QCOMPARE(preview.kind(), QStringLiteral("pdf"));
        QCOMPARE(preview.pageCount(), 2);
        const QSizeF letter = preview.pageSizes().value(0).toSizeF();
        QVERIFY2(qAbs(letter.width() - 612) < 2 && qAbs(letter.height() - 792) < 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(letter.width()).arg(letter.height())));
        QCOMPARE(preview.pageSizes().size(), 2);
        // Another file afterwards: nothing of the PDF's pages stays.
        preview.setLocalPath(QString());
        QCOMPARE(preview.kind(), QStringLiteral("none"));
        QCOMPARE(preview.pageCount(), 0);
    }

    void aPdfThatDoesNotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a PDF") << QByteArray("not a PDF at all\n");
        QTest::newRow("cut short") << QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog");
    }
    void aPdfThatDoesNotOpen()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_files.filePath(QStringLiteral("broken.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        DocumentPreviewModel preview;
        preview.setLocalPath(path);
        QCOMPARE(preview.kind(), QStringLiteral("none"));
        QCOMPARE(preview.pageCount(), 0);
    }

    // Drawn at its width with the page's proportions; drawn again when the
    // width changes; another page shows that page.
    void aPageIsDrawnAtItsWidth()
    {
        QQuickWindow window;
        window.resize(400, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DocumentPreviewModel preview;
        preview.setLocalPath(m_pdf);
        auto *page = new PdfPageItem(window.contentItem());
        page->setWidth(300);
        page->setSource(m_pdf);
        page->setPage(0);
        page->setPageSize(preview.pageSizes().value(0).toSizeF());
        page->setHeight(page->implicitHeight());
        QCOMPARE(qRound(page->implicitHeight()), qRound(300 * 792.0 / 612.0));
        QTRY_VERIFY(page->rendered());
        QImage shown = window.grabWindow();
        const qreal ratio = shown.devicePixelRatio();
        QVERIFY(dark(shown.pixel(QPoint(20, 20) * ratio)));
        QVERIFY(!dark(shown.pixel(QPoint(150, 300) * ratio)));

        page->setWidth(200);
        page->setHeight(page->implicitHeight());
        QVERIFY(!page->rendered());
        QTRY_VERIFY(page->rendered());
        QCOMPARE(qRound(page->implicitHeight()), qRound(200 * 792.0 / 612.0));

        page->setPage(1);
        QTRY_VERIFY(page->rendered());
        shown = window.grabWindow();
        QVERIFY(!dark(shown.pixel(QPoint(20, 20) * ratio)));
        delete page;
    }

    // A page far taller than wide is drawn within the picture limit, not at
    // the gigabytes its width would take, and shown over the item's height.
    void aVeryTallPageIsDrawnSmaller()
    {
        const QString path = m_files.filePath(QStringLiteral("roll.pdf"));
        {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QSizeF(36, 14400), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter painter(&writer);
            painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::black);
        }
        QQuickWindow window;
        window.resize(400, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DocumentPreviewModel preview;
        preview.setLocalPath(path);
        QCOMPARE(preview.pageCount(), 1);
        auto *page = new PdfPageItem(window.contentItem());
        page->setWidth(300);
        page->setSource(path);
        page->setPageSize(preview.pageSizes().value(0).toSizeF());
        page->setHeight(page->implicitHeight());
        QCOMPARE(qRound(page->height()), 300 * 400);
        QTRY_VERIFY(page->rendered());
        const QSize drawn = page->pixelsDrawn();
        QVERIFY2(double(drawn.width()) * drawn.height() <= PdfPageItem::kMaxPixels,
                 qPrintable(QStringLiteral("%1 x %2").arg(drawn.width()).arg(drawn.height())));
        // The page's proportions are kept.
        QVERIFY(qAbs(double(drawn.height()) / drawn.width() - 400) < 400 * 0.02);
        const QImage shown = window.grabWindow();
        const qreal ratio = shown.devicePixelRatio();
        QVERIFY(dark(shown.pixel(QPoint(150, 300) * ratio)));
        delete page;
    }

    // An item gone while its page draws: the picture that lands is dropped.
    void goneWhileDrawing()
    {
        QQuickWindow window;
        window.resize(400, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int round = 0; round < 5; ++round) {
            QPointer<PdfPageItem> page = new PdfPageItem(window.contentItem());
            page->setSize(QSizeF(300, 388));
            page->setSource(m_pdf);
            page->setPageSize(QSizeF(612, 792));
            // At several points of the render: not started yet, under way, landing.
            QTest::qWait(round * 5);
            delete page;
            QTest::qWait(200);
        }
    }
};

TL_TEST_MAIN(TestDocumentPreview)
#include "tst_documentpreview.moc"
