#include "TestMain.h"
#include "shell/AppModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

// Views reach the app's one model and push manager as QML singletons.
class TestAppModelQml : public QObject
{
    Q_OBJECT

private slots:
    void singletonIsTheAppsModel()
    {
        AppModel model;
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Tilmora\nQtObject {\n"
                          "  property bool loading: AppModel.phase === AppModel.Loading\n"
                          "  property var model: AppModel\n"
                          "  property string farm: PushManager.pendingFarmId\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("loading").toBool(), true);
        QCOMPARE(object->property("model").value<QObject *>(), &model);
    }
};

TL_TEST_GUILESS_MAIN(TestAppModelQml)
#include "tst_appmodelqml.moc"
