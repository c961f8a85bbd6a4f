// The use-test harness: clicks, typing, keys, tabs, files and window sizes, as real events.
#include "UseSession.h"
#include "UseSessionItems.h"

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

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace useitems;

// --- Act -------------------------------------------------------------------------

bool UseSession::clickAt(QQuickItem *item, bool twice, bool settled, bool *wentAway)
{
    if (!item || !m_window) {
        fail(QStringLiteral("Nothing to click."));
        return false;
    }
    const QPointer<QQuickItem> guard(item);
    if (!settled)
        settle();
    if (!guard) {
        if (wentAway)
            *wentAway = true;
        else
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
    if (wentAway && bringIntoView(item) == Reach::Gone) {
        *wentAway = true;
        return false;
    }
    if (!scrollTo(item))
        return false;
    const std::optional<QPoint> at = clickPointIn(visibleRect(item));
    if (!at) {
        fail(QStringLiteral("Only a sliver of it is shown, too thin to click: ") + itemLabel(item));
        return false;
    }
    if (twice)
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, *at);
    else
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, *at);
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
    const Held scope(within);
    const QString what = QStringLiteral("a name matching /") + pattern.pattern() + u'/';
    const auto lookUp = [&]() -> QQuickItem * {
        const QList<QQuickItem *> found = scope.gone() ? QList<QQuickItem *>() : matches(pattern, scope.item());
        return found.isEmpty() ? nullptr : found.constFirst();
    };
    QQuickItem *item = findWaiting(lookUp, scope, what, timeoutMs);
    if (!item && !scope.gone())
        fail(QStringLiteral("Nothing shown and enabled has a name matching /") + pattern.pattern() +
             QStringLiteral("/ after ") + QString::number(timeoutMs) + QStringLiteral(" ms.\n") +
             describe(scope.item()));
    return item;
}

bool UseSession::click(const QRegularExpression &pattern, QQuickItem *within)
{
    const Held scope(within);
    return clickStaying(
        [&]() -> QQuickItem * {
            if (failIfGone(scope, QStringLiteral("clicking /") + pattern.pattern() + QStringLiteral("/ in it")))
                return nullptr;
            return find(pattern, scope.item());
        },
        QStringLiteral("/") + pattern.pattern() + u'/');
}

bool UseSession::click(const QString &name, QQuickItem *within)
{
    // Looked up again on each attempt: `within` too may go with a list read again.
    const Held scope(within);
    return clickStaying(
        [&]() -> QQuickItem * {
            if (failIfGone(scope, QStringLiteral("clicking \"") + name + QStringLiteral("\" in it")))
                return nullptr;
            return find(name, scope.item());
        },
        QStringLiteral("\"") + name + u'"');
}

bool UseSession::clickType(const QString &className, QQuickItem *within)
{
    const Held scope(within);
    return clickStaying(
        [&]() -> QQuickItem * {
            QQuickItem *item = nullptr;
            waitFor(
                [&] {
                    item = scope.gone() ? nullptr : findType(className, scope.item());
                    return item != nullptr || scope.gone();
                },
                QStringLiteral("a shown ") + className);
            if (failIfGone(scope, QStringLiteral("looking for a shown ") + className + QStringLiteral(" in it")))
                return nullptr;
            return item;
        },
        QStringLiteral("The first ") + className);
}

bool UseSession::clickFound(const std::function<QQuickItem *()> &lookUp, const QString &what)
{
    return clickStaying(
        [&]() -> QQuickItem * {
            QQuickItem *item = lookUp();
            if (!item && !QTest::currentTestFailed())
                fail(what + QStringLiteral(" is not shown.\n") + describe(nullptr));
            return item;
        },
        what);
}

