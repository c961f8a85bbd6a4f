#pragma once

#include "LocalBackend.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppModel;
class HttpClient;
class MachineTextWatch;
class MemorySecretStore;
class QFileDialog;
class QQmlApplicationEngine;
class QQuickItem;
namespace useitems {
class Held;
}

// The demo seed's sign-ins, by role (the "Owner" of the second organization last).
enum class DemoUser { Owner, Manager, Cultivator, Viewer, OtherOwner };

// Drives the app's real window the way a person does, against the demo backend:
// the demo data on a loopback port, Main.qml loaded as the app loads it (or one
// screen in a window of its own), a demo user signed in; controls found by what
// a person reads (text in the current language, tool tip, accessible name) or
// by objectName, and clicked and typed into with real input events at their
// centre, so overlapping items, disabled states, focus and popups behave as
// they do for a person.
//
// Any warning logged while the session lives (a QML TypeError or
// ReferenceError, "is not a function", a binding or polish loop, a popup with
// no window, a module not installed) fails the test that is running; so does,
// in a language other than English, a text of the app that has no reviewed
// translation (MachineTextWatch). When a
// step fails it says what it looked for and what the window showed, and the
// window is saved as a PNG in the test's working folder.
//
// Every step returns false (or null) when it failed, after recording the
// failure, so a test stops with QVERIFY:
//
//     UseSession use;                               // a member of the test class
//     void initTestCase() { QVERIFY(use.start(DemoUser::Manager)); }
//     void cleanup() { use.cleanup(); }             // a picture of a failed test
//     ...
//     QVERIFY(use.openTab(QStringLiteral("queue")));
//     QVERIFY(use.click(QStringLiteral("Entered in Metrc")));
//     QVERIFY(use.waitForText(QStringLiteral("Waiting for verification")));
class UseSession : public QObject
{
    Q_OBJECT

public:
    // The longest a step waits for what it needs to appear (a load over the
    // loopback backend under the sanitizers takes a second or two).
    static constexpr int kWaitMs = 15000;

    UseSession();
    ~UseSession() override;
    UseSession(const UseSession &) = delete;
    UseSession &operator=(const UseSession &) = delete;

    // --- Start ------------------------------------------------------------
    // The demo backend, the app's window (Main.qml) at `size` and `user`
    // signed in, the signed-in root shown.
    bool start(DemoUser user = DemoUser::Owner, QSize size = {1100, 760});
    // The demo backend, `user` signed in, and the screen `view` (a file name of
    // the Tilmora module without ".qml") alone in a window of `size`, with its
    // required properties.
    bool startScreen(DemoUser user, const QString &view, const QVariantMap &properties = {}, QSize size = {1100, 760});
    // Sessions sign in as the demo launcher does, so the own-PIN cover does not
    // ask first; a test of that cover calls this before start().
    void askForOwnPin() { m_demoLaunch = false; }
    // Sessions mark the first-run welcome slides seen for each person who signs
    // in; a test of those slides calls this before that person signs in.
    void showWelcome() { m_welcomeSeen = false; }
    // Signs the present user out and `user` in, as the sign-in screen would.
    bool signInAs(DemoUser user);
    // The demo e-mail of `user`.
    QString email(DemoUser user) const;
    // Another person at work on a device of their own meanwhile: a client of its
    // own signed in as `user`, acting on the backend directly, so nothing of this
    // app hears of it but by reading again. Null, with the failure recorded,
    // when the sign-in failed.
    std::unique_ptr<HttpClient> otherPerson(DemoUser user);

    LocalBackend &backend() { return m_backend; }
    AppModel *app() const { return m_app.get(); }
    QQuickWindow *window() const { return m_window; }

    // --- Find ---------------------------------------------------------------
    // The shown, enabled item inside the window named `name`: its text (the
    // source text or what the current language shows for it), title, tool tip,
    // accessible name or objectName; waits up to `timeoutMs` for it to appear.
    // Shown includes below the fold of a list or scrolled page: what a person
    // reaches by scrolling (click() scrolls to it first).
    // An open popup (a sheet, a menu, a dialog) is searched first; behind a
    // modal one nothing is found. Inside `within` when given. Null, with the
    // failure recorded (naming what was shown), when there is none.
    QQuickItem *find(const QString &name, QQuickItem *within = nullptr, int timeoutMs = kWaitMs);
    // The first shown, enabled item whose name matches `pattern` (e.g. a tab with a count).
    QQuickItem *find(const QRegularExpression &pattern, QQuickItem *within = nullptr, int timeoutMs = kWaitMs);
    // The same, without waiting and without failing.
    QQuickItem *findNow(const QString &name, QQuickItem *within = nullptr) const;
    // Every shown, enabled item named `name` now, in the order find() tries them.
    QList<QQuickItem *> findAllNow(const QString &name, QQuickItem *within = nullptr) const
    {
        return matches(name, within);
    }
    // How many shown items are named `name` now.
    int count(const QString &name, QQuickItem *within = nullptr) const;
    // The first shown item whose class name contains `className` (e.g.
    // "QueueDetailRow", "QQuickListView"), or null.
    QQuickItem *findType(const QString &className, QQuickItem *within = nullptr) const;
    // Every text shown now, in tree order (what a failure lists).
    QStringList shownTexts(QQuickItem *within = nullptr) const;

