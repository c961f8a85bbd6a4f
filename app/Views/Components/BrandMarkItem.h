#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Paints the brand mark: the loading picture for an absolute time, or the
// splash picture for the seconds since the splash appeared.
class BrandMarkItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool splash MEMBER m_splash NOTIFY changed)
    Q_PROPERTY(double time MEMBER m_time NOTIFY changed)
    Q_PROPERTY(bool reduceMotion MEMBER m_reduceMotion NOTIFY changed)
    Q_PROPERTY(QColor mora MEMBER m_mora NOTIFY changed)
    Q_PROPERTY(QColor moraLight MEMBER m_moraLight NOTIFY changed)
    Q_PROPERTY(QColor slate MEMBER m_slate NOTIFY changed)
    Q_PROPERTY(QColor canvas MEMBER m_canvas NOTIFY changed)

public:
    explicit BrandMarkItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    bool m_splash = false;
    double m_time = 0;
    bool m_reduceMotion = false;
    QColor m_mora;
    QColor m_moraLight;
    QColor m_slate;
    QColor m_canvas;
};

// The splash's timing curves for its layout (QML singleton `BrandMark`).
class BrandMarkCurves : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BrandMark)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE double splashScale(double t) const;
    Q_INVOKABLE double wordmarkOpacity(double t) const;
    Q_INVOKABLE double wordmarkOffset(double t) const;
    Q_INVOKABLE bool splashStill(double t) const;
};