bool UseSession::clickStaying(const std::function<QQuickItem *()> &lookUp, const QString &what)
{
    // Found again after the view settles: a list reloading meanwhile replaces its
    // rows (a menu rebuilt as the data behind it lands, a register read again as
    // its tab opens), so a row that went away, before or while it was scrolled
    // to, is looked up anew and clicked once it stays, as a person would.
    for (int attempt = 0; attempt < 5; ++attempt) {
        settle();
        QQuickItem *item = lookUp();
        if (!item)
            return false;
        const QPointer<QQuickItem> guard(item);
        // Twice: a list read again lays its rows out over more than one turn.
        settle();
        if (guard)
            settle();
        if (guard && (isShown(guard) || isReachable(guard)))
            bringIntoView(guard);
        if (!guard)
            continue;
        bool wentAway = false;
        const bool clicked = clickAt(guard, false, true, &wentAway);
        if (!wentAway)
            return clicked;
    }
    fail(what + QStringLiteral(" went away (its list was loaded again) each of five times before the click."));
    return false;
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
    // Clicked as click(name) clicks: found again when a list read again takes it away first.
    const Held scope(within);
    QPointer<QQuickItem> clicked;
    const bool wasClicked = clickStaying(
        [&]() -> QQuickItem * {
            if (failIfGone(scope, QStringLiteral("typing into \"") + name + QStringLiteral("\" in it")))
                return nullptr;
            clicked = find(name, scope.item());
            return clicked.data();
        },
        QStringLiteral("The field \"") + name + u'"');
    if (!wasClicked)
        return false;
    const QString during = QStringLiteral("the field \"") + name + QStringLiteral("\" was clicked to type into");
    if (!clicked) {
        fail(QStringLiteral("The field \"") + name +
             QStringLiteral("\" went away (its list was loaded again) once clicked."));
        return false;
    }
    const Held field(clicked.data());
    if (!field.item()->hasActiveFocus() &&
        (!waitFor([&field] { return field.gone() || field.item()->hasActiveFocus(); },
                  QStringLiteral("the keyboard focus in the field \"") + name + u'"', 2000) ||
         failIfGone(field, during)))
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

bool UseSession::wheel(QQuickItem *over, int notches)
{
    if (!m_window || !over) {
        fail(QStringLiteral("Nothing to turn the mouse wheel over.\n"));
        return false;
    }
    const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
    const QPointF global = m_window->mapToGlobal(at);
    for (int step = 0; step < std::abs(notches); ++step) {
        QWheelEvent event(at, global, QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window, &event);
        settle();
    }
    return reportTrouble();
}

bool UseSession::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!m_window)
        return false;
    // An open file dialog holds the keyboard: the window beneath gets no keys.
    if (QFileDialog *dialog = shownFileDialog()) {
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key, modifiers);
        settle();
        return reportTrouble();
    }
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

namespace {

// Whether the file dialog lists a file named `name` in the folder it shows.
bool dialogLists(QFileDialog *dialog, const QString &name)
{
    auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (!list || !list->model())
        return false;
    const QAbstractItemModel *files = list->model();
    const QModelIndex folder = list->rootIndex();
    for (int row = 0; row < files->rowCount(folder); ++row)
        if (files->index(row, 0, folder).data().toString() == name)
            return true;
    return false;
}

} // namespace

bool UseSession::typeIntoFileDialog(QFileDialog *dialog, const QString &text)
{
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field || !field->isVisible()) {
        fail(QStringLiteral("The file dialog has no field to type a file name into.\n"));
        return false;
    }
    const QPointer<QFileDialog> held(dialog);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    // A suggestion list may open under the field as the name is typed: the
    // first Return then closes it, as for a person, who presses again.
    const bool folder = QFileInfo(text).isAbsolute() && QFileInfo(text).isDir();
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(held->focusWidget() ? held->focusWidget() : field, Qt::Key_Return);
        settle();
        if (!held || !held->isVisible() || (folder && held->directory() == QDir(text)))
            break;
    }
    return reportTrouble();
}

