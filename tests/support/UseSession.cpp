#include "UseSession.h"

#include "AwaitTask.h"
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

bool isA(const QQuickItem *item, const char *className)
{
    return item->inherits(className);
}

bool isTextItem(const QQuickItem *item)
{
    return isA(item, "QQuickText") || isA(item, "QQuickTextEdit") || isA(item, "QQuickTextInput");
}

bool isAncestor(const QQuickItem *ancestor, const QQuickItem *item)
{
    for (const QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (p == ancestor)
            return true;
    return false;
}

// The part of the item's rectangle (or of `local`, in its coordinates) a person
// can see: inside every clipping ancestor and the window; empty when none.
QRectF visibleRect(const QQuickItem *item, QRectF local = {})
{
    if (local.isNull())
        local = QRectF(0, 0, item->width(), item->height());
    QRectF rect = item->mapRectToScene(local);
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            rect = rect.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    }
    if (const QQuickWindow *window = item->window())
        rect = rect.intersected(QRectF(0, 0, window->width(), window->height()));
    return rect;
}

// How far a Flickable can scroll its content: the least and the greatest
// contentY (or contentX).
struct ScrollRange
{
    qreal minY = 0, maxY = 0, minX = 0, maxX = 0;
};

ScrollRange scrollRange(const QQuickItem *flickable)
{
    const auto real = [flickable](const char *name) { return flickable->property(name).toReal(); };
    ScrollRange range;
    range.minY = real("originY") - real("topMargin");
    range.maxY =
        std::max(range.minY, real("originY") + real("contentHeight") + real("bottomMargin") - flickable->height());
    range.minX = real("originX") - real("leftMargin");
    range.maxX =
        std::max(range.minX, real("originX") + real("contentWidth") + real("rightMargin") - flickable->width());
    return range;
}

// A list that shows one page at a time (a swipe view's slides): a person
// swipes it page by page, never scrolls to what is on another page.
bool isPaged(const QQuickItem *flickable)
{
    constexpr int kSnapOneItem = 2; // ListView.SnapOneItem
    return flickable->inherits("QQuickItemView") && flickable->property("snapMode").toInt() == kSnapOneItem;
}

// A Flickable a person scrolls: not a paged one.
bool isScrolled(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable") && !isPaged(item);
}

// Reachable: shown now, or brought into the window by scrolling the
// Flickables (lists, scroll views, sheets' forms) it sits in, as a person
// scrolls to a row below the fold. A clip of any other item (a collapsed
// section) still hides it.
bool isReachable(const QQuickItem *item)
{
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (isScrolled(p)) {
            // All the flickable can show, scrolled from end to end.
            const ScrollRange range = scrollRange(p);
            const qreal contentX = p->property("contentX").toReal();
            const qreal contentY = p->property("contentY").toReal();
            const QRectF reach(range.minX - contentX, range.minY - contentY, range.maxX - range.minX + p->width(),
                               range.maxY - range.minY + p->height());
            rect = rect.intersected(p->mapRectToScene(reach));
            if (rect.width() <= 0 || rect.height() <= 0)
                return false;
            // The rest is the flickable's own business: it must be reachable.
            for (const QQuickItem *q = p; q; q = q->parentItem())
                if (!q->isVisible() || q->opacity() <= 0.01)
                    return false;
            return isReachable(p);
        }
        if (p->clip())
            rect = rect.intersected(p->mapRectToScene(QRectF(0, 0, p->width(), p->height())));
    }
    if (const QQuickWindow *window = item->window())
        rect = rect.intersected(QRectF(0, 0, window->width(), window->height()));
    return rect.width() > 0 && rect.height() > 0;
}

// Shown: visible, not transparent, and at least partly inside the window.
bool isShown(const QQuickItem *item)
{
    if (!item->isVisible() || !item->window())
        return false;
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->opacity() <= 0.01)
            return false;
    const QRectF rect = visibleRect(item);
    return rect.width() > 0 && rect.height() > 0;
}

// The shown items below `root` (itself included), in tree order; hidden
// branches are skipped whole. With `scrolling`, also those a person reaches by
// scrolling (see isReachable).
QList<QQuickItem *> shownItems(QQuickItem *root, bool scrolling = false)
{
    QList<QQuickItem *> found;
    if (!root)
        return found;
    QList<QQuickItem *> stack{root};
    while (!stack.isEmpty()) {
        QQuickItem *item = stack.takeLast();
        if (!item->isVisible())
            continue;
        bool transparent = item->opacity() <= 0.01;
        if (transparent)
            continue;
        const QRectF rect = visibleRect(item);
        if ((rect.width() > 0 && rect.height() > 0) || (scrolling && isReachable(item)))
            found.append(item);
        // Children may stick out of a parent that does not clip.
        const QList<QQuickItem *> children = item->childItems();
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append(*it);
    }
    return found;
}

bool inOverlay(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickOverlay"))
            return true;
    return false;
}

