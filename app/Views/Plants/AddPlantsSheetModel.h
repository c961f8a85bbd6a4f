#pragma once

#include "ScreenModel.h"
#include "models/Cultivar.h"
#include "models/Location.h"
#include "models/Premises.h"
#include "shell/LoadGuard.h"

#include <QDate>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The form that creates 1 to 10,000 plants of one stage in one growing space,
// with an optional cultivar (possibly a new one), a planting date and,
// optionally, official tags from a first tag or a counted range. One call of
// `create_plants` creates them all. The flowering-capacity warning is advisory
// and never blocks.
class AddPlantsSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // Inputs from the presenter: rows as maps.
    Q_PROPERTY(QVariantList premises READ premisesList WRITE setPremisesList NOTIFY changed)
    Q_PROPERTY(QVariantList locations READ locationsList WRITE setLocationsList NOTIFY changed)
    Q_PROPERTY(QVariantList cultivars READ cultivarsList WRITE setCultivarsList NOTIFY changed)
    Q_PROPERTY(QString fixedPremisesId MEMBER m_fixedPremisesId NOTIFY changed)
    Q_PROPERTY(QString fixedLocationId MEMBER m_fixedLocationId NOTIFY changed)
    Q_PROPERTY(QString fixedLocationName MEMBER m_fixedLocationName NOTIFY changed)
    // The form.
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY changed)
    Q_PROPERTY(QString locationId READ locationId WRITE setLocationId NOTIFY changed)
    Q_PROPERTY(QString cultivarId READ cultivarId WRITE setCultivarId NOTIFY changed)
    Q_PROPERTY(QString newCultivar READ newCultivar WRITE setNewCultivar NOTIFY changed)
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY changed)
    Q_PROPERTY(int quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY changed)
    Q_PROPERTY(bool quantityFocused READ quantityFocused WRITE setQuantityFocused NOTIFY changed)
    Q_PROPERTY(QDate plantingDate READ plantingDate WRITE setPlantingDate NOTIFY changed)
    Q_PROPERTY(bool assignTags READ assignTags WRITE setAssignTags NOTIFY changed)
    Q_PROPERTY(QString startTag READ startTag WRITE setStartTag NOTIFY changed)
    Q_PROPERTY(QString endTag READ endTag WRITE setEndTag NOTIFY changed)
    // What the form shows.
    Q_PROPERTY(bool placeFixed READ placeFixed NOTIFY changed)
    Q_PROPERTY(QVariantList premisesOptions READ premisesOptions NOTIFY changed)
    Q_PROPERTY(QVariantList visibleLocations READ visibleLocations NOTIFY changed)
    Q_PROPERTY(QVariantList visibleCultivars READ visibleCultivars NOTIFY changed)
    Q_PROPERTY(QVariantList stageOptions READ stageOptions CONSTANT)
    Q_PROPERTY(QVariantList quickQuantities READ quickQuantities CONSTANT)
    Q_PROPERTY(QString placeFooter READ placeFooter NOTIFY changed)
    Q_PROPERTY(bool placeFooterRed READ placeFooterRed NOTIFY changed)
    Q_PROPERTY(QString stageFooter READ stageFooter NOTIFY changed)
    Q_PROPERTY(QString quantityMessage READ quantityMessage NOTIFY changed)
    // Said beside the quantity when the typed tag range changed it.
    Q_PROPERTY(QString quantityNote READ quantityNote NOTIFY changed)
    Q_PROPERTY(int effectiveQuantity READ effectiveQuantity NOTIFY changed)
    Q_PROPERTY(int nextTagCount READ nextTagCount NOTIFY changed)
    Q_PROPERTY(QString tagFooter READ tagFooter NOTIFY changed)
    Q_PROPERTY(bool tagFooterRed READ tagFooterRed NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString floweringWarn READ floweringWarn NOTIFY changed)
    Q_PROPERTY(QString addLabel READ addLabel NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)

