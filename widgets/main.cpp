#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <optional>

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

namespace {
const char kUsage[] = "Usage: tilmora-widgets [--help]\n"
                      "\n"
                      "Opens the Tilmora widget board: the operations widgets drawn from the figures\n"
                      "the Tilmora app stores for them in the user's data folder. It needs no sign-in;\n"
                      "a click on a widget brings the app forward at that widget's screen.\n"
                      "\n"
                      "Options:\n"
                      "  -h, --help  Print this text and quit.\n"
                      "\n"
                      "Qt's own options (-platform, -display, ...) are taken as every Qt program takes them.\n";

// Asked for help: answered on the terminal before a display is opened, so it
// works without one.
std::optional<int> answerArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-help" || arg == "-?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}
} // namespace

// The widget board: reads nothing but the snapshots the app stores and needs no sign-in.
int main(int argc, char **argv)
{
    if (const auto answered = answerArguments(argc, argv))
        return *answered;
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tilmora"));
    QGuiApplication::setApplicationName(QStringLiteral("TilmoraWidgets"));
    // Whatever Qt did not take is not the board's either: say so rather than ignore it.
    if (const QStringList rest = QCoreApplication::arguments().mid(1); !rest.isEmpty()) {
        std::fprintf(stderr, "tilmora-widgets: unknown argument \"%s\"\n\n%s", qPrintable(rest.first()), kUsage);
        return 2;
    }
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/TilmoraWidgets/Main.qml")));
    reportFirstFrame(engine);
    return app.exec();
}