QString stringProperty(const QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Drops rich-text markup, for measuring the words a person reads.
QString plainText(QString text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The popup layers of the window's overlay (sheets, menus, dialogs), topmost last.
QList<QQuickItem *> popupItems(QQuickWindow *window)
{
    QList<QQuickItem *> popups;
    if (!window)
        return popups;
    for (QQuickItem *child : window->contentItem()->childItems()) {
        if (!isA(child, "QQuickOverlay"))
            continue;
        for (QQuickItem *item : child->childItems())
            if (item->isVisible() && isA(item, "QQuickPopupItem"))
                popups.append(item);
    }
    return popups;
}

// The shown window of Qt Quick's own file dialog (the popup item of its
// implementation), or null.
QQuickItem *fileDialogWindow(QQuickWindow *window)
{
    for (QQuickItem *item : popupItems(window))
        if (item->parent() && item->parent()->inherits("QQuickFileDialogImpl"))
            return item;
    return nullptr;
}

QString itemLabel(const QQuickItem *item)
{
    QString label = QString::fromLatin1(item->metaObject()->className());
    label = label.section(u'_', 0, 0);
    const QString text = stringProperty(item, "text");
    if (!item->objectName().isEmpty())
        label += QStringLiteral(" #") + item->objectName();
    if (!text.isEmpty())
        label += QStringLiteral(" \"") + text.left(60) + u'"';
    return label;
}

} // namespace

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
    if (session && session->m_previousHandler)
        session->m_previousHandler(type, context, message);
}

bool UseSession::reportTrouble()
{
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
}

void UseSession::fail(const QString &message)
{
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

bool UseSession::startBackendAndSignIn(DemoUser user)
{
    listen();
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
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

// --- Find ----------------------------------------------------------------------

QList<QQuickItem *> UseSession::layers() const
{
    QList<QQuickItem *> result;
    if (!m_window)
        return result;
    result.append(m_window->contentItem());
    result += popupItems(m_window);
    return result;
}

bool UseSession::modalOpen() const
{
    if (!m_window)
        return false;
    // A modal popup dims what is behind it with an item of the overlay's own.
    for (QQuickItem *child : m_window->contentItem()->childItems()) {
        if (!isA(child, "QQuickOverlay"))
            continue;
        for (QQuickItem *item : child->childItems())
            if (item->isVisible() && !isA(item, "QQuickPopupItem") && item->width() >= child->width() - 1 &&
                item->height() >= child->height() - 1)
                return true;
    }
    return false;
}

QList<QQuickItem *> UseSession::matches(const QString &name, QQuickItem *within) const
{
    const QString shown = Translator::shared().locale() == QLatin1String("en") ? name : translated(name);
    return matchesBy([&](const QString &text) { return text == name || text == shown; }, within);
}

QList<QQuickItem *> UseSession::matches(const QRegularExpression &pattern, QQuickItem *within) const
{
    return matchesBy([&](const QString &text) { return pattern.match(text).hasMatch(); }, within);
}

QList<QQuickItem *> UseSession::matchesBy(const std::function<bool(const QString &)> &accepts, QQuickItem *within) const
{
    QList<QQuickItem *> found;
    if (!m_window)
        return found;
    const auto named = [&](const QString &text) { return !text.isEmpty() && accepts(text); };
    const auto isNamed = [&](QQuickItem *item) {
        if (named(item->objectName()) || named(stringProperty(item, "text")) || named(stringProperty(item, "title")) ||
            named(stringProperty(item, "toolTip")) || named(stringProperty(item, "placeholderText")))
            return true;
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item))
            return named(accessible->text(QAccessible::Name));
        return false;
    };
    const QList<QQuickItem *> roots = searchRoots(within);
    for (QQuickItem *root : roots) {
        for (QQuickItem *item : shownItems(root, true)) {
            // The overlay's popups are searched as layers of their own.
            if (!within && root == m_window->contentItem() && inOverlay(item))
                continue;
            if (item->isEnabled() && isNamed(item) && !found.contains(item))
                found.append(item);
        }
    }
    return found;
}

QList<QQuickItem *> UseSession::searchRoots(QQuickItem *within) const
{
    // The topmost popup first; behind a modal one only the popups count.
    QList<QQuickItem *> roots;
    if (within) {
        roots.append(within);
    } else if (m_window) {
        const QList<QQuickItem *> popups = popupItems(m_window);
        for (auto it = popups.crbegin(); it != popups.crend(); ++it)
            roots.append(*it);
        if (!modalOpen())
            roots.append(m_window->contentItem());
    }
    return roots;
}

QQuickItem *UseSession::searchByScrolling(const std::function<QQuickItem *()> &lookUp, QQuickItem *within)
{
    // Only lists and grids: they make the rows they show as they scroll, so a
    // row below the fold may not exist yet. Everything else made its children
    // already, and those are reachable as they are.
    QList<QPointer<QQuickItem>> views;
    for (QQuickItem *root : searchRoots(within))
        for (QQuickItem *item : shownItems(root, true))
            if (isA(item, "QQuickItemView") && !isPaged(item))
                views.append(item);
    for (const QPointer<QQuickItem> &view : std::as_const(views)) {
        if (!view)
            continue;
        const ScrollRange range = scrollRange(view);
        const bool vertical = range.maxY > range.minY;
        if (!vertical && range.maxX <= range.minX)
            continue;
        const char *property = vertical ? "contentY" : "contentX";
        const qreal start = view->property(property).toReal();
        const qreal first = vertical ? range.minY : range.minX;
        const qreal last = vertical ? range.maxY : range.maxX;
        // Most of a page at a time, so no row falls between two steps.
        const qreal step = std::max<qreal>(20, (vertical ? view->height() : view->width()) * 0.75);
        for (qreal at = first;; at = std::min(last, at + step)) {
            view->setProperty(property, at);
            settle();
            if (!view)
                break;
            if (QQuickItem *found = lookUp())
                return found;
            if (at >= last)
                break;
        }
        if (view) {
            view->setProperty(property, start);
            settle();
        }
    }
    return nullptr;
}

