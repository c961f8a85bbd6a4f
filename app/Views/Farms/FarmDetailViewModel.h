#pragma once

#include "ScreenModel.h"
#include "VariantRowsModel.h"
#include "models/Location.h"
#include "models/LocationLiveStatus.h"
#include "models/Premises.h"
#include "shell/LoadGuard.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One farm's page: the farm, its active spaces grouped by type in tree order
// with their live counts, the search and type filter, and the page's actions
// (reactivate the farm, delete a space, the inputs of the archive-space sheet).
// It loads the farm, its spaces and their counts itself; only the newest load
// applies.
class FarmDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString farmId READ farmId WRITE setFarmId NOTIFY farmIdChanged)
    // {id, name, isActive, fullAddress, address_line1, city, state, postal_code, jurisdiction}; empty until loaded.
    Q_PROPERTY(QVariantMap farm READ farmMap NOTIFY farmChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY farmChanged)
    // What the person may do on this farm.
    Q_PROPERTY(bool canEditFarm READ canEditFarm NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAddSpaces READ canAddSpaces NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canEditSpaces READ canEditSpaces NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canOpenSettings READ canOpenSettings NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeeTags READ canSeeTags NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeeCounts READ canSeeCounts NOTIFY capabilitiesChanged)
    // Rows: kind ("header" or "space"), title (headers), id, name, type, symbol, tint,
    // subtitle, statKind ("plants", "drying" or ""), statValue, statWord.
    Q_PROPERTY(VariantRowsModel *rows READ rowModel CONSTANT)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    Q_PROPERTY(QString typeFilter READ typeFilter WRITE setTypeFilter NOTIFY filterChanged)
    // [{value, label}] of the types present; the filter menu shows only with two or more.
    Q_PROPERTY(QVariantList typeChoices READ typeChoices NOTIFY rowsChanged)
    Q_PROPERTY(int spaceCount READ spaceCount NOTIFY rowsChanged)
    // The no-match line when search and filter hide every space; empty otherwise.
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY rowsChanged)
    // [{id, name}] of all the farm's spaces, in loaded order (parent choices of a new space).
    Q_PROPERTY(QVariantList parentChoices READ parentChoices NOTIFY rowsChanged)
    Q_PROPERTY(bool reactivating READ reactivating NOTIFY reactivatingChanged)

public:
    explicit FarmDetailViewModel(QObject *parent = nullptr);

    QString farmId() const { return m_farmId; }
    bool canEditFarm() const { return can(QStringLiteral("farms.update"), m_farmId); }
    bool canAddSpaces() const { return can(QStringLiteral("locations.create"), m_farmId); }
    bool canEditSpaces() const { return can(QStringLiteral("locations.update"), m_farmId); }
    bool canOpenSettings() const { return canEditFarm() || can(QStringLiteral("team.read"), m_farmId); }
    bool canSeeTags() const { return can(QStringLiteral("tags.read"), m_farmId); }
    bool canSeeCounts() const { return can(QStringLiteral("counts.read"), m_farmId); }
    void setFarmId(const QString &id);
    QVariantMap farmMap() const;
    bool loaded() const { return m_farm.has_value(); }
    VariantRowsModel *rowModel() { return &m_rows; }
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    QString typeFilter() const { return m_typeFilter; }
    void setTypeFilter(const QString &type);
    QVariantList typeChoices() const;
    int spaceCount() const { return int(m_locations.size()); }
    QString noMatchText() const { return m_noMatchText; }
    QVariantList parentChoices() const;
    bool reactivating() const { return m_reactivating; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadLive();
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void reactivate();
    Q_INVOKABLE void deleteLocation(const QString &locationId);
    // The inputs of the archive-space sheet for one space: {location: {id, name,
    // premises_id, location_type, parent_id, purposes, tag_pool_id}, livingCount,
    // livingKnown, destinations: [{id, name}]}. livingKnown is false while the
    // live counts have not loaded: the sheet must not assume no plants then.
    Q_INVOKABLE QVariantMap archiveInputs(const QString &locationId) const;
    Q_INVOKABLE QString spaceName(const QString &locationId) const;
    // The farm as the edit-farm sheet saved it (its own active flag is kept).
    Q_INVOKABLE void farmSaved(const QVariantMap &farm);

    // Test access.
    const QList<Location> &locations() const { return m_locations; }
    const QHash<QString, LocationLiveStatus> &live() const { return m_live; }
    QCoro::Task<> loadAsync();
    QCoro::Task<> loadLiveAsync();

signals:
    void farmIdChanged();
    void farmChanged();
    void filterChanged();
    void rowsChanged();
    void reactivatingChanged();
    // The farm or its spaces changed through this page (the opener reloads).
    void changed();

private:
    QCoro::Task<> reactivateAsync();
    QCoro::Task<> deleteAsync(QString locationId);
    void rebuild();
    void setReactivating(bool on);

    QString m_farmId;
    std::optional<Premises> m_farm;
    QList<Location> m_locations;
    QHash<QString, LocationLiveStatus> m_live;
    bool m_liveLoaded = false;
    // The line of a live-count read that failed with no counts shown; the page's own
    // load keeps it rather than clearing it on success.
    QString m_liveError;
    LoadGuard m_liveLoads;
    QString m_search;
    QString m_typeFilter;
    QString m_noMatchText;
    bool m_reactivating = false;
    VariantRowsModel m_rows;
};
