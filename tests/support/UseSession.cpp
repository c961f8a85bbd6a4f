#include "UseSession.h"
#include "UseSessionItems.h"

#include "AwaitTask.h"
#include "HttpClient.h"
#include "MachineTextWatch.h"
#include "Root/RootViewModel.h"
#include "ScreenModel.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/ReleaseNotes.h"
#include "shell/Router.h"
#include "shell/SettingsKeys.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

UseSession *g_session = nullptr;
QMutex g_messagesMutex;

const char *const kEmails[] = {"owner@greenvalley.example", "manager@greenvalley.example", "grower@greenvalley.example",
                               "viewer@greenvalley.example", "owner@riverbend.example"};

} // namespace

using namespace useitems;

UseSession::UseSession()
{
    g_session = this;
    m_outerHandler = qInstallMessageHandler(handleMessage);
    m_previousHandler = m_outerHandler;
}

void UseSession::listen()
{
    // A session made as a member of the test class is made before QtTest
    // starts its run, which installs a handler of its own that passes nothing
    // on: the session's goes back in front of it, passing every message on.
    const QtMessageHandler present = qInstallMessageHandler(handleMessage);
    if (present != handleMessage)
        m_previousHandler = present;
}

UseSession::~UseSession()
{
    m_machineTexts.reset();
    // The window and its screens go first, while the app model they read lives;
    // what their scripts still hold is collected before the engine ends.
    delete m_screen;
    if (m_window) {
        m_window->close();
        m_window->releaseResources();
    }
    if (m_engine) {
        m_engine->clearComponentCache();
        m_engine->collectGarbage();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app.reset();
    m_backend.stop();
    // The handler that was there when the session was made: QtTest's own, once
    // its run is over, has put back the one it found, which is ours.
    qInstallMessageHandler(m_outerHandler);
    g_session = nullptr;
}

void UseSession::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // QtTest's handler, outside a run, hands a message back to the handler it
    // replaced, which may be this one: printed instead of going round again.
    thread_local bool handling = false;
    if (handling) {
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
        return;
    }
    handling = true;
    const auto done = qScopeGuard([] { handling = false; });
    UseSession *session = g_session;
    if (session && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)) {
        bool allowed = false;
        {
            QMutexLocker lock(&g_messagesMutex);
            // Loads still running when a person signs out fail as signed out
            // and say so in the log; the next person's screens start afresh.
            static const QRegularExpression signedOut(QStringLiteral("notSignedIn|You're signed out|not signed in"));
            allowed = session->m_switchingPerson && signedOut.match(message).hasMatch();
            // Qt logs a request that crossed the gateway's GOAWAY (an idle
            // connection closed as the request was sent); the client sends it
            // again on a new connection (refusedUnprocessed), so nothing failed.
            allowed = allowed || (qstrcmp(context.category, "qt.network.http2") == 0 &&
                                  message.contains(QLatin1String("Server stopped accepting new streams before this "
                                                                 "stream was established")));
            // Qt 6.4's animation timer, when a timer starts alone while the
            // stop of the last animation is still queued, stops its driver
            // twice and says so; the timer runs all the same. No view can
            // cause the line otherwise (tst_animationtimerrace makes it).
            allowed = allowed || message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
            for (const QRegularExpression &pattern : std::as_const(session->m_allowed))
                allowed = allowed || pattern.match(message).hasMatch();
            if (!allowed) {
                session->m_warnings.append(message);
                session->m_unreported.append(message);
            }
        }
        // Failed at once where it is safe to; else at the next step or cleanup().
        if (!allowed && QThread::currentThread() == qApp->thread() && QTest::currentTestFunction())
            session->reportTrouble();
    }
    if (!session)
        return;
    // QtTest's handler takes messages only while its run logs them (in 6.4 it
    // asserts after that): a message between test functions, or one a worker
    // thread logs once the run is over, goes to the handler found at the start.
    const QtMessageHandler next = QTest::currentTestFunction() ? session->m_previousHandler : session->m_outerHandler;
    if (next)
        next(type, context, message);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

