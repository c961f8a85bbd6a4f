#pragma once

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Makes a 3D view from `component` while `active`, sized to the host, and
// takes it away again when not: switching a plan's mode, or leaving its page.
//
// Or from `viewType` of the QML module `viewModule`, found by import path: the
// module and its plugin (with Qt Quick 3D and the shader tools behind them) are
// then loaded when the first view is made, not with the app. `viewProperties`
// are set on each view as it is made, and each one that changes again later.
//
// Qt 6.4 frees a 3D view's scene on the GUI thread the moment the view is
// deleted, while the render thread may still be drawing that scene (a frame
// in flight, a transition). So a 3D view is never deleted straight away: it is
// taken out of the scene first and deleted once the window's render thread has
// synchronised a frame without it, or with the window.
class Scene3DHost : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QQmlComponent *component READ component WRITE setComponent NOTIFY componentChanged)
    Q_PROPERTY(QString viewModule READ viewModule WRITE setViewModule NOTIFY componentChanged)
    Q_PROPERTY(QString viewType READ viewType WRITE setViewType NOTIFY componentChanged)
    Q_PROPERTY(QVariantMap viewProperties READ viewProperties WRITE setViewProperties NOTIFY viewPropertiesChanged)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged)

public:
    explicit Scene3DHost(QQuickItem *parent = nullptr);
    ~Scene3DHost() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QQmlComponent *component() const { return m_component; }
    void setComponent(QQmlComponent *component);
    QString viewModule() const { return m_viewModule; }
    void setViewModule(const QString &module);
    QString viewType() const { return m_viewType; }
    void setViewType(const QString &type);
    QVariantMap viewProperties() const { return m_viewProperties; }
    void setViewProperties(const QVariantMap &properties);
    QQuickItem *item() const { return m_item; }

    // Takes `view` out of the scene now and deletes it once `window` (its own,
    // else the one it was last shown in) can no longer be drawing it.
    static void retire(QQuickItem *view, QQuickWindow *window = nullptr);

signals:
    void activeChanged();
    void componentChanged();
    void viewPropertiesChanged();
    void itemChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void sync();
    void dropItem();
    void replaceViewName(QString &name, const QString &value);
    // `component`, else the component of `viewType`, made on first need.
    QQmlComponent *viewComponent();

    bool m_active = false;
    QPointer<QQmlComponent> m_component;
    QString m_viewModule;
    QString m_viewType;
    QVariantMap m_viewProperties;
    QQmlComponent *m_typeComponent = nullptr;
    QPointer<QQuickItem> m_item;
    // The window this host was last in: a page taken off the stack leaves it
    // before it is deleted.
    QPointer<QQuickWindow> m_window;
};
