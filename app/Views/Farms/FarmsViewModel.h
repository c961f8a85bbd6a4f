#pragma once

#include "ScreenModel.h"
#include "VariantRowsModel.h"
#include "models/Location.h"
#include "models/Premises.h"

#include <QList>
#include <QString>

// The farms tab: the organization's farms (archived ones after the active
// ones) with their space counts, or, while the app is narrowed to one farm the
// list knows, that farm's page. Keeps the last load in the screen cache.
class FarmsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Rows: id, name, isActive, cityState, jurisdiction, spaceCount.
    Q_PROPERTY(VariantRowsModel *farms READ farmRows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "page" (the selected farm's page), "loading" (a selected farm not known yet) or "list".
    Q_PROPERTY(QString display READ display NOTIFY displayChanged)
    // The selected farm when the list knows it; empty otherwise.
    Q_PROPERTY(QString scopedFarmId READ scopedFarmId NOTIFY displayChanged)
    // Farms are added to the organization as a whole.
    Q_PROPERTY(bool canAddFarm READ canAddFarm NOTIFY capabilitiesChanged)

public:
    explicit FarmsViewModel(QObject *parent = nullptr);

    VariantRowsModel *farmRows() { return &m_rows; }
    // A load is under way (whatever ends it, it ends with it).
    bool loading() const { return loadUnderWay(); }
    bool canAddFarm() const { return can(QStringLiteral("farms.create"), QString()); }
    QString display() const;
    QString scopedFarmId() const;

    // Shows the cached lists of the current scope, then loads.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void reload();

    // The cache entry of a load ("farms.spaces"): {"farms": [...], "locations": [...]}.
    static QJsonObject snapshot(const QList<Premises> &farms, const QList<Location> &locations);
    // Both members present and decodable, else nothing.
    static bool readSnapshot(const QJsonObject &json, QList<Premises> &farms, QList<Location> &locations);

    static inline const QString kCacheName = QStringLiteral("farms.spaces");

signals:
    void loadingChanged();
    void displayChanged();

private:
    QCoro::Task<> load();
    void hydrate();
    void scopeChanged();
    void apply(QList<Premises> farms, QList<Location> locations);

    VariantRowsModel m_rows;
    QList<Premises> m_farms;
    QList<Location> m_locations;
};
