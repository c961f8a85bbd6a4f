#pragma once

// What the use-test harness asks of the items on screen, shared by its parts:
// what a person sees, reaches by scrolling, and reads.

#include <QApplication>
#include <QFileDialog>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace useitems {
// An item a step was handed (to search in, to click, to watch), held across
// the events the step lets run: a list read again meanwhile destroys its rows,
// and a row found before is then gone, not an item to touch. Null when none
// was handed; gone() once the one handed went away.
class Held
{
public:
    explicit Held(QObject *object) : m_object(object), m_handed(object != nullptr) {}
    QQuickItem *item() const { return qobject_cast<QQuickItem *>(m_object.data()); }
    QObject *object() const { return m_object.data(); }
    bool gone() const { return m_handed && !m_object; }

private:
    QPointer<QObject> m_object;
    bool m_handed;
};

inline bool isA(const QQuickItem *item, const char *className)
{
    return item->inherits(className);
}

inline bool isTextItem(const QQuickItem *item)
{
    return isA(item, "QQuickText") || isA(item, "QQuickTextEdit") || isA(item, "QQuickTextInput");
}

inline bool isAncestor(const QQuickItem *ancestor, const QQuickItem *item)
{
    for (const QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (p == ancestor)
            return true;
    return false;
}

// The part of the item's rectangle (or of `local`, in its coordinates) a person
// can see: inside every clipping ancestor and the window; empty when none.
inline QRectF visibleRect(const QQuickItem *item, QRectF local = {})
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

// Where a click on the item lands: the whole pixel nearest the centre of what
// is seen of it, inside that part; none when no whole pixel is (a row cut by
// the window's edge to a sliver), as a person could not hit it either.
inline std::optional<QPoint> clickPointIn(const QRectF &rect)
{
    const int left = int(std::ceil(rect.left()));
    const int top = int(std::ceil(rect.top()));
    const int right = int(std::ceil(rect.right())) - 1;
    const int bottom = int(std::ceil(rect.bottom())) - 1;
    if (rect.isEmpty() || left > right || top > bottom)
        return std::nullopt;
    const QPointF centre = rect.center();
    return QPoint(std::clamp(int(std::lround(centre.x())), left, right),
                  std::clamp(int(std::lround(centre.y())), top, bottom));
}

// How far a Flickable can scroll its content: the least and the greatest
// contentY (or contentX).
struct ScrollRange
{
    qreal minY = 0, maxY = 0, minX = 0, maxX = 0;
};

inline ScrollRange scrollRange(const QQuickItem *flickable)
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
inline bool isPaged(const QQuickItem *flickable)
{
    constexpr int kSnapOneItem = 2; // ListView.SnapOneItem
    return flickable->inherits("QQuickItemView") && flickable->property("snapMode").toInt() == kSnapOneItem;
}

// A Flickable a person scrolls: not a paged one.
inline bool isScrolled(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable") && !isPaged(item);
}

// Reachable: shown now, or brought into the window by scrolling the
// Flickables (lists, scroll views, sheets' forms) it sits in, as a person
// scrolls to a row below the fold. A clip of any other item (a collapsed
// section) still hides it.
inline bool isReachable(const QQuickItem *item)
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
inline bool isShown(const QQuickItem *item)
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
inline QList<QQuickItem *> shownItems(QQuickItem *root, bool scrolling = false)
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

inline bool inOverlay(const QQuickItem *item)
{
    for (const QQuickItem *p = item; p; p = p->parentItem())
        if (p->inherits("QQuickOverlay"))
            return true;
    return false;
}

inline QString stringProperty(const QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Drops rich-text markup, for measuring the words a person reads.
inline QString plainText(QString text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    text.remove(tags);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The popup layers of the window's overlay (sheets, menus, dialogs), topmost last.
inline QList<QQuickItem *> popupItems(QQuickWindow *window)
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

// The file dialog shown now (Qt's widget dialog, modal over the app), or null.
inline QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

inline QString itemLabel(const QQuickItem *item)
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

} // namespace useitems
