#include "AddPlantsSheetModel.h"

#include "FloweringCapacity.h"
#include "NewCultivar.h"
#include "ReplantSheetModel.h"
#include "TagArithmetic.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "models/PlantLifecycle.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"

#include <QJsonArray>
#include <QPointer>

namespace {

// Source texts, translated where they are shown.
const QString kTagsInUse =
    QStringLiteral(QT_TR_NOOP("One or more of these tags is already assigned. Check the starting tag and try again."));
const QString kChooseBuilding =
    QStringLiteral(QT_TR_NOOP("Choose a building — plants must be placed in a building, not left unassigned."));
const QString kChooseStage = QStringLiteral(
    QT_TR_NOOP("Choose a stage — tag rules depend on whether these plants are immature or individually tagged."));
const QString kQuantityRange = QStringLiteral(QT_TR_NOOP("Enter a whole number of plants between 1 and 10,000."));
constexpr qint64 kLotSize = 100;

bool isLotStage(const QString &stage)
{
    return TagArithmetic::batchTagStages().contains(stage);
}

// The creatable stages and their labels (source texts).
const QList<QPair<QString, QString>> &stageLabels()
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("seed"), QStringLiteral(QT_TR_NOOP("Seed"))},
        {QStringLiteral("clone"), QStringLiteral(QT_TR_NOOP("Clone"))},
        {QStringLiteral("immature"), QStringLiteral(QT_TR_NOOP("Immature"))},
        {QStringLiteral("vegetative"), QStringLiteral(QT_TR_NOOP("Vegetative"))},
        {QStringLiteral("flowering"), QStringLiteral(QT_TR_NOOP("Flowering"))},
        {QStringLiteral("mother"), QStringLiteral(QT_TR_NOOP("Mother"))}};
    return labels;
}

template <typename T> QList<T> decodeRows(const QVariantList &list, const char *what)
{
    QList<T> out;
    for (const QVariant &v : list) {
        try {
            out.append(T::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &e) {
            qWarning("Add plants: a %s was left out: %s", what, qPrintable(e.description()));
        }
    }
    return out;
}

template <typename T> QVariantList encodeRows(const QList<T> &rows)
{
    QVariantList out;
    for (const T &r : rows)
        out.append(r.toJson().toVariantMap());
    return out;
}

} // namespace

const QStringList &AddPlantsSheetModel::creatableStages()
{
    static const QStringList stages = [] {
        QStringList out;
        for (const auto &s : stageLabels())
            out.append(s.first);
        return out;
    }();
    return stages;
}

AddPlantsSheetModel::TagState AddPlantsSheetModel::tagState(const TagInputs &in)
{
    TagState s;
    const bool lot = isLotStage(in.stage);
    if (in.assignTags && !TagArithmetic::trimmedWhitespace(in.endTag).isEmpty()) {
        s.rangeTagCount = TagArithmetic::tagCountBetween(in.startTag, in.endTag, kMaxQuantity + 1);
        s.rangeInvalid = !s.rangeTagCount;
    }
    s.effectiveQuantity =
        in.assignTags && !lot && s.rangeTagCount && *s.rangeTagCount <= kMaxQuantity ? *s.rangeTagCount : in.quantity;
    s.tagCount = lot ? TagArithmetic::lotTagsNeeded(s.effectiveQuantity) : s.effectiveQuantity;
    if (in.assignTags && !s.rangeInvalid && s.rangeTagCount.value_or(0) <= kMaxQuantity) {
        if (const auto run = TagArithmetic::tagSequence(in.startTag, s.tagCount); run && !run->isEmpty()) {
            s.firstTag = run->first();
            s.lastTag = run->last();
        }
    }
    s.rangeMismatch =
        in.assignTags && lot && s.rangeTagCount && *s.rangeTagCount != TagArithmetic::lotTagsNeeded(in.quantity);
    s.tagsBlockSubmit = in.assignTags && (!s.firstTag || s.rangeMismatch ||
                                          s.rangeTagCount.value_or(0) > kMaxQuantity || s.rangeInvalid);
    return s;
}

