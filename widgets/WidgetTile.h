#pragma once

#include "OperationsWidgets.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One placed widget on the board: asks its widget for a timeline (or, in the
// gallery, for the preview), redraws its view from the entry and the clock each
// minute, and asks again when the timeline's reload date has passed or the
// board tells every widget to reload.
class WidgetTile : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY configurationChanged)
    Q_PROPERTY(QString family READ family WRITE setFamily NOTIFY configurationChanged)
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY configurationChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY configurationChanged)
    // The family the widget is drawn in: the one set when the widget offers it, else small.
    Q_PROPERTY(QString layoutFamily READ layoutFamily NOTIFY configurationChanged)
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
    Q_PROPERTY(int reloads READ reloads NOTIFY viewChanged)

public:
    explicit WidgetTile(QObject *parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString family() const { return m_family; }
    void setFamily(const QString &family);
    bool preview() const { return m_preview; }
    void setPreview(bool preview);
    QString displayName() const;
    QString layoutFamily() const;
    QVariantMap view() const { return m_view; }
    // How many entries were made: tells a watcher a reload landed.
    int reloads() const { return m_reloads; }

    // A new entry from the store (or the sample in the gallery).
    Q_INVOKABLE void reload();
    // The same entry drawn again for the current moment.
    Q_INVOKABLE void redraw();

signals:
    void configurationChanged();
    void viewChanged();

private:
    void scheduleReload();
    WidgetFamily drawnFamily() const;

    QString m_kind;
    QString m_family = QStringLiteral("small");
    bool m_preview = false;
    QVariantMap m_view;
    int m_reloads = 0;
    WidgetPresenter m_present;
    QDateTime m_reloadAfter;
    QTimer m_minute;
    QTimer m_renew;
};