bool UseSession::reportTrouble()
{
    // On a screen in another language, a sentence shown in English although the
    // reviewed memory words it (a model's text set as written) is trouble too.
    if (m_window && m_machineTexts)
        for (QQuickItem *root : layers())
            m_machineTexts->warnShownAsWritten(useitems::shownItems(root));
    QStringList messages;
    {
        QMutexLocker lock(&g_messagesMutex);
        messages.swap(m_unreported);
    }
    for (const QString &message : std::as_const(messages)) {
        const QByteArray text = (QStringLiteral("QML or Qt warning during a use test: ") + message).toUtf8();
        QTest::qFail(text.constData(), __FILE__, __LINE__);
    }
    if (!messages.isEmpty() && m_window && !m_grabbedThisTest) {
        // Not now: the warning may come from inside a layout or a frame.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_grabbedThisTest)
                    grab();
            },
            Qt::QueuedConnection);
    }
    return messages.isEmpty();
}

void UseSession::allowWarning(const QRegularExpression &pattern, const char *reason)
{
    Q_UNUSED(reason);
    QMutexLocker lock(&g_messagesMutex);
    m_allowed.append(pattern);
}

QStringList UseSession::warnings() const
{
    QMutexLocker lock(&g_messagesMutex);
    return m_warnings;
}

void UseSession::cleanup()
{
    reportTrouble();
    if (QTest::currentTestFailed() && !m_grabbedThisTest)
        grab();
    m_grabbedThisTest = false;
    m_lastFailure.clear();
}

void UseSession::fail(const QString &message)
{
    m_lastFailure = message;
    if (!m_grabbedThisTest && m_window) {
        const QString picture = grab();
        QTest::qFail((message + QStringLiteral("\n   (the window: ") + picture + u')').toUtf8().constData(), __FILE__,
                     __LINE__);
        return;
    }
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
}

QString UseSession::grab(const QString &tag)
{
    if (!m_window)
        return {};
    m_grabbedThisTest = true;
    QString name = QTest::currentAppName() ? QFileInfo(QString::fromLocal8Bit(QTest::currentAppName())).baseName()
                                           : QStringLiteral("use");
    if (QTest::currentTestFunction())
        name += u'-' + QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += u'-' + QString::fromLocal8Bit(QTest::currentDataTag());
    if (!tag.isEmpty())
        name += u'-' + tag;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]+"));
    name.replace(unsafe, QStringLiteral("_"));
    const QString path = QDir::current().absoluteFilePath(name + QStringLiteral(".png"));
    const QImage image = m_window->grabWindow();
    if (image.isNull() || !image.save(path))
        return QStringLiteral("(no picture)");
    return path;
}

// --- Start -------------------------------------------------------------------

QString UseSession::email(DemoUser user) const
{
    return QString::fromLatin1(kEmails[int(user)]);
}

std::unique_ptr<HttpClient> UseSession::otherPerson(DemoUser user)
{
    const QString address = email(user);
    for (const LocalBackend::Credential &credential : m_backend.credentials()) {
        if (credential.email != address)
            continue;
        auto client = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        if (!client->signIn(credential.email, credential.password).toObject().isEmpty())
            return client;
    }
    fail(QStringLiteral("The other person could not sign in as ") + address);
    return nullptr;
}

bool UseSession::startBackendAndSignIn(DemoUser user)
{
    listen();
    allowWarning(QRegularExpression(QStringLiteral(
                     "^This plugin does not support (raise\\(\\)|grabbing the keyboard|propagateSizeHints\\(\\))$")),
                 "the tests' offscreen platform has no window manager for the file dialog's own window");
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    if (!m_machineTexts)
        m_machineTexts = std::make_unique<MachineTextWatch>([this] { return m_engine.get(); });
    if (!m_backend.start()) {
        fail(QStringLiteral("The demo backend did not start."));
        return false;
    }
    SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
    m_secrets = std::make_shared<MemorySecretStore>();
    SupabaseClient::shared().setSecretStore(m_secrets);
    m_app = std::make_unique<AppModel>();
    // The first-run presentations (welcome slides, release notes) have their
    // own tests: a session starts where a person starts working.
    connect(m_app.get(), &AppModel::actingSessionChanged, this, [this] {
        if (m_app->userId().isEmpty())
            return;
        QSettings settings;
        if (m_welcomeSeen)
            settings.setValue(RootViewModel::welcomeKey(m_app->userId()), true);
        ReleaseNotes::markSeen(ReleaseNotes::installedVersion(), settings);
    });
    return signInAs(user);
}

