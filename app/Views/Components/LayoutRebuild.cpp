#include "LayoutRebuild.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kRebuildEvent = QEvent::Type(QEvent::registerEventType());
}

LayoutRebuild::LayoutRebuild(QObject *parent) : QObject(parent) {}

void LayoutRebuild::afterRemoval(QQuickItem *layout)
{
    if (!layout)
        return;
    if (!m_pending.contains(layout))
        m_pending.append(layout);
    if (m_posted)
        return;
    m_posted = true;
    // High priority: ahead of the deferred deletions the removal posts next,
    // and of anything else already waiting that could resize the layout.
    QCoreApplication::postEvent(this, new QEvent(kRebuildEvent), Qt::HighEventPriority);
}

bool LayoutRebuild::event(QEvent *event)
{
    if (event->type() != kRebuildEvent)
        return QObject::event(event);
    m_posted = false;
    const auto pending = std::exchange(m_pending, {});
    for (const QPointer<QQuickItem> &layout : pending) {
        // By now the removed rows are out of the layout's children; its polish
        // drops them from the arrangement (and lays out what is left).
        if (layout)
            layout->ensurePolished();
    }
    return true;
}
