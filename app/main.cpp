#include "AppInstanceChannel.h"
#include "TilmoraConfig.h"
#include "backend/PrivateFiles.h"
#include "backend/RuntimeConfig.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppInstance.h"
#include "shell/AppModel.h"
#include "shell/Router.h"
#include "shell/ScanPreviewFlags.h"
#include "shell/SettingsKeys.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

Q_IMPORT_QML_PLUGIN(TilmoraPlugin)
Q_IMPORT_QML_PLUGIN(TilmoraLabsPlugin)

Q_LOGGING_CATEGORY(lcEntry, "tilmora.entry")

namespace {

// A demo launch signs in by itself when no session is stored, with the
// credentials the launcher passes (TL_DEMO_EMAIL and TL_DEMO_PASSWORD).
void signInForDemo(AppModel &model)
{
    const QString email = qEnvironmentVariable(LaunchEnvironment::kDemoEmail);
    const QString password = qEnvironmentVariable("TL_DEMO_PASSWORD");
    if (email.isEmpty() || password.isEmpty())
        return;
    QObject::connect(&model, &AppModel::phaseChanged, &model, [&model, email, password] {
        static bool tried = false;
        if (tried || model.phase() != AppModel::SignedOut)
            return;
        tried = true;
        model.signIn(email, password);
    });
    QObject::connect(&model, &AppModel::signInFinished, &model, [](const QString &errorText) {
        if (!errorText.isEmpty())
            qCWarning(lcEntry) << "Demo sign-in failed:" << errorText;
    });
}

// Selects each root tab the user may see, settings last, one per step, then
// calls `done`. The tabs are read at each step: the permissions arrive with
// the signed-in root.
void visitEveryTab(QQmlApplicationEngine &engine, std::function<void()> done)
{
    bool ok = false;
    const int step = qEnvironmentVariableIntValue("TL_SCREENSHOT_TAB_MS", &ok);
    auto *timer = new QTimer(&engine);
    timer->setInterval(ok && step > 0 ? step : 1500);
    auto next = std::make_shared<qsizetype>(0);
    const auto visit = [timer, next, done = std::move(done)] {
        Router &router = Router::shared();
        const QStringList tabs = router.visibleTabs() << QStringLiteral("settings");
        if (*next >= tabs.size()) {
            timer->stop();
            done();
            return;
        }
        router.selectTab(tabs.at((*next)++));
    };
    QObject::connect(timer, &QTimer::timeout, timer, visit);
    visit();
    timer->start();
}

// The first shown, enabled item named `name` (its text, a row's title, tool tip
// or accessible name, in the source text or the app's language) that can be
// clicked.
QQuickItem *screenshotTarget(QQuickItem *root, const QString &name)
{
    const QString shown = translated(name);
    const auto named = [&](const QString &text) { return !text.isEmpty() && (text == name || text == shown); };
    QList<QQuickItem *> items{root};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->isEnabled() && item->metaObject()->indexOfSignal("clicked()") >= 0) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            if (named(item->property("text").toString()) || named(item->property("title").toString()) ||
                named(item->property("toolTip").toString()) ||
                (accessible && named(accessible->text(QAccessible::Name))))
                return item;
        }
        items += item->childItems();
    }
    return nullptr;
}

