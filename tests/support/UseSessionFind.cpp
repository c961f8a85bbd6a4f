// The use-test harness: finding what a person sees, by its text, name or type.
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
    // What the app shows for a source text; the harness's own look-up sends nothing to the machine.
    const QString shown = Translator::shared().reviewed(name, Translator::Miss::Ignore);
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
    const Held scope(within);
    const QString what = QStringLiteral("\"") + name + u'"';
    const auto lookUp = [&]() -> QQuickItem * {
        const QList<QQuickItem *> found = scope.gone() ? QList<QQuickItem *>() : matches(name, scope.item());
        return found.isEmpty() ? nullptr : found.constFirst();
    };
    QQuickItem *item = findWaiting(lookUp, scope, what, timeoutMs);
    if (!item && !scope.gone())
        fail(QStringLiteral("Nothing shown and enabled is named ") + what +
             QStringLiteral(" (text, tool tip, accessible name ") + QStringLiteral("or objectName) after ") +
             QString::number(timeoutMs) + QStringLiteral(" ms.\n") + describe(scope.item()));
    return item;
}

QQuickItem *UseSession::findWaiting(const std::function<QQuickItem *()> &lookUp, const Held &scope, const QString &what,
                                    int timeoutMs)
{
    QQuickItem *item = nullptr;
    QElapsedTimer sinceScrolled;
    const bool seen = QTest::qWaitFor(
        [&] {
            settle();
            if (scope.gone())
                return true;
            item = lookUp();
            // Lists are scrolled through now and then, not at every look while a load lands.
            if (!item && (!sinceScrolled.isValid() || sinceScrolled.hasExpired(1000))) {
                item = searchByScrolling(lookUp, scope.item());
                sinceScrolled.start();
            }
            return item != nullptr || scope.gone();
        },
        timeoutMs);
    if (failIfGone(scope, QStringLiteral("looking for ") + what + QStringLiteral(" in it")))
        return nullptr;
    if (!seen)
        return nullptr;
    reportTrouble();
    return item;
}

bool UseSession::failIfGone(const Held &held, const QString &during)
{
    if (!held.gone())
        return false;
    fail(QStringLiteral("The item the step was handed went away (its list or page was made again) while ") + during +
         QStringLiteral(": look it up again after the view changed.\n") + describe(nullptr));
    return true;
}
