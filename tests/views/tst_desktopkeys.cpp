// Desktop manners of the shared controls: a menu closes once a choice is made,
// even when the choice rebuilds its options; a sheet opens ready to type into;
// a picker row reached by Tab shows its focus ring; Enter walks the welcome.

#include "TestMain.h"
#include "WarningLog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

QObject *desktopKeysChild(QObject *root, const char *classPart)
{
    for (QObject *child : root->findChildren<QObject *>())
        if (QString::fromLatin1(child->metaObject()->className()).contains(QLatin1String(classPart)))
            return child;
    return nullptr;
}

} // namespace

class TestDesktopKeys : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<WarningLog> m_warnings;

    std::unique_ptr<QQuickWindow> window(const QByteArray &body)
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Tilmora\n"
                          "ApplicationWindow { width: 700; height: 600; visible: true\n" +
                              body + "\n}\n",
                          QUrl(QStringLiteral("qrc:/desktopkeys.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        std::unique_ptr<QQuickWindow> result(qobject_cast<QQuickWindow *>(object.release()));
        if (result && !QTest::qWaitForWindowExposed(result.get()))
            return nullptr;
        return result;
    }

private slots:
    void initTestCase()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        m_warnings = std::make_unique<WarningLog>();
    }

    void cleanup()
    {
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    void cleanupTestCase() { m_warnings.reset(); }

    // Choosing a building rebuilds the spot options; the menu still closes,
    // and the choice is made.
    void pickerMenuClosesAfterAChoice()
    {
        const auto win =
            window("property alias row: picker\n"
                   "PickerRow { id: picker; width: 400; title: \"Building\"\n"
                   "  property string chosen: \"a\"\n"
                   "  currentValue: chosen\n"
                   "  options: chosen === \"a\" ? [{value: \"a\", label: \"Alpha\"}, {value: \"b\", label: "
                   "\"Beta\"}]\n"
                   "                           : [{value: \"a\", label: \"Alpha\"}, {value: \"b\", label: "
                   "\"Beta\"}, {value: \"c\", label: \"Gamma\"}]\n"
                   "  onActivated: function(value) { chosen = value } }");
        QVERIFY(win);
        auto *row = win->property("row").value<QQuickItem *>();
        QVERIFY(row);
        QObject *menu = desktopKeysChild(row, "AppMenu_QMLTYPE");
        QVERIFY(menu);

        QTest::mouseClick(win.get(), Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, 10)).toPoint());
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *beta = nullptr;
        QVERIFY(QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, beta), Q_ARG(int, 1)));
        QVERIFY(beta);
        QCOMPARE(beta->property("text").toString(), QStringLiteral("Beta"));

        QTest::mouseClick(win.get(), Qt::LeftButton, {},
                          beta->mapToScene(QPointF(beta->width() / 2, beta->height() / 2)).toPoint());
        QCOMPARE(row->property("chosen").toString(), QStringLiteral("b"));
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // A menu opened from a button near the window's bottom edge: a double
    // click on the button must not choose an item with its second click.
    void doubleClickedOpenerChoosesNothing()
    {
        const auto win =
            window("property alias menu: menu\n"
                   "property alias opener: opener\n"
                   "property string chosen\n"
                   "AppButton { id: opener; x: 40; y: parent.height - height - 12; text: \"Add reminder\"\n"
                   "  onClicked: menu.openUnder(opener, 0)\n"
                   "  AppMenu { id: menu\n"
                   "    AppMenuItem { text: \"1 day before\"; onTriggered: chosen = text }\n"
                   "    AppMenuItem { text: \"7 days before\"; onTriggered: chosen = text }\n"
                   "    AppMenuItem { text: \"30 days before\"; onTriggered: chosen = text }\n"
                   "    AppMenuItem { text: \"Custom…\"; onTriggered: chosen = text }\n"
                   "  } }");
        QVERIFY(win);
        auto *opener = win->property("opener").value<QQuickItem *>();
        QObject *menu = win->property("menu").value<QObject *>();
        QVERIFY(opener && menu);
        const QPoint at = opener->mapToScene(QPointF(opener->width() / 2, opener->height() / 2)).toPoint();
        QTest::mouseDClick(win.get(), Qt::LeftButton, {}, at);
        QTest::qWait(200);
        QCOMPARE(win->property("chosen").toString(), QString());
        QVERIFY(menu->property("opened").toBool());
        // Above the button, clear of it.
        auto *card = menu->property("background").value<QQuickItem *>();
        QVERIFY(card);
        QVERIFY(card->mapToScene(QPointF(0, card->height())).y() <= opener->mapToScene(QPointF(0, 0)).y());
    }

    // The first field that takes typing gets the focus, past buttons and a
    // read-only field; a sheet's own choice of field still wins.
    void sheetOpensWithFocusInItsFirstField()
    {
        const auto win = window("property alias sheet: form\n"
                                "property alias expected: name\n"
                                "Sheet { id: form\n"
                                "  ColumnLayout {\n"
                                "    AppButton { text: \"Cancel\" }\n"
                                "    AppTextField { readOnly: true; text: \"fixed\" }\n"
                                "    AppTextField { id: name }\n"
                                "    AppTextField {}\n"
                                "  } }");
        QVERIFY(win);
        QObject *sheet = win->property("sheet").value<QObject *>();
        auto *expected = win->property("expected").value<QQuickItem *>();
        QVERIFY(sheet && expected);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_VERIFY(expected->hasActiveFocus());
        for (const char key : {'B', 'e', 'd', ' ', '4'})
            QTest::keyClick(win.get(), key);
        QCOMPARE(expected->property("text").toString(), QStringLiteral("Bed 4"));
    }

    void pickerRowShowsItsFocusRing()
    {
        const auto win = window("property alias row: picker\n"
                                "Column { AppButton { id: before; text: \"Before\"; focus: true }\n"
                                "  PickerRow { id: picker; width: 400; title: \"Spot\"\n"
                                "    options: [{value: \"a\", label: \"Alpha\"}]; currentValue: \"a\" } }");
        QVERIFY(win);
        auto *row = win->property("row").value<QQuickItem *>();
        QVERIFY(row);
        auto *ring = qobject_cast<QQuickItem *>(desktopKeysChild(row, "FocusFrame_QMLTYPE"));
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());
        row->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(row->property("visualFocus").toBool());
        QVERIFY(!row->property("hovered").toBool());
        QVERIFY(ring->isVisible());
    }

    // A box count typed out of range holds "Pack" back and says why beside it.
    void packSaysWhyItWaits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << QString() << QStringLiteral("At least one box.");
        QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("At least one box.");
        QTest::newRow("51") << QStringLiteral("51") << QStringLiteral("At most 50 boxes.");
        QTest::newRow("12") << QStringLiteral("12") << QString();
    }

    void packSaysWhyItWaits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        const auto win = window("property alias sheet: pack\n"
                                "PackHarvestSheet { id: pack; harvestId: \"h\" }");
        QVERIFY(win);
        QObject *sheet = win->property("sheet").value<QObject *>();
        QVERIFY(sheet);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem *count = nullptr;
        for (auto *field : sheet->findChildren<QQuickItem *>())
            if (QString::fromLatin1(field->metaObject()->className()).startsWith(QLatin1String("AppTextField")) &&
                field->property("text").toString() == QStringLiteral("1"))
                count = field;
        QVERIFY(count);
        count->setProperty("text", typed);
        QCOMPARE(sheet->property("boxCountProblem").toString(), problem);
        QStringList lines;
        for (auto *line : sheet->findChildren<QQuickItem *>())
            if (QString::fromLatin1(line->metaObject()->className()).startsWith(QLatin1String("ErrorLine")) &&
                line->isVisible())
                lines << line->property("text").toString();
        QCOMPARE(lines, problem.isEmpty() ? QStringList() : QStringList{problem});
        if (!problem.isEmpty())
            QVERIFY(!sheet->property("confirmEnabled").toBool());
    }

    void enterWalksTheWelcome()
    {
        const auto win = window("property alias welcome: slides\n"
                                "WelcomeView { id: slides; anchors.fill: parent }");
        QVERIFY(win);
        QObject *welcome = win->property("welcome").value<QObject *>();
        QVERIFY(welcome);
        QObject *pager = desktopKeysChild(welcome, "SwipeView");
        QVERIFY(pager);
        QSignalSpy done(welcome, SIGNAL(done()));
        QTRY_VERIFY(qobject_cast<QQuickItem *>(welcome)->hasActiveFocus());
        for (int slide = 1; slide < 4; ++slide) {
            QTest::keyClick(win.get(), Qt::Key_Return);
            QTRY_COMPARE(pager->property("currentIndex").toInt(), slide);
        }
        QCOMPARE(done.count(), 0);
        QTest::keyClick(win.get(), Qt::Key_Enter);
        QCOMPARE(done.count(), 1);
    }
};

TL_TEST_MAIN(TestDesktopKeys)
#include "tst_desktopkeys.moc"