bool UseSession::signInAs(DemoUser user)
{
    if (!m_app)
        return false;
    const QString address = email(user);
    QString password;
    for (const LocalBackend::Credential &credential : m_backend.credentials())
        if (credential.email == address)
            password = credential.password;
    if (password.isEmpty()) {
        fail(QStringLiteral("The demo seed has no sign-in for ") + address);
        return false;
    }
    m_switchingPerson = m_app->phase() == AppModel::SignedIn;
    const auto switched = qScopeGuard([this] { m_switchingPerson = false; });
    if (m_app->phase() == AppModel::SignedIn)
        m_app->signOut();
    // Signed in as the demo launcher does it, so no own-PIN cover asks first.
    if (m_demoLaunch)
        qputenv(LaunchEnvironment::kDemoEmail, address.toUtf8());
    else
        qunsetenv(LaunchEnvironment::kDemoEmail);
    try {
        awaitTask(m_app->signInAsync(address, password));
    } catch (const std::exception &error) {
        fail(QStringLiteral("Signing in as ") + address + QStringLiteral(" failed: ") +
             QString::fromUtf8(error.what()));
        return false;
    }
    if (m_app->phase() != AppModel::SignedIn) {
        fail(QStringLiteral("Signed in as ") + address + QStringLiteral(" but the app is not signed in."));
        return false;
    }
    // The signed-in root (or the screen) is built again for the new person.
    if (m_window && !m_screen)
        return waitFor([this] { return findType(QStringLiteral("RootView")) != nullptr; },
                       QStringLiteral("the signed-in root"));
    settle();
    return reportTrouble();
}

bool UseSession::showWindow(QSize size)
{
    if (!m_window) {
        fail(QStringLiteral("No window was made."));
        return false;
    }
    m_window->resize(size);
    m_window->show();
    m_window->requestActivate();
    if (!QTest::qWaitForWindowExposed(m_window)) {
        fail(QStringLiteral("The window was not shown."));
        return false;
    }
    settle();
    return reportTrouble();
}

bool UseSession::start(DemoUser user, QSize size)
{
    if (!startBackendAndSignIn(user))
        return false;
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/Tilmora/Main.qml")));
    if (m_engine->rootObjects().isEmpty()) {
        fail(QStringLiteral("Main.qml did not load."));
        return false;
    }
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window) {
        fail(QStringLiteral("Main.qml is not a window."));
        return false;
    }
    // The launch splash is the launch's own business (its tests see it): the
    // session starts where a person starts working, with the covers loaded.
    m_window->setProperty("showSplash", false);
    m_window->setProperty("firstFrameDrawn", true);
    if (!showWindow(size))
        return false;
    return waitFor([this] { return findType(QStringLiteral("RootView")) != nullptr; },
                   QStringLiteral("the signed-in root"));
}

bool UseSession::startScreen(DemoUser user, const QString &view, const QVariantMap &properties, QSize size)
{
    if (!startBackendAndSignIn(user))
        return false;
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent frame(m_engine.get());
    // The palette Main.qml gives the window reaches a screen the same way.
    frame.setData("import QtQuick\nimport Tilmora\n"
                  "Window { color: Theme.canvas; palette.window: Theme.canvas; palette.windowText: Theme.slate\n"
                  "  palette.base: Theme.card; palette.text: Theme.slate; palette.button: Theme.card\n"
                  "  palette.buttonText: Theme.slate; palette.highlight: Theme.mora\n"
                  "  palette.highlightedText: Theme.onAccent; palette.placeholderText: Theme.placeholderText }\n",
                  QUrl(QStringLiteral("qrc:/Tilmora/UseSessionWindow.qml")));
    m_window = qobject_cast<QQuickWindow *>(frame.create());
    if (!m_window) {
        fail(QStringLiteral("The screen's window did not load: ") + frame.errorString());
        return false;
    }
    m_window->QObject::setParent(m_engine.get());
    QQmlComponent screen(m_engine.get(), QUrl(Router::viewUrl(view)));
    if (screen.isLoading())
        waitFor([&screen] { return !screen.isLoading(); }, QStringLiteral("the screen ") + view);
    QObject *made = screen.createWithInitialProperties(properties);
    m_screen = qobject_cast<QQuickItem *>(made);
    if (!m_screen) {
        delete made;
        fail(QStringLiteral("The screen ") + view + QStringLiteral(" did not load: ") + screen.errorString());
        return false;
    }
    m_screen->setParentItem(m_window->contentItem());
    m_screen->setParent(m_window);
    const auto fill = [this] {
        if (m_screen)
            m_screen->setSize(m_window->size());
    };
    connect(m_window, &QWindow::widthChanged, m_screen, fill);
    connect(m_window, &QWindow::heightChanged, m_screen, fill);
    fill();
    return showWindow(size);
}
