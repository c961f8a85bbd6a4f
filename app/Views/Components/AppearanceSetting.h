#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The appearance setting (tl_appearance) and whether windows draw dark.
// "system" follows the desktop's palette, the one signal of its light or dark
// setting this Qt offers.
class AppearanceSetting : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON
    Q_PROPERTY(QString raw READ raw WRITE setRaw NOTIFY changed)
    Q_PROPERTY(QString effective READ effective NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

public:
    // One setting for the process: the Theme and every window follow it.
    static AppearanceSetting &shared();
    static AppearanceSetting *create(QQmlEngine *, QJSEngine *);

    QString raw() const { return m_raw; }
    void setRaw(const QString &raw);
    QString effective() const;
    bool dark() const;
    // There is no desktop-wide reduce-motion signal here; TL_REDUCE_MOTION=1
    // asks for it.
    bool reduceMotion() const;

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Private: a default-constructible singleton type gets an instance of its
    // own in each QML engine; without it QML asks create() for the shared one.
    explicit AppearanceSetting(QObject *parent = nullptr);

    QString m_raw;
};
