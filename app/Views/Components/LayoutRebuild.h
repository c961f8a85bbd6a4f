#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Rebuilds a layout after rows were taken out of it, before the rows are freed.
//
// Qt 6.4's layouts keep a removed child in their arrangement until their next
// polish, and a layout resized before that polish (its card widening, a sheet
// opening, a window sized before it is shown) lays the freed child out and
// crashes. A Repeater frees its removed rows on the next turn of the event
// loop; the rebuild runs on an event posted ahead of those deletions.
class LayoutRebuild : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LayoutRebuild(QObject *parent = nullptr);

    // Called when a row of `layout` is removed (LayoutRepeater's itemRemoved).
    Q_INVOKABLE void afterRemoval(QQuickItem *layout);

protected:
    bool event(QEvent *event) override;

private:
    QList<QPointer<QQuickItem>> m_pending;
    bool m_posted = false;
};