AddPlantsSheetModel::Line AddPlantsSheetModel::tagFooter(const TagInputs &in, const TagState &s, const Translate &t,
                                                         const QLocale &locale)
{
    // Whole sentences with their values put in, so each reads in its language's order.
    const QString plain100 = QString::number(kLotSize);
    if (!in.assignTags)
        return {t(QStringLiteral(
                    "Off: plants get internal codes only; official tags can be assigned later from tag inventory.")),
                false};
    const bool lot = isLotStage(in.stage);
    if (s.rangeInvalid)
        return {t(QStringLiteral("The last tag must share the first tag's format and come after it.")), true};
    if (s.rangeTagCount && *s.rangeTagCount > kMaxQuantity)
        return {Translator::fill(t(QStringLiteral("That range is over {0} tags — add them in smaller batches.")),
                                 {NumberFormat::whole(kMaxQuantity, locale)}),
                true};
    if (s.rangeMismatch)
        return {Translator::fill(
                    t(QStringLiteral("First→last spans {0} {0:tag|tags}, but this quantity needs {1} batch "
                                     "{1:tag|tags}. Adjust the range or quantity.")),
                    {QString::number(*s.rangeTagCount), QString::number(TagArithmetic::lotTagsNeeded(in.quantity))}),
                true};
    if (s.firstTag) {
        const QString first = *s.firstTag;
        const QString last = s.lastTag.value_or(first);
        if (lot && s.tagCount == 1)
            return {Translator::fill(
                        t(QStringLiteral("Immature plants use batch tags — one per {0}. Tag {1} covers all {2} "
                                         "{2:plant|plants}.")),
                        {plain100, first, QString::number(s.effectiveQuantity)}),
                    false};
        if (!lot)
            return {
                Translator::fill(
                    t(QStringLiteral("Tags {0} through {1} — {2} {2:plant|plants}, one per tag (inclusive range).")),
                    {first, last, NumberFormat::whole(s.effectiveQuantity, locale)}),
                false};
        return {Translator::fill(
                    t(QStringLiteral("Immature plants use batch tags — one per {0}. Tags {1} through {2}: {3} batch "
                                     "{3:tag|tags} cover {4} {4:plant|plants}.")),
                    {plain100, first, last, QString::number(s.tagCount), QString::number(s.effectiveQuantity)}),
                false};
    }
    if (!TagArithmetic::trimmedWhitespace(in.startTag).isEmpty())
        return {t(QStringLiteral("The first tag must end in a number so the range can count up.")), true};
    if (lot)
        return {Translator::fill(
                    t(QStringLiteral("Enter the first batch tag (and optionally the last); one tag covers up to {0} "
                                     "plants.")),
                    {plain100}),
                false};
    return {t(QStringLiteral("Enter the first and last tag of the sticker run. Every tag in between is used, "
                             "inclusive — plant count matches the range.")),
            false};
}

QJsonObject AddPlantsSheetModel::createParams(const QString &premisesId, const QString &locationId, qint64 quantity,
                                              const QString &stage, const QDate &plantingDate,
                                              const std::optional<QString> &cultivarId,
                                              const std::optional<QString> &startTag)
{
    QJsonObject params{{QStringLiteral("p_premises"), premisesId},
                       {QStringLiteral("p_quantity"), quantity},
                       {QStringLiteral("p_stage"), stage},
                       // A plain calendar day, whatever the calendar or language.
                       {QStringLiteral("p_planting_date"), plantingDate.toString(Qt::ISODate)}};
    if (!locationId.isEmpty())
        params.insert(QStringLiteral("p_location"), locationId);
    if (cultivarId)
        params.insert(QStringLiteral("p_cultivar"), *cultivarId);
    // Tags are stored upper-cased; sending the typed letter case could make
    // "ab100" and "AB100" two different tags.
    if (startTag && !startTag->isEmpty())
        params.insert(QStringLiteral("p_start_tag"), TagArithmetic::normalizedTag(*startTag));
    return params;
}

AddPlantsSheetModel::AddPlantsSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &AddPlantsSheetModel::changed);
    connect(this, &ScreenModel::errorTextChanged, this, &AddPlantsSheetModel::changed);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &AddPlantsSheetModel::changed);
}

