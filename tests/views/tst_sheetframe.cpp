// The frame every sheet shares: it opens clean (an error line kept from the last
// opening is cleared, a request still running keeps its own) and, once open,
// keeps its top edge while its content grows, so the control under the pointer
// does not move (taller content scrolls inside it); only a window made too short
// moves it up.

#include "TestMain.h"
#include "WarningLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

class TestSheetFrame : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;

    static constexpr int kWindowHeight = 700;

private slots:
    void opensCleanAndKeepsItsTopEdge()
    {
        WarningLog warnings;
        WarningLog::messages().clear();
        const QByteArray source = R"(
import QtQuick
import QtQuick.Controls
Item {
    id: root
    width: 800
    height: 700
    property real fill: 200
    property alias sheet: sheet
    property alias kept: kept
    Sheet {
        id: sheet
        contentItem: Column {
            Rectangle { width: 400; height: root.fill; color: "white" }
            QtObject {
                id: kept
                property string errorText: "Could not save."
                property bool busy: false
                function clearError() { errorText = "" }
            }
        }
    }
}
)";
        QQmlComponent component(&m_engine);
        // In the module's folder, so its types need no import.
        component.setData(source, QUrl(QStringLiteral("qrc:/Tilmora/SheetFrameCase.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(800, kWindowHeight);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto *sheet = root->property("sheet").value<QObject *>();
        auto *kept = root->property("kept").value<QObject *>();
        QVERIFY(sheet && kept);
        const auto y = [&] { return sheet->property("y").toReal(); };
        const auto height = [&] { return sheet->property("height").toReal(); };

        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(kept->property("errorText").toString(), QString());
        // Opened centred, and centred anew while what it reads on opening arrives.
        QCOMPARE(qRound(y()), qRound((kWindowHeight - height()) / 2));
        root->setProperty("fill", 260);
        QTRY_COMPARE(qRound(height()), 260);
        QCOMPARE(qRound(y()), qRound((kWindowHeight - height()) / 2));
        // Settled, it keeps its top edge from then on.
        QTRY_VERIFY(sheet->property("topEdge").toReal() >= 0);
        const qreal top = y();

        // Content that grows keeps the top edge where it was.
        root->setProperty("fill", 320);
        QTRY_COMPARE(qRound(height()), 320);
        QCOMPARE(y(), top);

        // Content taller than the room below keeps the top edge too: the sheet
        // ends above the window's bottom margin and its content scrolls.
        root->setProperty("fill", 600);
        QTRY_COMPARE(qRound(y() + height()), kWindowHeight - 24);
        QCOMPARE(y(), top);

        // A window too short for a useful part of the form below the kept top
        // raises the sheet as far as it must, and no further.
        window.resize(800, 400);
        root->setSize(QSizeF(800, 400));
        QTRY_COMPARE(qRound(y() + height()), 400 - 24);
        QVERIFY(y() < top);
        QCOMPARE(qRound(height()), 320);
        // Given its height back, the window shows the sheet at its kept top again.
        window.resize(800, kWindowHeight);
        root->setSize(QSizeF(800, kWindowHeight));
        QTRY_COMPARE(y(), top);

        // The next opening is clean again and centred anew; a model whose request
        // still runs keeps its line.
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        root->setProperty("fill", 200);
        kept->setProperty("errorText", QStringLiteral("Could not save."));
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(kept->property("errorText").toString(), QString());
        QCOMPARE(qRound(y()), qRound((kWindowHeight - height()) / 2));

        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        kept->setProperty("errorText", QStringLiteral("Still saving elsewhere."));
        kept->setProperty("busy", true);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(kept->property("errorText").toString(), QStringLiteral("Still saving elsewhere."));

        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
    }

    // A title longer than the room between the bar's buttons (a two-digit count in
    // Spanish beside a long confirming button) is read whole, on a second line.
    void aLongTitleIsReadWhole()
    {
        WarningLog warnings;
        WarningLog::messages().clear();
        const QByteArray source = R"(
import QtQuick
import QtQuick.Layouts
ColumnLayout {
    width: 520
    SheetBar {
        title: "Marcar 12 como muertas"
        cancelText: "Cancelar"
        confirmText: "Marcar como destruidas"
        destructive: true
    }
}
)";
        QQmlComponent component(&m_engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/Tilmora/SheetBarCase.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(520, 200);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *title = nullptr;
        for (QQuickItem *item : root->findChildren<QQuickItem *>())
            if (item->property("text").toString() == QLatin1String("Marcar 12 como muertas") &&
                item->property("truncated").isValid())
                title = item;
        QVERIFY(title);
        QTRY_VERIFY(title->width() > 0);
        QVERIFY(!title->property("truncated").toBool());
        QVERIFY2(warnings.messages().isEmpty(), qPrintable(warnings.messages().join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestSheetFrame)
#include "tst_sheetframe.moc"