QQuickItem *UseSession::findNow(const QString &name, QQuickItem *within) const
{
    const QList<QQuickItem *> found = matches(name, within);
    return found.isEmpty() ? nullptr : found.constFirst();
}

int UseSession::count(const QString &name, QQuickItem *within) const
{
    return int(matches(name, within).size());
}

QQuickItem *UseSession::findType(const QString &className, QQuickItem *within) const
{
    if (!m_window)
        return nullptr;
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{within} : layers();
    for (QQuickItem *root : roots)
        for (QQuickItem *item : shownItems(root, true))
            if (QString::fromLatin1(item->metaObject()->className()).contains(className))
                return item;
    return nullptr;
}

QStringList UseSession::shownTexts(QQuickItem *within) const
{
    QStringList texts;
    if (!m_window)
        return texts;
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{within} : layers();
    for (QQuickItem *root : roots) {
        for (QQuickItem *item : shownItems(root)) {
            QString text = isTextItem(item) ? stringProperty(item, "text") : QString();
            if (text.isEmpty() && item->metaObject()->indexOfSignal("clicked()") >= 0) {
                text = stringProperty(item, "toolTip");
                if (text.isEmpty())
                    text = item->objectName();
                if (!text.isEmpty())
                    text = u'[' + text + u']';
            }
            text = plainText(text).simplified();
            if (!text.isEmpty() && !texts.contains(text))
                texts.append(text);
        }
    }
    return texts;
}

QString UseSession::describe(QQuickItem *within) const
{
    QStringList texts = shownTexts(within);
    const qsizetype total = texts.size();
    if (texts.size() > 80)
        texts = texts.mid(0, 80);
    QString text = QStringLiteral("   shown: ") + texts.join(QStringLiteral(" | "));
    if (total > texts.size())
        text += QStringLiteral(" | ... (") + QString::number(total - texts.size()) + QStringLiteral(" more)");
    if (modalOpen())
        text += QStringLiteral("\n   (a modal popup is open: only its items can be reached)");
    return text;
}

QQuickItem *UseSession::find(const QString &name, QQuickItem *within, int timeoutMs)
{
    QQuickItem *item = nullptr;
    QElapsedTimer sinceScrolled;
    const bool seen = QTest::qWaitFor(
        [&] {
            settle();
            item = findNow(name, within);
            // Lists are scrolled through now and then, not at every look while a load lands.
            if (!item && (!sinceScrolled.isValid() || sinceScrolled.hasExpired(1000))) {
                item = searchByScrolling([&] { return findNow(name, within); }, within);
                sinceScrolled.start();
            }
            return item != nullptr;
        },
        timeoutMs);
    if (!seen) {
        fail(QStringLiteral("Nothing shown and enabled is named \"") + name +
             QStringLiteral("\" (text, tool tip, accessible name ") + QStringLiteral("or objectName) after ") +
             QString::number(timeoutMs) + QStringLiteral(" ms.\n") + describe(within));
        return nullptr;
    }
    reportTrouble();
    return item;
}

// --- Act -------------------------------------------------------------------------

bool UseSession::clickAt(QQuickItem *item, bool twice, bool settled)
{
    if (!item || !m_window) {
        fail(QStringLiteral("Nothing to click."));
        return false;
    }
    const QPointer<QQuickItem> guard(item);
    if (!settled)
        settle();
    if (!guard) {
        fail(QStringLiteral("The item to click went away (its list was loaded again) before the click."));
        return false;
    }
    if (!isShown(item) && !isReachable(item)) {
        fail(QStringLiteral("Not shown, so not clickable: ") + itemLabel(item) + u'\n' + describe(nullptr));
        return false;
    }
    if (!item->isEnabled()) {
        fail(QStringLiteral("Disabled, so not clickable: ") + itemLabel(item));
        return false;
    }
    if (modalOpen()) {
        bool inPopup = false;
        for (const QQuickItem *p = item; p && !inPopup; p = p->parentItem())
            inPopup = isA(p, "QQuickPopupItem");
        if (!inPopup) {
            fail(QStringLiteral("Behind an open modal popup, so not clickable: ") + itemLabel(item) + u'\n' +
                 describe(nullptr));
            return false;
        }
    }
    if (!scrollTo(item))
        return false;
    const QPoint centre = visibleRect(item).center().toPoint();
    if (twice)
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    else
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    settle();
    return reportTrouble();
}

