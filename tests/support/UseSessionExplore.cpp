// The use-test harness: the controls a walk may use, and acting on them.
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
    const std::optional<QPoint> at = clickPointIn(visibleRect(item));
    if (!at)
        return false;
    if (twice)
        QTest::mouseDClick(m_window, Qt::LeftButton, Qt::NoModifier, *at);
    else
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, *at);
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
    return shownFileDialog() != nullptr;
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