QString AddPlantsSheetModel::tr_(const QString &text) const
{
    return Translator::shared().t(text);
}

QVariantList AddPlantsSheetModel::premisesList() const
{
    return encodeRows(m_premises);
}

void AddPlantsSheetModel::setPremisesList(const QVariantList &list)
{
    m_premises = decodeRows<Premises>(list, "farm");
    emit changed();
}

QVariantList AddPlantsSheetModel::locationsList() const
{
    return encodeRows(m_locations);
}

void AddPlantsSheetModel::setLocationsList(const QVariantList &list)
{
    m_locations = decodeRows<Location>(list, "space");
    emit changed();
}

QVariantList AddPlantsSheetModel::cultivarsList() const
{
    return encodeRows(m_cultivars);
}

void AddPlantsSheetModel::setCultivarsList(const QVariantList &list)
{
    m_cultivars = decodeRows<Cultivar>(list, "cultivar");
    emit changed();
}

void AddPlantsSheetModel::setInputs(const QList<Premises> &premises, const QList<Location> &locations,
                                    const QList<Cultivar> &cultivars, const QString &fixedPremisesId,
                                    const QString &fixedLocationId, const QString &fixedLocationName)
{
    m_premises = premises;
    m_locations = locations;
    m_cultivars = cultivars;
    m_fixedPremisesId = fixedPremisesId;
    m_fixedLocationId = fixedLocationId;
    m_fixedLocationName = fixedLocationName;
    emit changed();
}

void AddPlantsSheetModel::edited()
{
    // The error line stays until a submission passes the checks (submitAsync clears it then).
    emit changed();
}

void AddPlantsSheetModel::setPremisesId(const QString &id)
{
    if (id == m_premisesId)
        return;
    m_premisesId = id;
    const bool placeCleared = m_fixedLocationId.isEmpty() && !m_locationId.isEmpty();
    if (m_fixedLocationId.isEmpty())
        m_locationId.clear();
    // A cultivar of another farm does not follow; organization-wide ones,
    // a new one and none do.
    if (!m_cultivarId.isEmpty() && m_cultivarId != kNewCultivar) {
        bool keep = false;
        for (const Cultivar &c : m_cultivars)
            if (c.id == m_cultivarId) {
                keep = !c.premises_id || *c.premises_id == m_premisesId;
                break;
            }
        if (!keep)
            m_cultivarId.clear();
    }
    edited();
    emit placeReset();
    if (placeCleared)
        startFloweringRefresh();
}

void AddPlantsSheetModel::setLocationId(const QString &id)
{
    if (id == m_locationId)
        return;
    m_locationId = id;
    edited();
    startFloweringRefresh();
}

void AddPlantsSheetModel::setCultivarId(const QString &id)
{
    if (id == m_cultivarId)
        return;
    m_cultivarId = id;
    edited();
}

void AddPlantsSheetModel::setNewCultivar(const QString &name)
{
    if (name == m_newCultivar)
        return;
    m_newCultivar = name;
    edited();
}

void AddPlantsSheetModel::setStage(const QString &stage)
{
    if (stage == m_stage)
        return;
    m_stage = stage;
    // A run typed for one tagging rule does not fit the other.
    m_startTag.clear();
    m_endTag.clear();
    edited();
    tagsChanged();
    startFloweringRefresh();
}

void AddPlantsSheetModel::setQuantity(int quantity)
{
    const qint64 q = std::clamp<qint64>(quantity, 1, kMaxQuantity);
    if (q == m_quantity)
        return;
    m_quantity = q;
    m_quantityBeforeRange.reset();
    if (!m_quantityFocused)
        m_quantityText = QString::number(q);
    edited();
    startFloweringRefresh();
}

void AddPlantsSheetModel::setQuantityText(const QString &text)
{
    if (text == m_quantityText)
        return;
    m_quantityText = text;
    edited();
    if (const auto typed = typedQuantity())
        setQuantity(int(*typed));
}