bool UseSession::scrollTo(QQuickItem *item)
{
    if (!item || !m_window) {
        fail(QStringLiteral("Nothing to scroll to."));
        return false;
    }
    const Reach reach = bringIntoView(item);
    if (reach == Reach::Gone) {
        fail(QStringLiteral("The item went away (its list was loaded again) while it was scrolled into view."));
        return false;
    }
    if (reach == Reach::NotShown) {
        fail(QStringLiteral("Scrolled, but still not shown: ") + itemLabel(item) + u'\n' + describe(nullptr));
        return false;
    }
    return reportTrouble();
}

UseSession::Reach UseSession::bringIntoView(QQuickItem *item)
{
    const QPointer<QQuickItem> guard(item);
    // Innermost first: a row of a list inside a scrolled page is brought into
    // its list, then the list into the page. Only as far as needed, so what
    // is in view stays put. Again while it moves: a card above it that fills
    // in as its read lands pushes it back out of view.
    for (int round = 0; round < 10 && guard && (round == 0 || !isShown(item)); ++round) {
        if (round > 0)
            QTest::qWait(100);
        if (!guard)
            break;
        for (QQuickItem *p = item->parentItem(); p && guard; p = p->parentItem()) {
            if (!isScrolled(p))
                continue;
            const QRectF rect = item->mapRectToItem(p, QRectF(0, 0, item->width(), item->height()));
            const ScrollRange range = scrollRange(p);
            const auto shift = [](qreal start, qreal end, qreal size) -> qreal {
                if (start >= 0 && end <= size)
                    return 0;
                // Too tall to fit: its start at the top, as a person reads it.
                if (start < 0 || end - start > size)
                    return start;
                return end - size;
            };
            const qreal dy = shift(rect.top(), rect.bottom(), p->height());
            const qreal dx = shift(rect.left(), rect.right(), p->width());
            if (dy != 0) {
                const qreal y = std::clamp(p->property("contentY").toReal() + dy, range.minY, range.maxY);
                p->setProperty("contentY", y);
            }
            if (dx != 0) {
                const qreal x = std::clamp(p->property("contentX").toReal() + dx, range.minX, range.maxX);
                p->setProperty("contentX", x);
            }
            if (dy != 0 || dx != 0) {
                // A list lays out the rows it now shows, and may drop the
                // flickable (a page left meanwhile): the next round starts
                // again from the item.
                const QPointer<QQuickItem> flickable(p);
                settle();
                if (!flickable)
                    break;
            }
        }
    }
    if (!guard)
        return Reach::Gone;
    return isShown(item) ? Reach::Shown : Reach::NotShown;
}

bool UseSession::click(QQuickItem *item)
{
    return clickAt(item, false);
}

QQuickItem *UseSession::find(const QRegularExpression &pattern, QQuickItem *within, int timeoutMs)
{
    QQuickItem *item = nullptr;
    QElapsedTimer sinceScrolled;
    const bool seen = QTest::qWaitFor(
        [&] {
            settle();
            const auto lookUp = [&](QQuickItem *in) -> QQuickItem * {
                const QList<QQuickItem *> found = matches(pattern, in);
                return found.isEmpty() ? nullptr : found.constFirst();
            };
            item = lookUp(within);
            if (!item && (!sinceScrolled.isValid() || sinceScrolled.hasExpired(1000))) {
                item = searchByScrolling([&] { return lookUp(within); }, within);
                sinceScrolled.start();
            }
            return item != nullptr;
        },
        timeoutMs);
    if (!seen) {
        fail(QStringLiteral("Nothing shown and enabled has a name matching /") + pattern.pattern() +
             QStringLiteral("/ after ") + QString::number(timeoutMs) + QStringLiteral(" ms.\n") + describe(within));
        return nullptr;
    }
    reportTrouble();
    return item;
}

bool UseSession::click(const QRegularExpression &pattern, QQuickItem *within)
{
    QQuickItem *item = find(pattern, within);
    return item && clickAt(item, false);
}

bool UseSession::click(const QString &name, QQuickItem *within)
{
    // Found again after the view settles: a list reloading meanwhile replaces its
    // rows (a menu rebuilt as the data behind it lands), so a row that went away
    // is looked up anew and clicked once it stays, as a person would.
    for (int attempt = 0;; ++attempt) {
        settle();
        QQuickItem *item = find(name, within);
        if (!item)
            return false;
        const QPointer<QQuickItem> guard(item);
        // Twice: a list read again lays its rows out over more than one turn.
        settle();
        if (guard)
            settle();
        if (guard)
            return clickAt(guard, false, true);
        if (attempt == 4) {
            fail(QStringLiteral("\"") + name +
                 QStringLiteral("\" went away (its list was loaded again) each of five times before the click."));
            return false;
        }
    }
}

bool UseSession::scrollTo(const QString &name, QQuickItem *within)
{
    QQuickItem *item = find(name, within);
    return item && scrollTo(item);
}

bool UseSession::doubleClick(QQuickItem *item)
{
    return clickAt(item, true);
}

bool UseSession::doubleClick(const QString &name, QQuickItem *within)
{
    QQuickItem *item = find(name, within);
    return item && clickAt(item, true);
}

