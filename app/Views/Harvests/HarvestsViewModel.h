#pragma once

#include "HarvestListModel.h"
#include "ScreenModel.h"
#include "harvests/HarvestRecords.h"
#include "models/Premises.h"
#include "shell/LoadGuard.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The harvests tab: the organization's newest harvests in the farm scope, with
// the status and wet-weight filters and a search that also asks the server,
// the drying rooms that hold harvests now, and each harvest's newest photo.
class HarvestsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HarvestListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool hasHarvests READ hasHarvests NOTIFY contentChanged)
    Q_PROPERTY(QVariantList dryingRooms READ dryingRooms NOTIFY contentChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filtersChanged)
    Q_PROPERTY(QString statusFilter READ statusFilter WRITE setStatusFilter NOTIFY filtersChanged)
    Q_PROPERTY(bool needsWeightOnly READ needsWeightOnly WRITE setNeedsWeightOnly NOTIFY filtersChanged)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY filtersChanged)

public:
    struct Snapshot
    {
        QList<HarvestBatch> harvests;
        QList<Premises> farms;
        static Snapshot fromJson(const QJsonObject &o);
        QJsonObject toJson() const;
    };

    explicit HarvestsViewModel(QObject *parent = nullptr);

    HarvestListModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }
    bool hasHarvests() const { return !m_harvests.isEmpty() || !m_searchRows.isEmpty(); }
    QVariantList dryingRooms() const;
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    QString statusFilter() const { return m_statusFilter; }
    void setStatusFilter(const QString &filter);
    bool needsWeightOnly() const { return m_needsWeightOnly; }
    void setNeedsWeightOnly(bool on);
    bool hasActiveFilters() const;

    // The cached list of the current scope, then a load.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void load();
    Q_INVOKABLE void clearFilters();
    // The harvest a row shows, for the finish sheet: {id, batchName}.
    Q_INVOKABLE QVariantMap harvest(const QString &id) const;

    // The rows the filters and the search keep, in the loaded order; rows the
    // server found for the search follow the loaded ones.
    static QList<HarvestBatch> visibleHarvests(const QList<HarvestBatch> &loaded, const QList<HarvestBatch> &found,
                                               const QString &statusFilter, bool needsWeightOnly,
                                               const QString &search);

signals:
    void contentChanged();
    void filtersChanged();
    void loadFinished();
    void thumbnailsFinished();

private:
    void hydrate();
    void rebuildRows();
    QCoro::Task<> runLoad();
    QCoro::Task<> runSearch();
    QCoro::Task<> loadThumbnails();

    HarvestListModel m_rows;
    QList<HarvestBatch> m_harvests;
    QList<HarvestBatch> m_searchRows;
    QHash<QString, QString> m_farmNames;
    QList<HarvestRecords::DryingRoomSummary> m_dryingRooms;
    struct Signed
    {
        QString path;
        QUrl url;
        QDateTime expires;
    };
    QHash<QString, Signed> m_thumbnails;
    bool m_signing = false;
    bool m_loading = true;
    QString m_search;
    QString m_statusFilter = QStringLiteral("all");
    bool m_needsWeightOnly = false;
    QTimer m_searchDelay;
    QTimer m_resign;
    LoadGuard m_searches;
};