void AddPlantsSheetModel::setQuantityFocused(bool focused)
{
    if (focused == m_quantityFocused)
        return;
    m_quantityFocused = focused;
    if (!focused)
        m_quantityText = QString::number(m_quantity);
    emit changed();
}

void AddPlantsSheetModel::setPlantingDate(const QDate &date)
{
    if (date == m_plantingDate || !date.isValid())
        return;
    m_plantingDate = date;
    edited();
}

void AddPlantsSheetModel::setAssignTags(bool on)
{
    if (on == m_assignTags)
        return;
    m_assignTags = on;
    edited();
    tagsChanged();
}

void AddPlantsSheetModel::setStartTag(const QString &tag)
{
    if (tag == m_startTag)
        return;
    m_startTag = tag;
    edited();
    tagsChanged();
}

void AddPlantsSheetModel::setEndTag(const QString &tag)
{
    if (tag == m_endTag)
        return;
    m_endTag = tag;
    edited();
    tagsChanged();
}

// A counted range on an individually tagged stage is the number of plants.
void AddPlantsSheetModel::tagsChanged()
{
    const auto count = tags().rangeTagCount;
    if (count == m_lastRangeCount)
        return;
    m_lastRangeCount = count;
    if (count && *count >= 1 && *count <= kMaxQuantity && !isLotStage(m_stage)) {
        const qint64 before = m_quantity;
        setQuantity(int(*count));
        if (m_quantity != before) {
            m_quantityBeforeRange = before;
            emit changed();
        }
    } else if (m_quantityBeforeRange) {
        m_quantityBeforeRange.reset();
        emit changed();
    }
}

void AddPlantsSheetModel::chooseQuantity(int quantity)
{
    m_quantityFocused = false;
    m_quantityText = QString::number(std::clamp<qint64>(quantity, 1, kMaxQuantity));
    setQuantity(quantity);
    emit changed();
}

void AddPlantsSheetModel::fillTags(const QString &first, const QString &last)
{
    m_startTag = first;
    m_endTag = last;
    emit changed();
    tagsChanged();
}

QVariantList AddPlantsSheetModel::premisesOptions() const
{
    QVariantList out;
    for (const Premises &p : m_premises)
        if (offersFarm(p.id))
            out.append(QVariantMap{{QStringLiteral("value"), p.id},
                                   {QStringLiteral("label"), p.name},
                                   {QStringLiteral("translate"), false}});
    return out;
}

QList<Location> AddPlantsSheetModel::visibleLocationRows() const
{
    QList<Location> out;
    for (const Location &l : m_locations)
        if (l.premises_id == m_premisesId)
            out.append(l);
    return out;
}

QVariantList AddPlantsSheetModel::visibleLocations() const
{
    return encodeRows(visibleLocationRows());
}

QList<Cultivar> AddPlantsSheetModel::visibleCultivarRows() const
{
    QList<Cultivar> out;
    for (const Cultivar &c : m_cultivars)
        if (!c.premises_id || *c.premises_id == m_premisesId)
            out.append(c);
    return out;
}

QVariantList AddPlantsSheetModel::visibleCultivars() const
{
    return encodeRows(visibleCultivarRows());
}

QVariantList AddPlantsSheetModel::stageOptions() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral(QT_TR_NOOP("Choose…"))},
                                 {QStringLiteral("translate"), true}}};
    for (const auto &s : stageLabels())
        out.append(QVariantMap{{QStringLiteral("value"), s.first},
                               {QStringLiteral("label"), s.second},
                               {QStringLiteral("translate"), true}});
    return out;
}

QVariantList AddPlantsSheetModel::quickQuantities() const
{
    return {50, 100, 250, 500, 1000, 2500};
}

bool AddPlantsSheetModel::hasGrowingBuilding() const
{
    const QList<Location> visible = visibleLocationRows();
    auto growing = [](const Location &l) { return !l.purposes || l.purposes->contains(QStringLiteral("growing")); };
    for (const Location &b : visible) {
        if (b.parent_id)
            continue;
        if (growing(b))
            return true;
        for (const Location &c : visible)
            if (c.parent_id && *c.parent_id == b.id && growing(c))
                return true;
    }
    return false;
}