bool UseSession::type(const QString &name, const QString &text, QQuickItem *within)
{
    QQuickItem *field = find(name, within);
    if (!field || !clickAt(field, false))
        return false;
    if (!field->hasActiveFocus() && !waitFor([field] { return field->hasActiveFocus(); },
                                             QStringLiteral("the keyboard focus in the field \"") + name + u'"', 2000))
        return false;
    QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
    return typeText(text);
}

bool UseSession::typeText(const QString &text)
{
    if (!m_window)
        return false;
    if (!m_window->activeFocusItem()) {
        fail(QStringLiteral("Nothing has the keyboard focus to type \"") + text + QStringLiteral("\" into."));
        return false;
    }
    for (const QChar character : text) {
        if (character.unicode() < 128 && character.isPrint())
            QTest::keyClick(m_window, char(character.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, m_window, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
    settle();
    return reportTrouble();
}

bool UseSession::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!m_window)
        return false;
    QTest::keyClick(m_window, key, modifiers);
    settle();
    return reportTrouble();
}

bool UseSession::openTab(const QString &key)
{
    // The tabs are made again when the person or their rights change (a
    // sign-in, a crew hand-over, a refresh of permissions), maybe more than
    // once: a button found just before that goes with the old tabs, so the
    // button standing at the time is clicked until the tab is selected.
    QElapsedTimer timer;
    timer.start();
    const auto remaining = [&timer] { return int(std::max<qint64>(0, kWaitMs - timer.elapsed())); };
    const auto selected = [key] { return Router::shared().tab() == key; };
    bool seen = false;
    do {
        QPointer<QQuickItem> button;
        seen = QTest::qWaitFor(
            [&] {
                settle();
                if (!m_window)
                    return false;
                for (QQuickItem *item : shownItems(m_window->contentItem(), true))
                    if (item->isEnabled() && item->property("tab").toString() == key &&
                        item->metaObject()->indexOfSignal("clicked()") >= 0) {
                        button = item;
                        return true;
                    }
                return false;
            },
            remaining());
        if (!seen)
            break;
        if (!tryClick(button))
            continue;
        // Selected, or the button went with its tabs: then the new one is clicked.
        const bool answered =
            QTest::qWaitFor([&] { return selected() || !button || !button->isVisible(); }, remaining());
        if (answered && selected())
            return reportTrouble();
    } while (remaining() > 0);
    fail((seen
              ? QStringLiteral("The tab \"") + key + QStringLiteral("\" was not selected by its button.\n")
              : QStringLiteral("No shown sidebar row or tab button opens the tab \"") + key + QStringLiteral("\".\n")) +
         describe(nullptr));
    return false;
}

bool UseSession::chooseFile(const QString &path)
{
    // The screen's FileDialog, where it can be reached: declared in a view or a
    // sheet it is a QObject child of an item; a view pushed on a stack or made
    // by a loader may hold it where no walk from the window reaches, and then
    // its window (the Qt Quick implementation) is answered alone.
    QObject *dialog = nullptr;
    const auto visibleDialog = [](QObject *object) {
        return object->inherits("QQuickFileDialog") && object->property("visible").toBool();
    };
    const auto findDialog = [&]() -> QObject * {
        for (QObject *object : m_window->findChildren<QObject *>())
            if (visibleDialog(object))
                return object;
        QObject *found = nullptr;
        const std::function<bool(QQuickItem *)> search = [&](QQuickItem *item) {
            for (QObject *owner : {static_cast<QObject *>(item), item->parent()})
                if (owner)
                    for (QObject *object : owner->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly))
                        if (visibleDialog(object)) {
                            found = object;
                            return true;
                        }
            for (QQuickItem *child : item->childItems())
                if (search(child))
                    return true;
            return false;
        };
        search(m_window->contentItem());
        return found;
    };
    // Without a native dialog the window's own one shows (the Qt Quick
    // implementation, which needs Qt.labs.folderlistmodel): it must be there.
    QQuickItem *implementation = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            settle();
            if (!m_window)
                return false;
            dialog = findDialog();
            implementation = fileDialogWindow(m_window);
            return implementation != nullptr;
        },
        kWaitMs);
    if (!shown) {
        fail((dialog ? QStringLiteral("A file dialog opened to choose ") + path +
                           QStringLiteral(" but its window did not load.\n")
                     : QStringLiteral("No file dialog opened to choose ") + path + QStringLiteral(".\n")) +
             describe(nullptr));
        return false;
    }
    const QUrl file = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // A person picks the folder, then the file, then accepts.
    QObject *popup = implementation->parent();
    popup->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    popup->setProperty("selectedFile", file);
    settle();
    QMetaObject::invokeMethod(popup, "accept");
    if (!waitFor([&] { return fileDialogWindow(m_window) == nullptr; }, QStringLiteral("the file dialog closed"), 5000))
        return false;
    if (dialog) {
        const QUrl chosen = dialog->property("selectedFile").toUrl();
        if (chosen != file) {
            fail(QStringLiteral("The file dialog answered ") + chosen.toString() + QStringLiteral(" instead of ") +
                 file.toString());
            return false;
        }
    }
    settle();
    return reportTrouble();
}