    // --- Act (real input events on the window) -------------------------------
    // An item found below the fold of a list, a scrolled page or a sheet's form
    // is scrolled into view first (every Flickable it sits in, innermost first),
    // as a person scrolls to it; scrollTo() does only that.
    bool scrollTo(QQuickItem *item);
    bool click(const QString &name, QQuickItem *within = nullptr);
    bool click(const QRegularExpression &pattern, QQuickItem *within = nullptr);
    bool click(QQuickItem *item);
    // The first shown item whose class name contains `className` (a list's
    // first row), waited for and looked up again as click(name) does.
    bool clickType(const QString &className, QQuickItem *within = nullptr);
    // The item `lookUp` finds (a row by the test's own rule), clicked as
    // click(name) clicks: looked up again when it went away before the click.
    // `what` names it in a failure.
    bool clickFound(const std::function<QQuickItem *()> &lookUp, const QString &what);
    bool doubleClick(const QString &name, QQuickItem *within = nullptr);
    bool doubleClick(QQuickItem *item);
    // The same for the item find() finds by `name`.
    bool scrollTo(const QString &name, QQuickItem *within = nullptr);
    // Clicks the field named `name` (its placeholder, label or accessible name),
    // selects what it holds and types `text` over it.
    bool type(const QString &name, const QString &text, QQuickItem *within = nullptr);
    // Types into whatever has the keyboard focus.
    bool typeText(const QString &text);
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Turns the mouse wheel `notches` steps (positive: down the page) with the
    // pointer over the middle of `over`, through the window as a mouse's wheel
    // arrives, so whatever would catch it on the way (a popup) does.
    bool wheel(QQuickItem *over, int notches);
    // Selects the root tab `key` ("queue", "tasks") by clicking its sidebar
    // row or tab bar button.
    bool openTab(const QString &key);
    // Answers the file dialog that is open (or opens within the wait) with
    // `path`, as a person choosing that file would. Fails when no dialog
    // opened or its window did not load, and (with `onlyListed`) when the
    // dialog does not list an existing file to open under its name filter,
    // so a person could not pick it.
    bool chooseFile(const QString &path, bool onlyListed = true);
    // Answers the save dialog that is open with `path`, a file that is there:
    // "Replace the file?" must come before anything is written (the file still
    // holds what it held), and is answered with Replace or Cancel. Whether the
    // file then holds the saved bytes is the test's to check.
    bool saveOver(const QString &path, bool replace);
    // A press and release on an empty part of the open file dialog (beside its
    // folder path), as a stray click of a person's; fails when none is open.
    bool pressInFileDialog();
    // For a test's init(): closes every popup, pops the present tab's pages and
    // scrolls its lists back to their top, so each test starts on a tab's root
    // screen whatever the last one left.
    bool reset();
    // Resizes the window and waits until it is laid out again.
    bool resize(QSize size);

    // --- Wait ---------------------------------------------------------------
    bool waitForText(const QString &name, int timeoutMs = kWaitMs, QQuickItem *within = nullptr);
    bool waitForGone(const QString &name, int timeoutMs = kWaitMs, QQuickItem *within = nullptr);
    bool waitForCount(const QString &name, int count, int timeoutMs = kWaitMs, QQuickItem *within = nullptr);
    bool waitForProperty(QObject *object, const char *property, const QVariant &value, int timeoutMs = kWaitMs);
    // Waits until `condition` holds; `what` names it in the failure.
    bool waitFor(const std::function<bool()> &condition, const QString &what, int timeoutMs = kWaitMs);
    // Waits until no screen model of the window reads or acts (a ScreenModel
    // loading or busy, or any object whose `loading` is true): a list about to
    // be replaced by a read under way is not clicked.
    bool waitForLoads(int timeoutMs = kWaitMs);
    // Whether a screen model of the window reads or acts now (what waitForLoads waits out).
    bool readingNow() const { return !loadingNow().isEmpty(); }
    // Waits until no item waits to be laid out, no page is pushed or popped, no
    // popup is opening or closing, and events are handled.
    void settle();

    // --- Look ---------------------------------------------------------------
    // At the window's present size: every shown text is at least as wide as its
    // widest word and is drawn over no other text of its layer, and every shown
    // list or scrolled page (Flickable) is at its top. Inside `within` when
    // given. Lists every offence in the failure.
    bool fits(QQuickItem *within = nullptr);
    // Only the lists part of fits(): every shown Flickable is at its top.
    bool listsAtTop(QQuickItem *within = nullptr);
    // Saves the window as <test class>-<function>[-tag].png in the working folder.
    QString grab(const QString &tag = {});

