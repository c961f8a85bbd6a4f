#pragma once

#include "ScreenModel.h"
#include "models/Cultivar.h"
#include "models/Location.h"
#include "models/Plant.h"

#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One plant: identity, place, dates, history and its own actions. Loads the
// plant row, then its history, the farm's spaces, the cultivars and the farm's
// name together; of overlapping loads only the newest applies.
class PlantDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString plantId READ plantId WRITE setPlantId NOTIFY plantIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasPlant READ hasPlant NOTIFY changed)
    Q_PROPERTY(QVariantMap plant READ plantMap NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString currentTag READ currentTag NOTIFY changed)
    Q_PROPERTY(bool tagged READ tagged NOTIFY changed)
    Q_PROPERTY(bool lotMember READ lotMember NOTIFY changed)
    Q_PROPERTY(QString ogTag READ ogTag NOTIFY changed)
    Q_PROPERTY(bool terminal READ isTerminal NOTIFY changed)
    Q_PROPERTY(QString farmName READ farmName NOTIFY changed)
    Q_PROPERTY(QString locationName READ locationName NOTIFY changed)
    Q_PROPERTY(QString cultivarName READ cultivarName NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(QVariantList dateRows READ dateRows NOTIFY changed)
    Q_PROPERTY(QVariantList events READ eventRows NOTIFY changed)
    Q_PROPERTY(bool eventsLoadFailed READ eventsLoadFailed NOTIFY changed)
    Q_PROPERTY(QString unassignMessage READ unassignMessage NOTIFY changed)
    Q_PROPERTY(bool unassignBusy READ unassignBusy NOTIFY unassignBusyChanged)
    // What the person may do with this plant, on the plant's farm.
    Q_PROPERTY(bool canEditPlant READ canEditPlant NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canDiagnose READ canDiagnose NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeePhotos READ canSeePhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canAddPhotos READ canAddPhotos NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSeeHistory READ canSeeHistory NOTIFY capabilitiesChanged)

public:
    struct PlantRecord
    {
        struct LocationRef
        {
            std::optional<QString> name;
        };
        QString id;
        std::optional<QString> official_uid;
        QString internal_code;
        QString lifecycle_stage;
        QString premises_id;
        std::optional<QString> location_id;
        std::optional<QString> cultivar_id;
        std::optional<QString> source_type;
        std::optional<QString> planting_date;
        std::optional<QString> flowering_date;
        std::optional<QString> harvest_date;
        std::optional<QString> destruction_date;
        std::optional<QString> notes;
        std::optional<Plant::LotRef> lot;
        std::optional<QString> origin_uid;
        std::optional<LocationRef> origin_location;

        static PlantRecord fromJson(const QJsonObject &o);
        std::optional<QString> ogTag() const;
    };
    struct PlantEvent
    {
        QString id;
        QString event_type;
        std::optional<QString> from_stage;
        std::optional<QString> to_stage;
        std::optional<QString> from_location;
        std::optional<QString> to_location;
        std::optional<QString> reason;
        std::optional<QString> occurred_at;
        std::optional<QString> source;
        std::optional<QString> actor;
        std::optional<bool> lot_level;
        std::optional<qint64> bulk_plant_count;

        static PlantEvent fromJson(const QJsonObject &o);
    };

    explicit PlantDetailViewModel(QObject *parent = nullptr);

    QString plantId() const { return m_plantId; }
    void setPlantId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasPlant() const { return m_plant.has_value(); }
    QString farmId() const { return m_plant ? m_plant->premises_id : QString(); }
    bool canEditPlant() const { return can(QStringLiteral("plants.update"), farmId()); }
    bool canDiagnose() const { return can(QStringLiteral("plants.create"), farmId()); }
    bool canSeePhotos() const { return can(QStringLiteral("documents.read"), farmId()); }
    bool canAddPhotos() const { return can(QStringLiteral("documents.create"), farmId()); }
    // The audit trail is read for the organization by anyone who may read it on some farm.
    bool canSeeHistory() const { return canOnAnyFarm(QStringLiteral("audit.read")); }
    const std::optional<PlantRecord> &plant() const { return m_plant; }
    QVariantMap plantMap() const;
    QString title() const;
    QString currentTag() const;
    bool tagged() const { return !currentTag().isEmpty(); }
    bool lotMember() const;
    QString ogTag() const;
    bool isTerminal() const;
    QString farmName() const { return m_farmName; }
    QString locationName() const { return m_locationName; }
    QString cultivarName() const { return m_cultivarName; }
    QString category() const;
    QString source() const;
    QVariantList dateRows() const;
    QVariantList eventRows() const;
    const QList<PlantEvent> &events() const { return m_events; }
    bool eventsLoadFailed() const { return m_eventsLoadFailed; }
    QString unassignMessage() const;
    bool unassignBusy() const { return m_unassignBusy; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void unassignTag();
    // A sheet this screen opened reported success: "move", "edit", "status", "assignTag".
    Q_INVOKABLE void actionFinished(const QString &action, const QVariant &value);
    // The inputs of the sheets this screen opens.
    Q_INVOKABLE QVariantMap sheetProperties(const QString &action) const;
    Q_INVOKABLE void showFlash(const QString &text);

    QCoro::Task<> load();
    QCoro::Task<> unassignTagAsync();

    // Display helpers, shared with the tests.
    static QString displayForm(const QString &snake);
    static QString eventTitle(const PlantEvent &e);
    static QString eventSymbol(const QString &type);
    static QString eventTint(const QString &type);
    static QString actorLine(const PlantEvent &e);
    static QString formatDate(const std::optional<QString> &stored);
    // The history answer, or nullopt when it is not a list of valid events.
    static std::optional<QList<PlantEvent>> decodeHistory(const QByteArray &body);

signals:
    void plantIdChanged();
    void changed();
    void unassignBusyChanged();

private:
    QString m_plantId;
    std::optional<PlantRecord> m_plant;
    QList<PlantEvent> m_events;
    bool m_eventsLoadFailed = false;
    QString m_farmName;
    QString m_locationName;
    QString m_cultivarName;
    QList<Location> m_locations;
    QList<Cultivar> m_cultivars;
    bool m_loading = true;
    bool m_unassignBusy = false;
};
