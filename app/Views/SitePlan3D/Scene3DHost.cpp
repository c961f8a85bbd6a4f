#include "Scene3DHost.h"

#include <QQmlContext>
#include <QQmlEngine>

Scene3DHost::Scene3DHost(QQuickItem *parent) : QQuickItem(parent) {}

Scene3DHost::~Scene3DHost()
{
    retire(m_item, m_window);
}

void Scene3DHost::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    sync();
}

void Scene3DHost::setComponent(QQmlComponent *component)
{
    if (m_component == component)
        return;
    dropItem();
    m_component = component;
    emit componentChanged();
    sync();
}

void Scene3DHost::componentComplete()
{
    QQuickItem::componentComplete();
    sync();
}

void Scene3DHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_item)
        m_item->setSize(newGeometry.size());
}

void Scene3DHost::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && value.window)
        m_window = value.window;
    QQuickItem::itemChange(change, value);
}

void Scene3DHost::dropItem()
{
    if (!m_item)
        return;
    retire(m_item, m_window);
    m_item = nullptr;
    emit itemChanged();
}

void Scene3DHost::sync()
{
    if (!isComponentComplete())
        return;
    if (!m_active) {
        dropItem();
        return;
    }
    if (m_item || !m_component)
        return;
    QQmlContext *context = m_component->creationContext() ? m_component->creationContext() : qmlContext(this);
    QObject *made = m_component->beginCreate(context);
    auto *view = qobject_cast<QQuickItem *>(made);
    if (!view) {
        if (made)
            m_component->completeCreate();
        delete made;
        qWarning().noquote() << "The 3D view could not be made:" << m_component->errorString();
        return;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    view->setParent(this);
    view->setParentItem(this);
    view->setSize(size());
    m_component->completeCreate();
    m_item = view;
    emit itemChanged();
}

void Scene3DHost::retire(QQuickItem *view, QQuickWindow *window)
{
    if (!view)
        return;
    if (view->window())
        window = view->window();
    view->setVisible(false);
    // Out of the scene: its nodes go on the render thread at the next synchronisation.
    view->setParentItem(nullptr);
    if (!window) {
        delete view;
        return;
    }
    // Owned by the window meanwhile, which stops its render thread before it deletes its children.
    view->setParent(window);
    connect(window, &QQuickWindow::afterSynchronizing, view, &QObject::deleteLater, Qt::QueuedConnection);
    window->update();
}
