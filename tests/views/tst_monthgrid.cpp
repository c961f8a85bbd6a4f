// The date-only picker: the month grid moves by keyboard, turns the month at
// its edges, never hands out a day before its minimum, and the field built
// on it offers only the months from the minimum on.

#include "TestMain.h"
#include "WarningLog.h"
#include "i18n/Translator.h"

#include <QDate>
#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

QDate monthGridDay(const QVariant &value)
{
    return value.toDateTime().toLocalTime().date();
}

QDateTime monthGridMidnight(QDate day)
{
    return QDateTime(day, QTime(0, 0));
}

} // namespace

class TestMonthGrid : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<WarningLog> m_warnings;

    std::unique_ptr<QQuickItem> make(const QString &file, const QVariantMap &properties)
    {
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/%1.qml").arg(file)));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(object.release()));
        item->setParentItem(m_window.contentItem());
        return item;
    }

private slots:
    void initTestCase()
    {
        m_warnings = std::make_unique<WarningLog>();
        m_window.resize(600, 600);
        m_window.show();
    }

    void cleanup()
    {
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(QLatin1Char('\n'))));
    }

    void cleanupTestCase() { m_warnings.reset(); }

    void keysMoveTheDay_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QDate>("expected");
        QTest::addColumn<int>("expectedMonth");

        QTest::newRow("right") << QDate(2026, 12, 14) << int(Qt::Key_Right) << QDate(2026, 12, 15) << 11;
        QTest::newRow("left") << QDate(2026, 12, 14) << int(Qt::Key_Left) << QDate(2026, 12, 13) << 11;
        QTest::newRow("down a week") << QDate(2026, 12, 14) << int(Qt::Key_Down) << QDate(2026, 12, 21) << 11;
        QTest::newRow("up a week") << QDate(2026, 12, 14) << int(Qt::Key_Up) << QDate(2026, 12, 7) << 11;
        QTest::newRow("right past the month turns it")
            << QDate(2026, 12, 31) << int(Qt::Key_Right) << QDate(2027, 1, 1) << 0;
        QTest::newRow("up past the month turns it back")
            << QDate(2026, 12, 3) << int(Qt::Key_Up) << QDate(2026, 11, 26) << 10;
        QTest::newRow("page down keeps the day")
            << QDate(2026, 12, 14) << int(Qt::Key_PageDown) << QDate(2027, 1, 14) << 0;
        QTest::newRow("page down to a shorter month")
            << QDate(2027, 1, 31) << int(Qt::Key_PageDown) << QDate(2027, 2, 28) << 1;
        QTest::newRow("page up") << QDate(2026, 12, 14) << int(Qt::Key_PageUp) << QDate(2026, 11, 14) << 10;
    }

    void keysMoveTheDay()
    {
        QFETCH(QDate, start);
        QFETCH(int, key);
        QFETCH(QDate, expected);
        QFETCH(int, expectedMonth);

        auto grid = make(QStringLiteral("MonthGrid"), {{QStringLiteral("month"), start.month() - 1},
                                                       {QStringLiteral("year"), start.year()},
                                                       {QStringLiteral("currentDate"), monthGridMidnight(start)}});
        QVERIFY(grid);
        grid->forceActiveFocus();
        QTRY_VERIFY(grid->hasActiveFocus());
        QTest::keyClick(&m_window, Qt::Key(key));
        QCOMPARE(monthGridDay(grid->property("currentDate")), expected);
        QCOMPARE(grid->property("month").toInt(), expectedMonth);
        QCOMPARE(grid->property("year").toInt(), expected.year());
    }

    void homeAndEndStayInTheWeek()
    {
        // Monday first: the week of Thursday 17 December 2026 runs from the 14th to the 20th.
        auto grid = make(QStringLiteral("MonthGrid"),
                         {{QStringLiteral("month"), 11},
                          {QStringLiteral("year"), 2026},
                          {QStringLiteral("locale"), QVariant::fromValue(QLocale(QLocale::Spanish, QLocale::Spain))},
                          {QStringLiteral("currentDate"), monthGridMidnight(QDate(2026, 12, 17))}});
        QVERIFY(grid);
        grid->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Home);
        QCOMPARE(monthGridDay(grid->property("currentDate")), QDate(2026, 12, 14));
        QTest::keyClick(&m_window, Qt::Key_End);
        QCOMPARE(monthGridDay(grid->property("currentDate")), QDate(2026, 12, 20));
    }

    void keysStopAtTheMinimum()
    {
        auto grid =
            make(QStringLiteral("MonthGrid"), {{QStringLiteral("month"), 0},
                                               {QStringLiteral("year"), 2027},
                                               {QStringLiteral("minimumDate"), monthGridMidnight(QDate(2026, 12, 14))},
                                               {QStringLiteral("currentDate"), monthGridMidnight(QDate(2027, 1, 2))}});
        QVERIFY(grid);
        QSignalSpy picked(grid.get(), SIGNAL(picked(QDateTime)));
        grid->forceActiveFocus();

        QTest::keyClick(&m_window, Qt::Key_Up);
        QCOMPARE(monthGridDay(grid->property("currentDate")), QDate(2026, 12, 26));
        QTest::keyClick(&m_window, Qt::Key_PageUp);
        QCOMPARE(monthGridDay(grid->property("currentDate")), QDate(2026, 12, 14));
        QCOMPARE(grid->property("month").toInt(), 11);
        QTest::keyClick(&m_window, Qt::Key_Left);
        QCOMPARE(monthGridDay(grid->property("currentDate")), QDate(2026, 12, 14));

        QTest::keyClick(&m_window, Qt::Key_Return);
        QCOMPARE(picked.count(), 1);
        const QDateTime day = picked.first().first().toDateTime().toLocalTime();
        QCOMPARE(day.date(), QDate(2026, 12, 14));
        QCOMPARE(day.time(), QTime(0, 0));
    }

    void clickPicksTheDayUnderThePointer()
    {
        // December 2026 starts on a Tuesday: with Sunday first, the 1st is the third cell.
        auto grid =
            make(QStringLiteral("MonthGrid"),
                 {{QStringLiteral("month"), 11},
                  {QStringLiteral("year"), 2026},
                  {QStringLiteral("locale"), QVariant::fromValue(QLocale(QLocale::English, QLocale::UnitedStates))},
                  {QStringLiteral("minimumDate"), monthGridMidnight(QDate(2026, 12, 2))}});
        QVERIFY(grid);
        QSignalSpy picked(grid.get(), SIGNAL(picked(QDateTime)));
        const qreal cell = grid->property("cellSize").toReal();
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, grid->mapToScene(QPointF(2.5 * cell, 0.5 * cell)).toPoint());
        QCOMPARE(picked.count(), 0); // the 1st is before the minimum
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, grid->mapToScene(QPointF(3.5 * cell, 0.5 * cell)).toPoint());
        QCOMPARE(picked.count(), 1);
        QCOMPARE(monthGridDay(picked.first().first()), QDate(2026, 12, 2));
    }

    void fieldStopsAtTheMinimumMonth()
    {
        auto field = make(QStringLiteral("DateField"),
                          {{QStringLiteral("date"), monthGridMidnight(QDate(2027, 1, 10))},
                           {QStringLiteral("minimumDate"), monthGridMidnight(QDate(2026, 12, 14))}});
        QVERIFY(field);
        QMetaObject::invokeMethod(field.get(), "clicked");
        QVERIFY(!field->property("atMinimumMonth").toBool());
        QTRY_VERIFY(QGuiApplication::focusObject() && QGuiApplication::focusObject()->property("cellSize").isValid());
        QTest::keyClick(&m_window, Qt::Key_PageUp);
        QVERIFY(field->property("atMinimumMonth").toBool());

        QSignalSpy picked(field.get(), SIGNAL(picked(QDateTime)));
        QTest::keyClick(&m_window, Qt::Key_Return);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(monthGridDay(picked.first().first()), QDate(2026, 12, 14));
    }

    // The weekday initials are in the app's language, whatever the process's
    // own locale (a machine left at C numbered them "1" to "7").
    void weekdaysAreNamedInTheAppsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("wednesday");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("W");
        QTest::newRow("Spanish") << QStringLiteral("es") << QStringLiteral("X");
    }
    void weekdaysAreNamedInTheAppsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, wednesday);
        const QString before = Translator::shared().locale();
        const auto restore = qScopeGuard([&] { Translator::shared().selectLocale(before); });
        Translator::shared().selectLocale(language);
        auto row = make(QStringLiteral("DayOfWeekRow"), {});
        QVERIFY(row);
        QStringList names;
        for (QQuickItem *cell : row->childItems())
            if (cell->property("text").isValid())
                names.append(cell->property("text").toString());
        QCOMPARE(names.size(), 7);
        for (const QString &name : names) {
            bool number = false;
            name.toInt(&number);
            QVERIFY2(!name.isEmpty() && !number, qPrintable(names.join(u' ')));
        }
        QVERIFY2(names.contains(wednesday), qPrintable(names.join(u' ')));
    }

    // The month opens where it fits: below a field at the top of the window,
    // above one at its bottom, inside the window either way.
    void calendarOpensWhereItFits_data()
    {
        QTest::addColumn<qreal>("fieldY");
        QTest::addColumn<bool>("below");
        QTest::newRow("near the top") << qreal(20) << true;
        QTest::newRow("near the bottom") << qreal(550) << false;
    }
    void calendarOpensWhereItFits()
    {
        QFETCH(qreal, fieldY);
        QFETCH(bool, below);
        auto field =
            make(QStringLiteral("DateField"), {{QStringLiteral("date"), monthGridMidnight(QDate(2027, 1, 10))}});
        QVERIFY(field);
        field->setY(fieldY);
        QMetaObject::invokeMethod(field.get(), "clicked");
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = [&]() -> QQuickItem * {
            for (QObject *o : field->findChildren<QObject *>())
                if (o->inherits("QQuickPopup") && o->property("opened").toBool())
                    return o->property("background").value<QQuickItem *>();
            return nullptr;
        }()));
        const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QVERIFY2(QRectF(0, 0, m_window.width(), m_window.height()).contains(shown),
                 qPrintable(QString::number(shown.top())));
        if (below)
            QVERIFY(shown.top() >= fieldY + field->height() - 1);
        else
            QVERIFY(shown.bottom() <= fieldY + 1);
        QTest::keyClick(&m_window, Qt::Key_Escape);
    }
};

TL_TEST_MAIN(TestMonthGrid)
#include "tst_monthgrid.moc"