bool UseSession::reset()
{
    if (!m_window)
        return false;
    // Set-up between tests, not what a person does: no page pushed, no popup
    // open, no list left scrolled by the last test's clicks below the fold.
    for (QObject *object : m_window->findChildren<QObject *>())
        if (object->inherits("QQuickPopup") && object->property("visible").toBool())
            QMetaObject::invokeMethod(object, "close");
    Router::shared().popToRoot();
    settle();
    for (QQuickItem *item : shownItems(m_window->contentItem(), true))
        if (isScrolled(item)) {
            const ScrollRange range = scrollRange(item);
            if (item->property("contentY").toReal() > range.minY + 0.5)
                item->setProperty("contentY", range.minY);
            if (item->property("contentX").toReal() > range.minX + 0.5)
                item->setProperty("contentX", range.minX);
        }
    settle();
    return reportTrouble();
}

bool UseSession::resize(QSize size)
{
    if (!m_window)
        return false;
    m_window->resize(size);
    const bool done = waitFor(
        [this, size] { return m_window->size() == size; },
        QStringLiteral("the window at ") + QString::number(size.width()) + u'x' + QString::number(size.height()), 5000);
    settle();
    return done && reportTrouble();
}

// --- Wait -------------------------------------------------------------------------

void UseSession::settle()
{
    QCoreApplication::processEvents();
    if (!m_window)
        return;
    // A page being pushed or popped shows both pages for a moment; a popup
    // sliding in or out (a sheet closing after its Save) still shows its
    // items, so a click would land on what is leaving. A person waits for both.
    const auto transitionRunning = [this] {
        for (QQuickItem *item : popupItems(m_window))
            if (item->parent() && !item->parent()->property("opened").toBool())
                return true;
        for (QQuickItem *root : layers())
            for (QQuickItem *item : shownItems(root))
                if (isA(item, "QQuickStackView") && item->property("busy").toBool())
                    return true;
        return false;
    };
    if (transitionRunning() && !QTest::qWaitFor([&] { return !transitionRunning(); }, 2000))
        return;
    if (QQuickTest::qIsPolishScheduled(m_window))
        QQuickTest::qWaitForPolish(m_window, 2000);
}

bool UseSession::waitFor(const std::function<bool()> &condition, const QString &what, int timeoutMs)
{
    const bool met = QTest::qWaitFor(
        [&] {
            settle();
            return condition();
        },
        timeoutMs);
    if (!met) {
        fail(QStringLiteral("Waited ") + QString::number(timeoutMs) + QStringLiteral(" ms in vain for ") + what +
             QStringLiteral(".\n") + describe(nullptr));
        return false;
    }
    return reportTrouble();
}

bool UseSession::waitForText(const QString &name, int timeoutMs, QQuickItem *within)
{
    return find(name, within, timeoutMs) != nullptr;
}

bool UseSession::waitForGone(const QString &name, int timeoutMs, QQuickItem *within)
{
    return waitFor([&] { return findNow(name, within) == nullptr; },
                   QStringLiteral("\"") + name + QStringLiteral("\" to go away"), timeoutMs);
}

bool UseSession::waitForCount(const QString &name, int wanted, int timeoutMs, QQuickItem *within)
{
    return waitFor([&] { return count(name, within) == wanted; },
                   QString::number(wanted) + QStringLiteral(" items named \"") + name + QStringLiteral("\" (now ") +
                       QString::number(count(name, within)) + u')',
                   timeoutMs);
}

QStringList UseSession::loadingNow() const
{
    QStringList loading;
    if (!m_window)
        return loading;
    for (QObject *object : m_window->findChildren<QObject *>()) {
        if (const auto *screen = qobject_cast<ScreenModel *>(object)) {
            if (screen->state() == ScreenModel::State::Loading || screen->busy())
                loading.append(QString::fromLatin1(object->metaObject()->className()));
            continue;
        }
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfProperty("loading");
        if (index >= 0 && meta->property(index).metaType().id() == QMetaType::Bool &&
            meta->property(index).read(object).toBool())
            loading.append(QString::fromLatin1(meta->className()));
    }
    return loading;
}

bool UseSession::waitForLoads(int timeoutMs)
{
    const bool ended = QTest::qWaitFor(
        [&] {
            settle();
            return loadingNow().isEmpty();
        },
        timeoutMs);
    if (!ended)
        fail(QStringLiteral("Waited ") + QString::number(timeoutMs) +
             QStringLiteral(" ms in vain for the screens' reads to end; still reading: ") + loadingNow().join(u", "));
    return ended;
}

bool UseSession::waitForProperty(QObject *object, const char *property, const QVariant &value, int timeoutMs)
{
    if (!object) {
        fail(QStringLiteral("No object to watch."));
        return false;
    }
    return waitFor([&] { return object->property(property) == value; },
                   QString::fromLatin1(property) + QStringLiteral(" to be ") + value.toString(), timeoutMs);
}

// --- Look ----------------------------------------------------------------------------

