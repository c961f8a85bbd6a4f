#pragma once

#include "models/Plant.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcorotask.h>

// Finds one plant by a typed tag (its own or lot tag, their last digits, or the
// internal code) and keeps the plants found while the sheet is open as chips,
// newest first, at most six.
class TagScanModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString manualTag READ manualTag WRITE setManualTag NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(bool canLookUp READ canLookUp NOTIFY changed)
    // The text of the progress row: the tag as typed.
    Q_PROPERTY(QString searchingFor READ searchingFor NOTIFY changed)
    // The trimmed code that matched nothing, or empty.
    Q_PROPERTY(QString notFound READ notFound NOTIFY changed)
    Q_PROPERTY(QString lookupError READ lookupError NOTIFY changed)
    // [{ plantId, label }] newest first.
    Q_PROPERTY(QVariantList recentPlants READ recentPlants NOTIFY changed)
    Q_PROPERTY(bool showRecent READ showRecent NOTIFY changed)

public:
    static constexpr int kMaxRecent = 6;

    explicit TagScanModel(QObject *parent = nullptr);

    QString manualTag() const { return m_manualTag; }
    void setManualTag(const QString &t);
    bool searching() const { return m_searching; }
    bool canLookUp() const;
    QString searchingFor() const { return m_searchingFor; }
    QString notFound() const { return m_notFound.value_or(QString()); }
    QString lookupError() const { return m_lookupError.value_or(QString()); }
    QVariantList recentPlants() const;
    bool showRecent() const;

    // The organization searched; the app's active one unless set (tests).
    void setOrganization(const QString &orgId) { m_orgId = orgId; }

    Q_INVOKABLE void lookUp();
    // A chip was tapped: open that plant again without a lookup.
    Q_INVOKABLE void reopen(const QString &plantId);

    // The chip text: own tag, else lot tag, else the first 8 characters of the id.
    static QString chipLabel(const Plant &plant);

signals:
    void changed();
    // A plant was found (or a chip tapped): show its record.
    void plantFound(const QString &plantId);

private:
    QCoro::Task<> run(QString code);

    QString m_manualTag;
    QString m_searchingFor;
    QString m_orgId;
    bool m_searching = false;
    std::optional<QString> m_notFound;
    std::optional<QString> m_lookupError;
    QList<Plant> m_recent;
};
