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

namespace {

// Whether the Qt Quick file dialog `implementation` (the dialog popup, owner of
// its folder list) lists a file named `name` in the folder it shows.
bool dialogLists(QObject *implementation, const QString &name)
{
    for (auto *list : implementation->findChildren<QQuickItem *>(QStringLiteral("fileDialogListView"))) {
        auto *files = list->property("model").value<QAbstractItemModel *>();
        if (!files)
            continue;
        const int role = files->roleNames().key("fileName", -1);
        for (int row = 0; role >= 0 && row < files->rowCount(); ++row)
            if (files->index(row, 0).data(role).toString() == name)
                return true;
    }
    return false;
}

} // namespace

bool UseSession::chooseFile(const QString &path, bool onlyListed)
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
    // A person picks the folder, then the file, then accepts. The dialog is
    // the screen's: a sheet that closes meanwhile takes it along.
    const Held screenDialog(dialog);
    const Held popup(implementation->parent());
    popup.object()->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    // A file to open is chosen from what the folder lists under the dialog's
    // name filter: one the filter leaves out cannot be chosen by a person.
    const bool opening =
        onlyListed && QFileInfo::exists(path) && (!dialog || dialog->property("fileMode").toInt() != 2); // SaveFile
    if (opening &&
        !waitFor([&] { return popup.object() && dialogLists(popup.object(), QFileInfo(path).fileName()); },
                 QStringLiteral("the file dialog listing ") + QFileInfo(path).fileName() +
                     QStringLiteral(" under its filter ") +
                     (screenDialog.object() ? screenDialog.object()->property("nameFilters").toStringList().join(u';')
                                            : QString()),
                 5000))
        return false;
    popup.object()->setProperty("selectedFile", file);
    settle();
    if (failIfGone(popup, QStringLiteral("choosing ") + path + QStringLiteral(" in the file dialog")))
        return false;
    QMetaObject::invokeMethod(popup.object(), "accept");
    if (!waitFor([&] { return fileDialogWindow(m_window) == nullptr; }, QStringLiteral("the file dialog closed"), 5000))
        return false;
    if (failIfGone(screenDialog, QStringLiteral("the file dialog answered ") + path))
        return false;
    if (dialog) {
        const QUrl chosen = screenDialog.object()->property("selectedFile").toUrl();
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