bool UseSession::listsAtTop(QQuickItem *within)
{
    settle();
    QStringList offences;
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{within} : layers();
    for (QQuickItem *root : roots) {
        for (QQuickItem *item : shownItems(root)) {
            if (!isA(item, "QQuickFlickable"))
                continue;
            const qreal contentY = item->property("contentY").toReal();
            const qreal originY = item->property("originY").toReal();
            const qreal topMargin = item->property("topMargin").toReal();
            if (contentY > originY - topMargin + 0.5)
                offences << itemLabel(item) + QStringLiteral(" (in ") + itemLabel(item->parentItem()) +
                                QStringLiteral(") is scrolled ") + QString::number(contentY - originY + topMargin) +
                                QStringLiteral(" px past its top");
        }
    }
    if (!offences.isEmpty()) {
        fail(QStringLiteral("Lists not at their top:\n   ") + offences.join(QStringLiteral("\n   ")));
        return false;
    }
    return reportTrouble();
}

QStringList UseSession::fitOffences(QQuickItem *within)
{
    settle();
    if (m_window)
        m_window->grabWindow(); // lays out and draws what a frame would
    settle();
    QStringList offences;
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{within} : layers();
    for (QQuickItem *root : roots) {
        struct Painted
        {
            QQuickItem *item;
            QRectF rect;
        };
        QList<Painted> painted;
        for (QQuickItem *item : shownItems(root)) {
            if (!isTextItem(item))
                continue;
            // The overlay's popups are layers of their own.
            if (!within && root == m_window->contentItem() && inOverlay(item))
                continue;
            const QString text = plainText(stringProperty(item, "text")).trimmed();
            if (text.isEmpty())
                continue;
            // An edit field scrolls what it holds; only shown text is measured.
            const bool field =
                isA(item, "QQuickTextInput") || (isA(item, "QQuickTextEdit") && !item->property("readOnly").toBool());
            if (!field) {
                const QFontMetricsF metrics(item->property("font").value<QFont>());
                QString widest;
                qreal widestWidth = 0;
                static const QRegularExpression space(QStringLiteral("\\s+"));
                for (const QString &word : text.split(space, Qt::SkipEmptyParts)) {
                    const qreal width = metrics.horizontalAdvance(word);
                    if (width > widestWidth) {
                        widestWidth = width;
                        widest = word;
                    }
                }
                const qreal padding = item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
                if (item->width() - padding + 1.0 < widestWidth)
                    offences << QStringLiteral("\"") + text.left(60) + QStringLiteral("\" is ") +
                                    QString::number(item->width(), 'f', 0) +
                                    QStringLiteral(" px wide, narrower than its word \"") + widest +
                                    QStringLiteral("\" (") + QString::number(widestWidth, 'f', 0) +
                                    QStringLiteral(" px)");
            }
            const QRectF rect = visibleRect(item, item->boundingRect());
            if (rect.width() > 0 && rect.height() > 0)
                painted.append({item, rect});
        }
        for (qsizetype i = 0; i < painted.size(); ++i) {
            for (qsizetype j = i + 1; j < painted.size(); ++j) {
                const QRectF overlap = painted[i].rect.intersected(painted[j].rect);
                if (overlap.width() <= 2 || overlap.height() <= 2)
                    continue;
                if (isAncestor(painted[i].item, painted[j].item) || isAncestor(painted[j].item, painted[i].item))
                    continue;
                offences << QStringLiteral("\"") + plainText(stringProperty(painted[i].item, "text")).left(40) +
                                QStringLiteral("\" and \"") +
                                plainText(stringProperty(painted[j].item, "text")).left(40) +
                                QStringLiteral("\" are drawn over each other");
            }
        }
    }
    return offences;
}

bool UseSession::fits(QQuickItem *within)
{
    // Layouts settle over a few frames (a row's wrapped title, a flow of
    // buttons): only what stays wrong is an offence.
    QStringList offences = fitOffences(within);
    if (!offences.isEmpty()) {
        const bool settled = QTest::qWaitFor(
            [&] {
                offences = fitOffences(within);
                return offences.isEmpty();
            },
            2000);
        Q_UNUSED(settled);
    }
    if (!offences.isEmpty()) {
        const QSize size = m_window ? m_window->size() : QSize();
        fail(QStringLiteral("At ") + QString::number(size.width()) + u'x' + QString::number(size.height()) +
             QStringLiteral(" the texts do not fit:\n   ") + offences.join(QStringLiteral("\n   ")));
        return false;
    }
    return listsAtTop(within);
}

// --- Explore -------------------------------------------------------------------------

