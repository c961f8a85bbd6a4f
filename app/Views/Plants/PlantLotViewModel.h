#pragma once

#include "ScreenModel.h"
#include "models/Location.h"
#include "models/Plant.h"
#include "models/PlantBatch.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The plants of one lot as the lot screen lists them, one row per plant in tag
// order, appended a page at a time without repeating a plant.
class LotTagRows : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { PlantIdRole = Qt::UserRole + 1, PlantRole, StageRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Plant> &rows() const { return m_rows; }
    void replace(const QList<Plant> &rows);
    // Appends the plants not listed yet, in the given order; returns how many.
    qsizetype appendNew(const QList<Plant> &rows);

private:
    QList<Plant> m_rows;
    QSet<QString> m_ids;
};

// One plant lot's page: the lot as its opener handed it over, read again with
// every load so its count, tags, space and stage follow each change to its
// plants (see `followed`), its plants paged by tag, the farm's spaces for the move and harvest sheets, the
// lot actions' sheet inputs, and the confirmation banner after each change.
// Loads that overlap apply only the newest; a page fetched for a list that a
// reload has since replaced is dropped.
class PlantLotViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap batch READ batchMap WRITE setBatch NOTIFY batchChanged)
    Q_PROPERTY(QString title READ title NOTIFY batchChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY batchChanged)
    Q_PROPERTY(QString stage READ stage NOTIFY batchChanged)
    Q_PROPERTY(QString tagLabel READ tagLabel NOTIFY batchChanged)
    Q_PROPERTY(int plantCount READ plantCount NOTIFY batchChanged)
    Q_PROPERTY(int untaggedCount READ untaggedCount NOTIFY batchChanged)
    // What became of the lot since it was opened (moved, another stage, gone), said
    // after a sheet's action was refused, or once none of its plants are left.
    Q_PROPERTY(QString changeLine READ changeLine NOTIFY batchChanged)
    // A lot whose plants are harvested, destroyed or gone offers no lot actions.
    Q_PROPERTY(bool living READ living NOTIFY batchChanged)
    Q_PROPERTY(QVariantMap dateLine READ dateLine NOTIFY listChanged)
    Q_PROPERTY(QAbstractItemModel *tags READ tags CONSTANT)
    Q_PROPERTY(int loadedCount READ loadedCount NOTIFY listChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(bool hasMoreTags READ hasMoreTags NOTIFY listChanged)
    Q_PROPERTY(bool loadingMoreTags READ loadingMoreTags NOTIFY listChanged)
    Q_PROPERTY(bool loadingAllTags READ loadingAllTags NOTIFY listChanged)
    Q_PROPERTY(QString tagsHeaderCount READ tagsHeaderCount NOTIFY batchChanged)
    Q_PROPERTY(QString loadMoreText READ loadMoreText NOTIFY listChanged)
    Q_PROPERTY(QString loadAllText READ loadAllText NOTIFY listChanged)
    Q_PROPERTY(QString loadingAllText READ loadingAllText NOTIFY listChanged)
    Q_PROPERTY(QVariantList splitDestinations READ splitDestinations NOTIFY listChanged)
    // The farm's spaces, read with the tags: the harvest sheets, which may
    // open before they land, bind to them.
    Q_PROPERTY(QVariantList locationList READ locationList NOTIFY listChanged)
    // The name of the lot's space among the farm's spaces; empty until they are read.
    Q_PROPERTY(QString spaceName READ spaceName NOTIFY listChanged)
    Q_PROPERTY(bool resolvingAssignTags READ resolvingAssignTags NOTIFY resolvingChanged)
    // What the person may do with this lot, on the lot's farm.
    Q_PROPERTY(bool canHarvest READ canHarvest NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY capabilitiesChanged)

public:
    static constexpr int kTagPageSize = 100;
    static constexpr int kLoadAllPageSize = 1000;
    static constexpr int kIdPageSize = 1000;

    explicit PlantLotViewModel(QObject *parent = nullptr);

    const PlantBatch &batch() const { return m_batch; }
    QVariantMap batchMap() const { return m_batch.toJson().toVariantMap(); }
    void setBatch(const QVariantMap &batch);
    QString title() const;
    QString countLine() const;
    QString stage() const { return m_batch.lifecycle_stage; }
    QString tagLabel() const { return m_batch.tagLabel().value_or(QString()); }
    int plantCount() const { return int(m_batch.plant_count); }
    int untaggedCount() const { return int(m_batch.untagged_count); }
    QString changeLine() const;
    bool living() const;
    bool canHarvest() const { return living() && can(QStringLiteral("harvests.create"), m_batch.premises_id); }
    bool canUpdate() const { return living() && can(QStringLiteral("plants.update"), m_batch.premises_id); }
    // {text, symbol, tone: "amber"|"muted"|"faint"}; empty when the stage shows no date.
    QVariantMap dateLine() const;
    std::optional<QDate> floweringSince() const;
    QAbstractItemModel *tags() { return &m_rows; }
    const LotTagRows &tagRows() const { return m_rows; }
    int loadedCount() const { return int(m_rows.rowCount()); }
    bool loading() const { return m_loading; }
    bool hasMoreTags() const { return m_hasMoreTags; }
    bool loadingMoreTags() const { return m_loadingMoreTags; }
    bool loadingAllTags() const { return m_loadingAllTags; }
    QString tagsHeaderCount() const;
    QString loadMoreText() const;
    QString loadAllText() const;
    QString loadingAllText() const;
    QVariantList splitDestinations() const;
    QVariantList locationList() const;
    QString spaceName() const;
    const QList<Location> &locations() const { return m_locations; }
    bool resolvingAssignTags() const { return m_resolvingAssignTags; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void loadAll();
    Q_INVOKABLE void assignTags();
    Q_INVOKABLE void showFlash(const QString &text);
    // The inputs of the sheet for `kind`: "harvest", "harvestTags", "split", "stage",
    // "destroy" or "assignTags" (the last with the collected plant ids).
    Q_INVOKABLE QVariantMap sheetArguments(const QString &kind, const QVariantList &plantIds = {}) const;
    // A sheet reported success: shows its banner, tells the opener (changed) and reloads.
    Q_INVOKABLE void sheetFinished(const QString &kind, const QVariantList &args);
    // A sheet's action was refused: the lot is read again and the page says what became of it.
    Q_INVOKABLE void sheetRefused(const QString &kind);

    // The lot as it is now, from the living rows of its group: the row in the
    // shown space and stage; else the one row the whole lot became (moved or
    // changed stage together); else the shown lot with no plants left.
    static PlantBatch followed(const PlantBatch &shown, const QList<PlantBatch> &rows);

    // Where a lot shown earlier stands now: its group's rows as followed() reads
    // them; where they no longer tell (the lot harvested, parted, or rejoined the
    // lot it was split from by an undo), wherever its plant `plantId` (one that
    // was listed under it) stands now. `gone` when none of it is left.
    struct Followed
    {
        PlantBatch lot;
        bool gone = false;
    };
    static QCoro::Task<Followed> follow(QString orgId, PlantBatch shown, QString plantId);
    // What became of the lot, in words, between `before` and `now`: moved to a
    // space, now in another stage, or gone; empty when it stands where it stood.
    static QString whatBecameOf(const PlantBatch &before, const Followed &now, const QList<Location> &spaces);

    QCoro::Task<> load();
    QCoro::Task<> loadMoreTags();
    QCoro::Task<> loadAllTags();
    QCoro::Task<> beginAssignTags();

signals:
    void batchChanged();
    void listChanged();
    void resolvingChanged();
    // Every plant id of the lot, collected for the tag-assignment sheet.
    void assignTagsReady(const QVariantList &plantIds);

private:
    QString orgId() const;
    void fail(std::exception_ptr error);
    // Whether tags are left to list after a page that came back full or not.
    bool morePlantsThan(bool fullPage) const;
    // What became of the lot: as it was shown, and as it was read then.
    struct Change
    {
        PlantBatch before;
        Followed now;
    };
    void setChange(std::optional<Change> change);

    PlantBatch m_batch;
    LotTagRows m_rows;
    QList<Location> m_locations;
    bool m_loading = true;
    bool m_hasMoreTags = false;
    bool m_loadingMoreTags = false;
    bool m_loadingAllTags = false;
    bool m_resolvingAssignTags = false;
    std::optional<Change> m_change;
    bool m_gone = false;
    bool m_sayWhatChanged = false;
    // Bumped whenever a load replaces the list: pages asked for the old list are dropped.
    quint64 m_listEpoch = 0;
};
