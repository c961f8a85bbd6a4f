// The reference of the start-up measurement: a bare Qt Quick window of the
// app's size with one label, built with the same compiler, flags and Qt. It
// writes "first-frame" to standard output at its first frame and quits.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window {\n"
                                      "    width: 1100; height: 760; visible: true\n"
                                      "    Text { anchors.centerIn: parent; text: \"Tilmora\" }\n"
                                      "}\n"));
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        std::printf("first-frame\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