namespace {

bool hasEnabledTapHandler(const QQuickItem *item)
{
    for (const QObject *child : item->children())
        if (child->inherits("QQuickTapHandler") && child->property("enabled").toBool())
            return true;
    return false;
}

bool isEditField(const QQuickItem *item)
{
    if (isA(item, "QQuickTextInput"))
        return !item->property("readOnly").toBool();
    return isA(item, "QQuickTextEdit") && !item->property("readOnly").toBool();
}

// A button or a row: what a click acts on.
bool isPressable(const QQuickItem *item)
{
    const QMetaObject *meta = item->metaObject();
    return meta->indexOfSignal("clicked()") >= 0 || isA(item, "QQuickMouseArea") || hasEnabledTapHandler(item);
}

// A map or a canvas: clicked, double-clicked and dragged anywhere on it.
bool isSurface(const QQuickItem *item)
{
    return isA(item, "GeoMap") || (hasEnabledTapHandler(item) && item->width() >= 160 && item->height() >= 160);
}

QString nameOf(QQuickItem *item)
{
    for (const char *property : {"text", "toolTip", "title", "placeholderText"}) {
        const QString text = stringProperty(item, property);
        if (!text.isEmpty())
            return text;
    }
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item)) {
        const QString text = accessible->text(QAccessible::Name);
        if (!text.isEmpty())
            return text;
    }
    return item->objectName();
}

} // namespace

QList<UseSession::Control> UseSession::controlsNow() const
{
    QList<Control> controls;
    if (!m_window)
        return controls;
    QList<QQuickItem *> seen;
    for (QQuickItem *root : searchRoots(nullptr)) {
        for (QQuickItem *item : shownItems(root, true)) {
            // The overlay's popups are searched as layers of their own.
            if (root == m_window->contentItem() && inOverlay(item))
                continue;
            if (!item->isEnabled() || seen.contains(item))
                continue;
            Control control;
            if (isEditField(item))
                control.kind = Control::Field;
            else if (isSurface(item))
                control.kind = Control::Surface;
            else if (isPressable(item))
                control.kind = Control::Press;
            else
                continue;
            // The field inside a text field control is the control itself.
            if (control.kind == Control::Field && item->parentItem() && isEditField(item->parentItem()))
                continue;
            seen.append(item);
            control.item = item;
            control.label = itemLabel(item);
            control.name = nameOf(item);
            // A tool button is known by its tool tip, a field by its placeholder.
            if (stringProperty(item, "text").isEmpty() && !control.name.isEmpty())
                control.label += QStringLiteral(" [") + control.name.left(60) + u']';
            controls.append(control);
        }
    }
    return controls;
}

bool UseSession::tryClick(QQuickItem *item, bool twice)
{
    if (!item || !m_window)
        return false;
    const QPointer<QQuickItem> guard(item);
    settle();
    if (!guard || !guard->isEnabled() || (!isShown(item) && !isReachable(item)))
        return false;
    if (modalOpen()) {
        bool inPopup = false;
        for (const QQuickItem *p = item; p && !inPopup; p = p->parentItem())
            inPopup = isA(p, "QQuickPopupItem");
        if (!inPopup)
            return false;
    }
    if (bringIntoView(item) != Reach::Shown)
        return false;
    const QPoint centre = visibleRect(item).center().toPoint();
    if (twice)
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    else
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre);
    settle();
    return reportTrouble();
}

bool UseSession::clickPoint(QPoint at, bool twice)
{
    if (!m_window)
        return false;
    if (twice)
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    return reportTrouble();
}

bool UseSession::drag(QPoint from, QPoint to)
{
    if (!m_window)
        return false;
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
    // In steps past the drag threshold, as a hand moves.
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i)
        QTest::mouseMove(m_window, from + (to - from) * i / kSteps);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to);
    settle();
    return reportTrouble();
}

QRectF UseSession::shownRect(const QQuickItem *item)
{
    return visibleRect(item);
}

bool UseSession::popupOpen() const
{
    return !popupItems(m_window).isEmpty();
}

bool UseSession::fileDialogOpen() const
{
    return fileDialogWindow(m_window) != nullptr;
}

QQuickItem *UseSession::currentPage() const
{
    if (!m_window)
        return nullptr;
    // The outermost stack shown: the selected tab's (a page may hold stacks of its own).
    for (QQuickItem *item : shownItems(m_window->contentItem()))
        if (!inOverlay(item) && isA(item, "QQuickStackView"))
            return qvariant_cast<QQuickItem *>(item->property("currentItem"));
    return nullptr;
}

bool UseSession::showsContent(QQuickItem *page) const
{
    if (!page)
        return false;
    for (QQuickItem *item : shownItems(page)) {
        if (isA(item, "QQuickItemView") && item->property("count").toInt() > 0)
            return true;
        const QRectF rect = visibleRect(item);
        if ((isA(item, "GeoMap") || isA(item, "QQuickImage") || isA(item, "QQuick3DViewport")) && rect.width() >= 64 &&
            rect.height() >= 64)
            return true;
        if (!isA(item, "QQuickText") || isA(item, "QQuickPlaceholderText") ||
            plainText(stringProperty(item, "text")).trimmed().isEmpty())
            continue;
        // A control's own label is not what the page says, unless the control
        // is the content (a card, a row) below the page's top bar, where only
        // the bar's switchers, searches and buttons sit.
        bool inControl = false;
        for (const QQuickItem *p = item->parentItem(); p && p != page && !inControl; p = p->parentItem())
            inControl = isA(p, "QQuickAbstractButton") || isEditField(p);
        constexpr qreal kTopBar = 72;
        if (!inControl || rect.top() >= page->mapToScene(QPointF(0, 0)).y() + kTopBar)
            return true;
    }
    return false;
}
