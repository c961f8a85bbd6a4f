#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TilmoraWidgetsPlugin)

namespace {
// A start-up measurement (TL_REPORT_START_FRAMES) names the board's first frame,
// with every placed widget drawn, on standard output, then quits.
void reportFirstFrame(QQmlApplicationEngine &engine)
{
    if (!qEnvironmentVariableIsSet("TL_REPORT_START_FRAMES"))
        return;
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("first-frame\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        },
        Qt::SingleShotConnection);
}
} // namespace

// The widget board: reads nothing but the snapshots the app stores and needs no sign-in.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tilmora"));
    QGuiApplication::setApplicationName(QStringLiteral("TilmoraWidgets"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/TilmoraWidgets/Main.qml")));
    reportFirstFrame(engine);
    return app.exec();
}