// Clicks the named items one by one, a wait before each and before the picture.
void screenshotStep(QQmlApplicationEngine &engine, const QString &out, QStringList clicks, int delay)
{
    QTimer::singleShot(delay, &engine, [&engine, out, clicks, delay]() mutable {
        const auto roots = engine.rootObjects();
        auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
        if (window && !clicks.isEmpty()) {
            const QString name = clicks.takeFirst();
            if (QQuickItem *target = screenshotTarget(window->contentItem(), name))
                QMetaObject::invokeMethod(target, "clicked");
            else
                qCWarning(lcEntry) << "Nothing to click named" << name;
            screenshotStep(engine, out, clicks, delay);
            return;
        }
        const bool saved = window && window->grabWindow().save(out);
        if (!saved)
            qCWarning(lcEntry) << "Could not write the screenshot to" << out;
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// A screenshot launch (TL_SCREENSHOT_TAB, which the root view opens) writes the
// window to TL_SCREENSHOT_OUT once signed in and settled (3 s, or
// TL_SCREENSHOT_DELAY_MS, e.g. for translations to arrive), then quits. The
// window takes TL_SCREENSHOT_SIZE ("480x900"); TL_SCREENSHOT_FARM narrows the
// app to the farm of that name, so the spaces tab shows its page. The tab
// "signin" pictures the sign-in screen instead (launched without a demo
// sign-in and without a stored session); "every" opens each root tab the
// user may see in turn, one every TL_SCREENSHOT_TAB_MS (1.5 s), and pictures
// the last (the benchmark's peak memory once every tab was built).
// TL_SCREENSHOT_CLICK names buttons or rows to click one after the other
// before the picture, '|' between them ("GV-2026-014" opens that harvest,
// "Add plants" the sheet of that name).
void writeScreenshotWhenSignedIn(AppModel &model, QQmlApplicationEngine &engine)
{
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_OUT");
    if (!qEnvironmentVariableIsSet(LaunchEnvironment::kScreenshotTab) || out.isEmpty())
        return;
    const AppModel::Phase shownPhase =
        qEnvironmentVariable(LaunchEnvironment::kScreenshotTab) == QLatin1String("signin") ? AppModel::SignedOut
                                                                                           : AppModel::SignedIn;
    const QString farmName = qEnvironmentVariable("TL_SCREENSHOT_FARM");
    if (!farmName.isEmpty()) {
        QObject::connect(&model, &AppModel::farmsChanged, &model, [&model, farmName] {
            for (const auto &farm : model.farms()) {
                if (farm.name == farmName && model.selectedFarmId() != farm.id)
                    model.setSelectedFarmId(farm.id);
            }
        });
    }
    QObject::connect(&model, &AppModel::phaseChanged, &model, [&model, &engine, out, shownPhase] {
        static bool shown = false;
        if (shown || model.phase() != shownPhase)
            return;
        shown = true;
        const QStringList size = qEnvironmentVariable("TL_SCREENSHOT_SIZE").split(u'x');
        const auto roots = engine.rootObjects();
        if (auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
            window && size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) {
            window->resize(size[0].toInt(), size[1].toInt());
        }
        bool ok = false;
        const int delay = qEnvironmentVariableIntValue("TL_SCREENSHOT_DELAY_MS", &ok);
        const int settle = ok && delay > 0 ? delay : 3000;
        if (qEnvironmentVariable(LaunchEnvironment::kScreenshotTab) == QLatin1String("every")) {
            QTimer::singleShot(settle, &engine, [&engine, out] {
                visitEveryTab(engine, [&engine, out] { screenshotStep(engine, out, {}, 0); });
            });
        } else {
            const QStringList clicks = qEnvironmentVariable("TL_SCREENSHOT_CLICK").split(u'|', Qt::SkipEmptyParts);
            screenshotStep(engine, out, clicks, settle);
        }
    });
}

// A screenshot launch of a design lab (TL_SCREENSHOT_OUT with --design-lab)
// pictures the window once the lab has settled (TL_SCREENSHOT_DELAY_MS, 3 s),
// at TL_SCREENSHOT_SIZE, and quits.
void writeScanPreviewScreenshot(QQmlApplicationEngine &engine)
{
    const QString out = qEnvironmentVariable("TL_SCREENSHOT_OUT");
    if (out.isEmpty())
        return;
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    const QStringList size = qEnvironmentVariable("TL_SCREENSHOT_SIZE").split(u'x');
    if (window && size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
        window->resize(size[0].toInt(), size[1].toInt());
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("TL_SCREENSHOT_DELAY_MS", &ok);
    const QStringList clicks = qEnvironmentVariable("TL_SCREENSHOT_CLICK").split(u'|', Qt::SkipEmptyParts);
    screenshotStep(engine, out, clicks, ok && delay > 0 ? delay : 3000);
}

// A start-up measurement (TL_REPORT_START_FRAMES) names the window's first
// frame, and the first frame that shows the sign-in screen (no stored session,
// the launch splash settled), on standard output as they are drawn, then quits.
void reportStartFrames(AppModel &model, QQmlApplicationEngine &engine)
{
    if (!qEnvironmentVariableIsSet(LaunchEnvironment::kReportStartFrames))
        return;
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        return;
    struct Seen
    {
        bool firstFrame = false;
        bool signInCreated = false;
    };
    auto seen = std::make_shared<Seen>();
    QObject::connect(window, &QQuickWindow::frameSwapped, &model, [&model, window, seen] {
        if (!seen->firstFrame) {
            seen->firstFrame = true;
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
        if (model.phase() != AppModel::SignedOut || !window->property("splashSettled").toBool())
            return;
        // The sign-in screen exists now; the next frame is the first that surely shows it.
        if (!seen->signInCreated) {
            seen->signInCreated = true;
            window->update();
            return;
        }
        std::printf("sign-in\n");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

// The screens the launch splash gives way to are compiled in the background
// once its first frame is drawn: declared in the window itself they would all
// be compiled before that frame, and compiled only when the splash settles
// they would hold up the screen that follows it. The window's covers load
// then too (`firstFrameDrawn`).
void compileScreensAfterFirstFrame(QQmlApplicationEngine &engine)
{
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        return;
    auto once = std::make_shared<QMetaObject::Connection>();
    // Queued: the frame may be swapped on the render thread.
    *once = QObject::connect(
        window, &QQuickWindow::frameSwapped, &engine,
        [&engine, window, once] {
            QObject::disconnect(*once);
            window->setProperty("firstFrameDrawn", true);
            for (const char *view : {"LoginView", "LaunchLoadingView", "RootView"}) {
                // Kept by the engine, so the compiled screen stays cached for the window's loader.
                new QQmlComponent(&engine, QUrl(Router::viewUrl(QString::fromLatin1(view))),
                                  QQmlComponent::Asynchronous, &engine);
            }
        },
        Qt::QueuedConnection);
}

// The backend of this run: build defaults, then the environment, then the
// command line. An unusable value ends the launch with the reason. The widget
// whose record the launch opens (the board passes it) comes back in `openWidget`.
bool configureBackend(const QCoreApplication &app, QString &openWidget)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tilmora"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption backend(QStringLiteral("backend-url"),
                                     QStringLiteral("Backend project URL (overrides TL_BACKEND_URL)."),
                                     QStringLiteral("url"));
    const QCommandLineOption key(QStringLiteral("publishable-key"),
                                 QStringLiteral("Backend publishable key (overrides TL_PUBLISHABLE_KEY)."),
                                 QStringLiteral("key"));
    const QCommandLineOption lookup(QStringLiteral("update-lookup-url"),
                                    QStringLiteral("Update check lookup URL (overrides TL_UPDATE_LOOKUP_URL)."),
                                    QStringLiteral("url"));
    const QCommandLineOption scanPreview(QStringLiteral("design-lab"),
                                         QStringLiteral("Show a scan design lab instead of the app: scan or wired."),
                                         QStringLiteral("lab"));
    const QCommandLineOption widget(QStringLiteral("open-widget"),
                                    QStringLiteral("Open the screen of a widget of the board (its kind)."),
                                    QStringLiteral("kind"));
    parser.addOptions({backend, key, lookup, scanPreview, widget});
    parser.process(app);
    openWidget = parser.value(widget);
    // The stored lab flags are set off at every start; only this launch's choice turns one on.
    QSettings settings;
    if (!ScanPreviewFlags::applyLaunchChoice(settings, parser.value(scanPreview))) {
        std::fprintf(stderr, "Tilmora: --design-lab takes scan or wired\n");
        return false;
    }
    try {
        RuntimeConfig::setCurrent(
            RuntimeConfig::resolve(RuntimeConfig::fromBuild(), QProcessEnvironment::systemEnvironment(),
                                   {parser.value(backend), parser.value(key), parser.value(lookup)}));
    } catch (const std::invalid_argument &error) {
        std::fprintf(stderr, "Tilmora: %s\n", error.what());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // A QApplication, not a QGuiApplication: where the desktop offers no file
    // dialog of its own, the views fall back on Qt's widget dialog.
    QApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tilmora"));
    QGuiApplication::setApplicationName(QStringLiteral("Tilmora"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(TilmoraConfig::kAppVersion));
    QString openWidget;
    if (!configureBackend(app, openWidget))
        return 2;
    // A design lab stands alone: no session and no sign-in.
    const bool scanPreview = !ScanPreviewFlags::shownLab(QSettings()).isEmpty();

    // One app per person's session: a second start (or the widget board)
    // brings the running app forward instead of opening a second, signed-out
    // window. Labs, screenshots and start-up measurements run beside it.
    AppInstance instance(AppInstanceChannel::socketPath());
    const bool standsAlone = scanPreview || qEnvironmentVariableIsSet(LaunchEnvironment::kScreenshotTab) ||
                             qEnvironmentVariableIsSet(LaunchEnvironment::kReportStartFrames) ||
                             !qEnvironmentVariableIsEmpty("TL_SCREENSHOT_OUT");
    if (!standsAlone) {
        if (!instance.listen()) {
            if (AppInstanceChannel::sendToRunning(openWidget))
                return 0;
            std::fprintf(stderr, "Tilmora: the app already running in this session does not answer\n");
            return 3;
        }
        // So the board starts an app against this backend when none runs.
        const RuntimeConfig &config = RuntimeConfig::current();
        AppInstanceChannel::saveLaunchSettings(config.backendUrl.toString(), config.publishableKey,
                                               config.updateLookupUrl.toString());
    }
    // Photos opened before a crash or a kill are nobody's to see now.
    PrivateFiles::clearPreviews();
    // Nor what this run opened or exported, once it ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { PrivateFiles::clearPreviews(); });

    // The one app state, for the life of the process; the QML singleton hands it out.
    AppModel model;

    // Coming back to the app while signed in refreshes what may have changed meanwhile.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &model, [&model](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            model.sceneDidBecomeActive();
    });

    QQmlApplicationEngine engine;
    // The modules' QML lies under qrc:/<module>/: the design labs import the app's.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Modules loaded when first needed (the 3D view's, with Qt Quick 3D) lie beside the program.
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/qml"));
    if (scanPreview) {
        engine.load(QUrl(QStringLiteral("qrc:/Tilmora/Main.qml")));
        if (engine.rootObjects().isEmpty())
            return 1;
        writeScanPreviewScreenshot(engine);
        return app.exec();
    }
    signInForDemo(model);
    writeScreenshotWhenSignedIn(model, engine);
    engine.load(QUrl(QStringLiteral("qrc:/Tilmora/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    reportStartFrames(model, engine);
    compileScreensAfterFirstFrame(engine);
    QObject::connect(&instance, &AppInstance::requested, &engine, [&engine](const QString &widgetKind) {
        const auto roots = engine.rootObjects();
        AppInstance::bringForward(roots.isEmpty() ? nullptr : qobject_cast<QWindow *>(roots.first()));
        if (!widgetKind.isEmpty())
            Router::shared().openWidgetRecord(widgetKind);
    });
    if (!openWidget.isEmpty())
        Router::shared().openWidgetRecord(openWidget);

    // The launch task: restore the stored session (or show the sign-in screen).
    QTimer::singleShot(0, &model, [&model] { model.restoreSession(); });
    return app.exec();
}