bool AddPlantsSheetModel::buildingMissing() const
{
    return m_fixedLocationId.isEmpty() && m_locationId.isEmpty();
}

QString AddPlantsSheetModel::placeFooter() const
{
    if (m_premises.isEmpty() && m_fixedPremisesId.isEmpty())
        return tr_(QStringLiteral("There is no farm yet. Add one with Spaces → Add farm, give it a building for "
                                  "growing, then add plants."));
    if (!hasGrowingBuilding())
        return tr_(QStringLiteral("This farm has no building set up for growing yet. Add one in Spaces → this farm → "
                                  "Add space, then add plants."));
    if (buildingMissing())
        return tr_(kChooseBuilding);
    return tr_(QStringLiteral("Plants go in this building. Pick a spot inside it to be more specific."));
}

bool AddPlantsSheetModel::placeFooterRed() const
{
    return !hasGrowingBuilding() || buildingMissing();
}

QString AddPlantsSheetModel::stageFooter() const
{
    if (m_stage.isEmpty())
        return tr_(QStringLiteral("Pick the plants' current stage. Immature uses one batch tag per 100 plants; "
                                  "vegetative and later need one tag each."));
    if (isLotStage(m_stage))
        return tr_(QStringLiteral("Immature stages share batch tags — one Metrc tag covers up to 100 plants."));
    return tr_(QStringLiteral("This stage is individually tagged — one Metrc tag per plant."));
}

std::optional<qint64> AddPlantsSheetModel::typedQuantity() const
{
    return ReplantSheetModel::parseQuantity(m_quantityText);
}

QString AddPlantsSheetModel::quantityMessage() const
{
    if (DecimalInput::trimHorizontal(m_quantityText).isEmpty() || typedQuantity())
        return {};
    return tr_(kQuantityRange);
}

QString AddPlantsSheetModel::quantityNote() const
{
    if (!m_quantityBeforeRange || !quantityMessage().isEmpty())
        return {};
    return tr_(QStringLiteral("Changed from {0} to match the tag range."))
        .replace(QStringLiteral("{0}"), NumberFormat::whole(*m_quantityBeforeRange));
}

AddPlantsSheetModel::TagState AddPlantsSheetModel::tags() const
{
    const TagInputs in{m_assignTags, m_stage, m_quantity, m_startTag, m_endTag};
    if (!m_tagCache || !(m_tagCache->first == in))
        m_tagCache = qMakePair(in, tagState(in));
    return m_tagCache->second;
}

int AddPlantsSheetModel::nextTagCount() const
{
    return int(isLotStage(m_stage) ? TagArithmetic::lotTagsNeeded(m_quantity) : m_quantity);
}

QString AddPlantsSheetModel::tagFooter() const
{
    const TagInputs in{m_assignTags, m_stage, m_quantity, m_startTag, m_endTag};
    return tagFooter(
               in, tags(), [this](const QString &s) { return tr_(s); }, QLocale())
        .text;
}

bool AddPlantsSheetModel::tagFooterRed() const
{
    const TagInputs in{m_assignTags, m_stage, m_quantity, m_startTag, m_endTag};
    return tagFooter(
               in, tags(), [](const QString &s) { return s; }, QLocale())
        .red;
}

QString AddPlantsSheetModel::summary() const
{
    const qint64 n = tags().effectiveQuantity;
    return Translator::fill(
        tr_(QStringLiteral("{0} {0:plant|plants} will be created, each with a unique internal code.")),
        {QString::number(n)});
}

QString AddPlantsSheetModel::addLabel() const
{
    // A source text: the sheet's bar translates its button.
    return Translator::fill(QStringLiteral(QT_TR_NOOP("Add {0}")), {QString::number(tags().effectiveQuantity)});
}

bool AddPlantsSheetModel::canSubmit() const
{
    if (busy() || m_premisesId.isEmpty() || m_stage.isEmpty() || buildingMissing())
        return false;
    const TagState t = tags();
    if (t.tagsBlockSubmit)
        return false;
    return t.rangeTagCount || typedQuantity();
}