bool UseSession::chooseFile(const QString &path, bool onlyListed)
{
    // The dialog the screen opened: the desktop's own never shows under test,
    // so it is Qt's widget dialog, answered with the keyboard as a person does.
    QPointer<QFileDialog> dialog;
    const bool shown = QTest::qWaitFor(
        [&] {
            settle();
            dialog = shownFileDialog();
            return dialog != nullptr;
        },
        kWaitMs);
    if (!shown) {
        fail(QStringLiteral("No file dialog opened to choose ") + path + QStringLiteral(".\n") + describe(nullptr));
        return false;
    }
    // The dialog belongs to the app window, whatever opened it (a button, a menu item
    // that closed, another dialog's handler): modal over it, centred on it, and the
    // window has the keyboard back once it closes.
    const QWindow *over = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
    if (over != m_window) {
        fail(QStringLiteral("The file dialog opened without the app window as its parent.\n"));
        return false;
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QUrl file = QUrl::fromLocalFile(info.absoluteFilePath());
    // The folder first: its path typed and Return, as a person goes to a folder by the keyboard.
    if (dialog->directory() != QDir(folder)) {
        if (!typeIntoFileDialog(dialog, folder))
            return false;
        if (!waitFor([&] { return dialog && dialog->directory() == QDir(folder); },
                     QStringLiteral("the file dialog showing ") + folder, 5000))
            return false;
    }
    // A file to open is chosen from what the folder lists under the dialog's
    // name filter: one the filter leaves out cannot be chosen by a person.
    const bool saving = dialog->acceptMode() == QFileDialog::AcceptSave;
    if (onlyListed && !saving && info.exists() &&
        !waitFor([&] { return dialog && dialogLists(dialog, info.fileName()); },
                 QStringLiteral("the file dialog listing ") + info.fileName() + QStringLiteral(" under its filter ") +
                     (dialog ? dialog->selectedNameFilter() : QString()),
                 5000))
        return false;
    // Then the file's name, typed (a new one to save to) and Return.
    if (!typeIntoFileDialog(dialog, info.fileName()))
        return false;
    if (dialog && dialog->isVisible()) {
        fail(QStringLiteral("The file dialog stayed open after ") + info.fileName() +
             QStringLiteral(" was typed and Return pressed.\n"));
        return false;
    }
    if (dialog && dialog->result() == QDialog::Accepted && dialog->selectedUrls().value(0) != file) {
        fail(QStringLiteral("The file dialog answered ") + dialog->selectedUrls().value(0).toString() +
             QStringLiteral(" instead of ") + file.toString());
        return false;
    }
    settle();
    return reportTrouble();
}

bool UseSession::saveOver(const QString &path, bool replace)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("No file at ") + path + QStringLiteral(" to save over.\n"));
        return false;
    }
    const QByteArray held = file.readAll();
    file.close();
    const auto unchanged = [&] {
        QFile again(path);
        return again.open(QIODevice::ReadOnly) && again.readAll() == held;
    };
    if (!chooseFile(path) || !waitForText(QStringLiteral("Replace the file?")))
        return false;
    if (!unchanged()) {
        fail(QStringLiteral("The file was written before the person answered \"Replace the file?\".\n"));
        return false;
    }
    if (!click(replace ? QStringLiteral("Replace") : QStringLiteral("Cancel")) ||
        !waitForGone(QStringLiteral("Replace the file?")))
        return false;
    if (!replace && !unchanged()) {
        fail(QStringLiteral("The file was written though the person cancelled \"Replace the file?\".\n"));
        return false;
    }
    return reportTrouble();
}

bool UseSession::pressInFileDialog()
{
    QFileDialog *dialog = nullptr;
    if (!waitFor(
            [&] {
                dialog = shownFileDialog();
                return dialog != nullptr;
            },
            QStringLiteral("a file dialog")))
        return false;
    // The row of the folder path, where it only says what the path is.
    QWidget *target = dialog->findChild<QWidget *>(QStringLiteral("lookInLabel"));
    if (!target || !target->isVisible())
        target = dialog;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(2, target->height() / 2));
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
