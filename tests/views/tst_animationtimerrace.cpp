#include "TestMain.h"
#include "UseSession.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

// Qt 6.4's animation timer stops its driver a second time when a timer (a
// QML Timer or a PauseAnimation, such as a scroll bar's fade) is the only
// thing to start just as the stop of the last animation is still queued: it
// logs "QUnifiedTimer::stopAnimationDriver: driver is not running" and runs
// the timer all the same. The walks met it right after a farm was chosen,
// as the lists reload and their loading marks and scroll bars animate. Here
// that order of events is made on purpose in the app's window: the session
// takes the line as Qt's own, and the timer still fires.
class TestAnimationTimerRace : public QObject
{
    Q_OBJECT
    UseSession use;

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Viewer)); }
    void cleanup() { use.cleanup(); }

    void aTimerStartsAloneAsTheLastAnimationStops()
    {
        QVERIFY(use.waitForLoads());
        QQmlEngine *engine = qmlEngine(use.window());
        QVERIFY(engine);
        QQmlComponent component(engine);
        component.setData(R"(import QtQuick
Item {
    id: root
    property int fired: 0
    Item { id: moved }
    NumberAnimation { id: slide; target: moved; property: "x"; from: 0; to: 100; duration: 60000 }
    Timer { id: brief; interval: 200 }
    Timer { id: fade; interval: 200; onTriggered: root.fired += 1 }
    function startSlide() { slide.start() }
    function stopSlide() { slide.stop() }
    function flicker() { brief.start(); brief.stop() }
    function startFade() { fade.start() }
})",
                          QUrl(QStringLiteral("qrc:/tests/AnimationTimerRace.qml")));
        std::unique_ptr<QObject> race(component.create());
        QVERIFY2(race, qPrintable(component.errorString()));
        // Twice: the second time comes after the timer of the first ran out.
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(QMetaObject::invokeMethod(race.get(), "startSlide"));
            QTest::qWait(100);
            // The slide, the only animation, stops (its timer's stop is
            // queued); a timer starts and stops at once (the start of
            // animations is queued behind it); between the two, the fade
            // starts, alone.
            QVERIFY(QMetaObject::invokeMethod(race.get(), "stopSlide"));
            QMetaObject::invokeMethod(
                race.get(), [&race] { QMetaObject::invokeMethod(race.get(), "startFade"); }, Qt::QueuedConnection);
            QVERIFY(QMetaObject::invokeMethod(race.get(), "flicker"));
            QTRY_COMPARE_WITH_TIMEOUT(race->property("fired").toInt(), round, 5000);
        }
    }
};

TL_TEST_MAIN(TestAnimationTimerRace)
#include "tst_animationtimerrace.moc"
