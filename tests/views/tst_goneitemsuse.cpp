// The use-test harness handed an item that goes away while a step waits: a row
// found before a list was read again, a field that goes as it is clicked. The
// step fails and says so, and touches nothing that is gone (under the
// sanitizers a touch of the freed item would end the program instead).
#include "TestMain.h"
#include "UseSession.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>

class TestGoneItemsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // A card over the screen with a text, a list and a field.
    QQuickItem *addCard()
    {
        QQmlComponent component(qmlEngine(use.window()));
        component.setData(R"(import QtQuick
import QtQuick.Controls
Rectangle {
    width: 400
    height: 300
    z: 1000
    color: "white"
    Column {
        Label { text: "Inside" }
        ListView { width: 200; height: 100; model: 20; delegate: Label { required property int index; text: "Row " + index } }
        TextField { width: 200; placeholderText: "Gone once focused" }
    }
}
)",
                          QUrl(QStringLiteral("qrc:/Tilmora/GoneItemsCard.qml")));
        auto *card = qobject_cast<QQuickItem *>(component.create());
        if (!card) {
            qWarning() << component.errorString();
            return nullptr;
        }
        card->setParent(use.window());
        card->setParentItem(use.window()->contentItem());
        return card;
    }

    // Destroys `card` at once, as a list read again destroys its rows, when
    // the events run next: inside the step's first wait.
    void destroySoon(QQuickItem *card)
    {
        QTimer::singleShot(0, this, [held = QPointer<QQuickItem>(card)] { delete held.data(); });
    }

private slots:
    void initTestCase() { QVERIFY(use.startScreen(DemoUser::Owner, QStringLiteral("NotBuiltView"))); }
    void cleanup() { use.cleanup(); }

    // Each step that waits inside an item, or on it, while it goes away.
    void aStepFailsWhenWhatItWaitsInGoes_data()
    {
        QTest::addColumn<int>("step");
        const QStringList steps{QStringLiteral("find"),         QStringLiteral("find a pattern"),
                                QStringLiteral("waitForText"),  QStringLiteral("waitForGone"),
                                QStringLiteral("waitForCount"), QStringLiteral("click"),
                                QStringLiteral("clickType"),    QStringLiteral("fits"),
                                QStringLiteral("listsAtTop"),   QStringLiteral("waitForProperty")};
        for (int step = 0; step < steps.size(); ++step)
            QTest::newRow(qPrintable(steps.at(step))) << step;
    }
    void aStepFailsWhenWhatItWaitsInGoes()
    {
        QFETCH(int, step);
        QQuickItem *card = addCard();
        QVERIFY(card);
        QVERIFY(use.findNow(QStringLiteral("Inside"), card));
        const std::function<bool()> steps[] = {
            [&] { return use.find(QStringLiteral("Nowhere"), card, 3000) != nullptr; },
            [&] { return use.find(QRegularExpression(QStringLiteral("^Nowhere")), card, 3000) != nullptr; },
            [&] { return use.waitForText(QStringLiteral("Nowhere"), 3000, card); },
            [&] { return use.waitForGone(QStringLiteral("Inside"), 3000, card); },
            [&] { return use.waitForCount(QStringLiteral("Inside"), 2, 3000, card); },
            [&] { return use.click(QStringLiteral("Nowhere"), card); },
            [&] { return use.clickType(QStringLiteral("Nowhere"), card); },
            [&] { return use.fits(card); },
            [&] { return use.listsAtTop(card); },
            [&] { return use.waitForProperty(card, "opacity", 0.5, 3000); },
        };
        destroySoon(card);
        QEXPECT_FAIL("", "the item handed to the step goes away while it waits", Continue);
        const bool done = steps[step]();
        QVERIFY(!done);
        QVERIFY2(use.lastFailure().contains(QLatin1String("went away")), qPrintable(use.lastFailure()));
    }

    // A field that goes away as it takes the focus is not typed into.
    void typingFailsWhenTheFieldGoes()
    {
        QQuickItem *card = addCard();
        QVERIFY(card);
        QQuickItem *field = use.findNow(QStringLiteral("Gone once focused"), card);
        QVERIFY(field);
        // Once the click has given it the focus, as a form that closes on it.
        connect(
            field, &QQuickItem::activeFocusChanged, this,
            [held = QPointer<QQuickItem>(card)](bool focus) {
                if (focus)
                    delete held.data();
            },
            Qt::QueuedConnection);
        QEXPECT_FAIL("", "the field goes away once clicked", Continue);
        const bool typed = use.type(QStringLiteral("Gone once focused"), QStringLiteral("typed"), card);
        QVERIFY(!typed);
        QVERIFY2(use.lastFailure().contains(QLatin1String("went away")), qPrintable(use.lastFailure()));
    }
};

TL_TEST_MAIN(TestGoneItemsUse)
#include "tst_goneitemsuse.moc"
