#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TilmoraPlugin)

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tilmora"));
    QGuiApplication::setApplicationName(QStringLiteral("Tilmora"));

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Tilmora/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
