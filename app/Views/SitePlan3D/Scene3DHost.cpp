#include "Scene3DHost.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

#include <utility>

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

void Scene3DHost::setViewModule(const QString &module)
{
    replaceViewName(m_viewModule, module);
}

void Scene3DHost::setViewType(const QString &type)
{
    replaceViewName(m_viewType, type);
}

// Another module or type: the view made from the old one goes with its component.
void Scene3DHost::replaceViewName(QString &name, const QString &value)
{
    if (name == value)
        return;
    dropItem();
    delete m_typeComponent;
    m_typeComponent = nullptr;
    name = value;
    emit componentChanged();
    sync();
}

void Scene3DHost::setViewProperties(const QVariantMap &properties)
{
    if (m_viewProperties == properties)
        return;
    const QVariantMap before = std::exchange(m_viewProperties, properties);
    emit viewPropertiesChanged();
    if (!m_item)
        return;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            QQmlProperty::write(m_item, it.key(), it.value());
    }
}

QQmlComponent *Scene3DHost::viewComponent()
{
    if (m_component)
        return m_component;
    if (m_viewType.isEmpty())
        return nullptr;
    if (!m_typeComponent) {
        QQmlEngine *engine = qmlEngine(this);
        if (!engine)
            return nullptr;
        m_typeComponent = new QQmlComponent(engine, this);
        const QByteArray imports = m_viewModule.isEmpty() ? QByteArray() : "import " + m_viewModule.toUtf8() + '\n';
        m_typeComponent->setData(imports + m_viewType.toUtf8() + " {}\n",
                                 QUrl(QStringLiteral("qrc:/Tilmora/") + m_viewType + QStringLiteral("Host.qml")));
    }
    return m_typeComponent;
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
    if (m_item)
        return;
    QQmlComponent *component = viewComponent();
    if (!component)
        return;
    QQmlContext *context = component->creationContext() ? component->creationContext() : qmlContext(this);
    QObject *made = component->beginCreate(context);
    auto *view = qobject_cast<QQuickItem *>(made);
    if (!view) {
        if (made)
            component->completeCreate();
        delete made;
        qWarning().noquote() << "The 3D view could not be made:" << component->errorString();
        return;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    view->setParent(this);
    view->setParentItem(this);
    view->setSize(size());
    if (!m_viewProperties.isEmpty())
        component->setInitialProperties(view, m_viewProperties);
    component->completeCreate();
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