public:
    using Translate = std::function<QString(const QString &)>;

    static constexpr qint64 kMaxQuantity = 10000;
    static inline const QString kNewCultivar = QStringLiteral("__new__");
    static const QStringList &creatableStages();

    // What the tag section works from, and what follows from it.
    struct TagInputs
    {
        bool assignTags = false;
        QString stage;
        qint64 quantity = 50;
        QString startTag;
        QString endTag;
        bool operator==(const TagInputs &) const = default;
    };
    struct TagState
    {
        std::optional<qint64> rangeTagCount; // the typed first-to-last range, counted
        bool rangeInvalid = false;           // a last tag that the range cannot reach
        qint64 effectiveQuantity = 0;        // the plants that will be created
        qint64 tagCount = 0;                 // the tags they need
        std::optional<QString> firstTag;     // the run the plants get, first and last
        std::optional<QString> lastTag;
        bool rangeMismatch = false; // a lot stage's range that is not the lot tags needed
        bool tagsBlockSubmit = false;
    };
    struct Line
    {
        QString text;
        bool red = false;
    };

    static TagState tagState(const TagInputs &in);
    // The tag section's footer: what will happen, or what is wrong.
    static Line tagFooter(const TagInputs &in, const TagState &state, const Translate &t, const QLocale &locale);
    // The parameters of `create_plants`.
    static QJsonObject createParams(const QString &premisesId, const QString &locationId, qint64 quantity,
                                    const QString &stage, const QDate &plantingDate,
                                    const std::optional<QString> &cultivarId, const std::optional<QString> &startTag);

    explicit AddPlantsSheetModel(QObject *parent = nullptr);

    QVariantList premisesList() const;
    void setPremisesList(const QVariantList &list);
    QVariantList locationsList() const;
    void setLocationsList(const QVariantList &list);
    QVariantList cultivarsList() const;
    void setCultivarsList(const QVariantList &list);
    void setInputs(const QList<Premises> &premises, const QList<Location> &locations, const QList<Cultivar> &cultivars,
                   const QString &fixedPremisesId = {}, const QString &fixedLocationId = {},
                   const QString &fixedLocationName = {});

    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);
    QString locationId() const { return m_locationId; }
    void setLocationId(const QString &id);
    QString cultivarId() const { return m_cultivarId; }
    void setCultivarId(const QString &id);
    QString newCultivar() const { return m_newCultivar; }
    void setNewCultivar(const QString &name);
    QString stage() const { return m_stage; }
    void setStage(const QString &stage);
    int quantity() const { return int(m_quantity); }
    void setQuantity(int quantity);
    QString quantityText() const { return m_quantityText; }
    void setQuantityText(const QString &text);
    bool quantityFocused() const { return m_quantityFocused; }
    void setQuantityFocused(bool focused);
    QDate plantingDate() const { return m_plantingDate; }
    void setPlantingDate(const QDate &date);
    bool assignTags() const { return m_assignTags; }
    void setAssignTags(bool on);
    QString startTag() const { return m_startTag; }
    void setStartTag(const QString &tag);
    QString endTag() const { return m_endTag; }
    void setEndTag(const QString &tag);

    bool placeFixed() const { return !m_fixedLocationId.isEmpty(); }
    QVariantList premisesOptions() const;
    // Whether plants may be added on farm `id` by the person (every farm when
    // no one is signed in, as in the model's own tests).
    static bool offersFarm(const QString &id);
    QList<Location> visibleLocationRows() const;
    QVariantList visibleLocations() const;
    QList<Cultivar> visibleCultivarRows() const;
    QVariantList visibleCultivars() const;
    QVariantList stageOptions() const;
    QVariantList quickQuantities() const;
    bool hasGrowingBuilding() const;
    bool buildingMissing() const;
    QString placeFooter() const;
    bool placeFooterRed() const;
    QString stageFooter() const;
    std::optional<qint64> typedQuantity() const;
    QString quantityMessage() const;
    QString quantityNote() const;
    TagState tags() const;
    int effectiveQuantity() const { return int(tags().effectiveQuantity); }
    int nextTagCount() const;
    QString tagFooter() const;
    bool tagFooterRed() const;
    QString summary() const;
    QString floweringWarn() const { return m_floweringWarn; }
    QString addLabel() const;
    bool canSubmit() const;

    // The first appearance: a fixed place, or the first farm.
    Q_INVOKABLE void appear();
    // A quick quantity: sets the quantity and its text (the field gives up focus).
    Q_INVOKABLE void chooseQuantity(int quantity);
    // The next-available suggestion: the first tag and, for a run, the last.
    Q_INVOKABLE void fillTags(const QString &first, const QString &last);
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();
    // The current flowering refresh (tests await it).
    QCoro::Task<> refreshFloweringWarn();

signals:
    void changed();
    // The farm changed: the building-and-spot choice starts over.
    void placeReset();
    void created(int count);

private:
    void tagsChanged();
    // The user changed a field.
    void edited();
    void startFloweringRefresh();
    QString tr_(const QString &text) const;

    QList<Premises> m_premises;
    QList<Location> m_locations;
    QList<Cultivar> m_cultivars;
    QString m_fixedPremisesId;
    QString m_fixedLocationId;
    QString m_fixedLocationName;
    QString m_premisesId;
    QString m_locationId;
    QString m_cultivarId;
    QString m_newCultivar;
    QString m_stage;
    qint64 m_quantity = 50;
    QString m_quantityText = QStringLiteral("50");
    bool m_quantityFocused = false;
    QDate m_plantingDate = QDate::currentDate();
    bool m_assignTags = false;
    QString m_startTag;
    QString m_endTag;
    QString m_floweringWarn;
    std::optional<qint64> m_lastRangeCount;
    // The quantity the person had before a tag range replaced it.
    std::optional<qint64> m_quantityBeforeRange;
    LoadGuard m_floweringChecks;
    // The cultivar this sheet created (trimmed name, id): a retry after a
    // failed creation reuses it instead of inserting the name again.
    std::optional<QPair<QString, QString>> m_created;
    // The tag state is walked tag by tag: kept for the inputs it was made from.
    mutable std::optional<QPair<TagInputs, TagState>> m_tagCache;
};