    // --- Explore (a walk that picks what to do from what is shown) ----------
    // What a person could act on now: a button or row (a clicked() signal, a
    // mouse area or a tap handler), an edit field, or a surface that takes
    // clicks and drags anywhere (a map, a canvas).
    struct Control
    {
        enum Kind { Press, Field, Surface };
        QPointer<QQuickItem> item;
        Kind kind = Press;
        // Its class, objectName and text, for a step's log line.
        QString label;
        // What find() finds it by again (text, tool tip, accessible name or
        // objectName); empty when it has none.
        QString name;
    };
    // Every control shown and enabled now in the layers find() searches (the
    // topmost popup first; behind a modal one only popups), also those below
    // the fold of a list or scrolled page, in tree order.
    QList<Control> controlsNow() const;
    // Clicks (or double-clicks) `item` when it is still there, shown and
    // enabled, after scrolling to it: false, with nothing recorded, when it
    // went away or cannot be reached any more (a list loaded again), so a walk
    // that picked it a moment ago picks again instead of failing.
    bool tryClick(QQuickItem *item, bool twice = false);
    // A click, double-click or drag at points of the window, as on a map.
    bool clickPoint(QPoint at, bool twice = false);
    bool drag(QPoint from, QPoint to);
    // The visible part of `item`, in window coordinates.
    static QRectF shownRect(const QQuickItem *item);
    bool modalPopupOpen() const { return modalOpen(); }
    bool popupOpen() const;
    bool fileDialogOpen() const;
    // The page the selected tab shows (the current page of its stack), or null.
    QQuickItem *currentPage() const;
    // True when `page` shows something to read: a text that is not only the
    // label of a control in its top bar or a field's placeholder, a list with
    // rows, a map, a picture. A page without any is blank for a person.
    bool showsContent(QQuickItem *page) const;

    // --- Warnings -----------------------------------------------------------
    // Lets warnings matching `pattern` pass for the rest of the session; say why.
    void allowWarning(const QRegularExpression &pattern, const char *reason);
    // The warnings caught so far (also those that failed a test).
    QStringList warnings() const;
    // For the test class's cleanup(): reports warnings not yet reported and saves
    // a picture of the window when the test failed.
    void cleanup();

    // Records a failure of the running test, with a picture of the window.
    void fail(const QString &message);
    // What the last failure of the present test said (empty when none), for
    // a test of the harness itself.
    QString lastFailure() const { return m_lastFailure; }

private:
    bool startBackendAndSignIn(DemoUser user);
    bool showWindow(QSize size);
    bool reportTrouble();
    QList<QQuickItem *> layers() const;
    QStringList loadingNow() const;
    bool modalOpen() const;
    QList<QQuickItem *> searchRoots(QQuickItem *within) const;
    // Scrolls each shown list (inside `within` when given) through until
    // `lookUp` finds what it looks for, and puts back the lists where it did not.
    QQuickItem *searchByScrolling(const std::function<QQuickItem *()> &lookUp, QQuickItem *within);
    // Waits for `lookUp` to find what find() looks for (`what`, for a failure),
    // inside `scope` when one was handed; null when the time ran out (the
    // caller says what it missed) or the scope went away (said here).
    QQuickItem *findWaiting(const std::function<QQuickItem *()> &lookUp, const useitems::Held &scope,
                            const QString &what, int timeoutMs);
    // When the item a step was handed went away while the step waited
    // (`during` says for what), records the failure and answers true.
    bool failIfGone(const useitems::Held &held, const QString &during);
    // Types `text` into the open file dialog's name field (a folder's path or a
    // file's name) and presses Return.
    bool typeIntoFileDialog(QFileDialog *dialog, const QString &text);
    QList<QQuickItem *> matches(const QString &name, QQuickItem *within) const;
    QList<QQuickItem *> matches(const QRegularExpression &pattern, QQuickItem *within) const;
    QList<QQuickItem *> matchesBy(const std::function<bool(const QString &)> &accepts, QQuickItem *within) const;
    QString describe(QQuickItem *within) const;
    // settled: the caller has just let the view settle and seen the item stay.
    // With wentAway, an item gone before the click is said there, not failed.
    bool clickAt(QQuickItem *item, bool twice, bool settled = false, bool *wentAway = nullptr);
    bool clickStaying(const std::function<QQuickItem *()> &lookUp, const QString &what);
    enum class Reach { Shown, Gone, NotShown };
    Reach bringIntoView(QQuickItem *item);
    QStringList fitOffences(const useitems::Held &scope);

    // Puts the session's message handler in front of whichever is installed now.
    void listen();
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<MachineTextWatch> m_machineTexts;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_screen; // startScreen's view
    // The handler messages are passed on to, and the one to put back at the end.
    QtMessageHandler m_previousHandler = nullptr;
    QtMessageHandler m_outerHandler = nullptr;
    QList<QRegularExpression> m_allowed;
    QStringList m_warnings;
    QStringList m_unreported;
    QString m_lastFailure;
    bool m_grabbedThisTest = false;
    bool m_demoLaunch = true;
    bool m_welcomeSeen = true;
    bool m_switchingPerson = false;
    QByteArray m_lastTest;
};