void AddPlantsSheetModel::appear()
{
    if (!m_fixedPremisesId.isEmpty() && !m_fixedLocationId.isEmpty()) {
        setPremisesId(m_fixedPremisesId);
        setLocationId(m_fixedLocationId);
    } else if (m_premisesId.isEmpty()) {
        for (const Premises &p : std::as_const(m_premises))
            if (offersFarm(p.id)) {
                setPremisesId(p.id);
                break;
            }
    }
}

bool AddPlantsSheetModel::offersFarm(const QString &id)
{
    return !AppModel::instance() || can(QStringLiteral("plants.create"), id);
}

void AddPlantsSheetModel::startFloweringRefresh()
{
    QCoro::connect(refreshFloweringWarn(), this, [] {});
}

QCoro::Task<> AddPlantsSheetModel::refreshFloweringWarn()
{
    const LoadGuard::Ticket ticket = m_floweringChecks.begin();
    QPointer self(this);
    auto apply = [&](const QString &warning) {
        // A newer refresh (another stage, space or quantity) has the last word.
        if (ticket && warning != m_floweringWarn) {
            m_floweringWarn = warning;
            emit changed();
        }
    };
    const QString space = m_fixedLocationId.isEmpty() ? m_locationId : m_fixedLocationId;
    if (space.isEmpty() || !PlantLifecycle::floweringOccupancyStages().contains(m_stage)) {
        apply({});
        co_return;
    }
    const std::optional<QString> warning = co_await FloweringCapacity::check(space, tags().effectiveQuantity);
    if (!ticket)
        co_return;
    apply(warning.value_or(QString()));
}

void AddPlantsSheetModel::submit()
{
    // One submission at a time.
    if (!busy())
        start(submitAsync());
}

QCoro::Task<> AddPlantsSheetModel::submitAsync()
{
    if (m_fixedLocationId.isEmpty() && m_locationId.isEmpty()) {
        setErrorText(tr_(kChooseBuilding));
        co_return;
    }
    if (!creatableStages().contains(m_stage)) {
        setErrorText(tr_(kChooseStage));
        co_return;
    }
    const TagState tagsNow = tags();
    const qint64 n = tagsNow.effectiveQuantity;
    if (n < 1 || n > kMaxQuantity) {
        setErrorText(tr_(kQuantityRange));
        co_return;
    }
    QPointer self(this);
    setBusy(true);
    setErrorText({});

    const QString premisesId = m_premisesId;
    const QString locationId = m_fixedLocationId.isEmpty() ? m_locationId : m_fixedLocationId;
    const QString stage = m_stage;
    const QDate date = m_plantingDate;
    const std::optional<QString> startTag = m_assignTags ? tagsNow.firstTag : std::nullopt;
    std::exception_ptr failure;
    std::optional<QString> cultivar;
    if (m_cultivarId == kNewCultivar) {
        const QString name = DecimalInput::trimHorizontal(m_newCultivar);
        if (name.isEmpty()) {
            setErrorText(tr_(QStringLiteral("Enter a cultivar name.")));
            setBusy(false);
            co_return;
        }
        if (m_created && m_created->first == name) {
            cultivar = m_created->second;
        } else {
            try {
                cultivar = co_await NewCultivar::insert(premisesId, name);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (cultivar)
                m_created = qMakePair(name, *cultivar);
        }
    } else if (!m_cultivarId.isEmpty()) {
        cultivar = m_cultivarId;
    }
    if (!failure) {
        const QJsonObject params = createParams(premisesId, locationId, n, stage, date, cultivar, startTag);
        try {
            // The client's change notice reloads the screens that list plants, also when
            // this sheet was closed meanwhile.
            co_await SupabaseClient::shared().rpc(QStringLiteral("create_plants"), params);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (!failure) {
        emit created(int(n));
        setBusy(false);
        co_return;
    }
    QString message = UserFacingError::message(failure);
    if (message.contains(QLatin1String("already assigned")))
        message = tr_(kTagsInUse);
    setErrorText(message);
    setBusy(false);
}
