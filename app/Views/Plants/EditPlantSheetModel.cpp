#include "EditPlantSheetModel.h"

#include "Pickers/NewCultivar.h"
#include "TagArithmetic.h"
#include "Tags/TagSource.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

const QString kNew = QStringLiteral("__new__");

// Spaces and tabs at both ends; line breaks stay.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

class AvailableTagSource : public TagSource
{
public:
    explicit AvailableTagSource(EditPlantSheetModel *model) : TagSource(model), m_model(model) {}
    QCoro::Task<QStringList> suggest(QString query) override
    {
        if (!m_model)
            co_return QStringList{};
        co_return co_await m_model->suggestAvailableTags(std::move(query));
    }

private:
    QPointer<EditPlantSheetModel> m_model;
};

} // namespace

EditPlantSheetModel::EditPlantSheetModel(QObject *parent) : ScreenModel(parent)
{
    m_tagSource = new AvailableTagSource(this);
    connect(this, &ScreenModel::busyChanged, this, &EditPlantSheetModel::formChanged);
    connect(this, &EditPlantSheetModel::inputsChanged, this, &EditPlantSheetModel::formChanged);
}

TagSource *EditPlantSheetModel::tagSourceObject() const
{
    return m_tagSource;
}

void EditPlantSheetModel::fill()
{
    m_tag = m_initialTag;
    m_cultivarId = m_initialCultivarId;
    m_notes = m_initialNotes;
    const QDate planted = QDate::fromString(m_initialPlantingDate, QStringLiteral("yyyy-MM-dd"));
    if (!m_initialPlantingDate.isEmpty() && planted.isValid()) {
        m_hasPlantingDate = true;
        m_plantingDate = planted;
    }
    emit formChanged();
}

QVariantList EditPlantSheetModel::cultivarChoices() const
{
    QVariantList out;
    for (const QVariant &c : m_cultivars) {
        const QVariantMap row = c.toMap();
        const QVariant farm = row.value(QStringLiteral("premises_id"));
        const bool here =
            farm.isNull() || !farm.isValid() || farm.toString().isEmpty() || farm.toString() == m_premisesId;
        if (here || row.value(QStringLiteral("id")).toString() == m_cultivarId)
            out.append(row);
    }
    return out;
}

void EditPlantSheetModel::setPlantingDay(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return;
    m_plantingDate = date;
    emit formChanged();
}

bool EditPlantSheetModel::canSave() const
{
    if (busy())
        return false;
    return m_cultivarId != kNew || !trimSpacesAndTabs(m_newCultivar).isEmpty();
}

SupabaseClient::Query EditPlantSheetModel::suggestionQuery(const QString &premisesId, QString text)
{
    text.remove(QLatin1Char(',')).remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('%'));
    if (text.isEmpty())
        return {};
    return {{QStringLiteral("select"), QStringLiteral("uid")},
            {QStringLiteral("premises_id"), QStringLiteral("eq.") + premisesId},
            {QStringLiteral("tag_type"), QStringLiteral("eq.plant")},
            {QStringLiteral("status"), QStringLiteral("eq.available")},
            {QStringLiteral("uid"), QStringLiteral("ilike.*") + text + QStringLiteral("*")},
            {QStringLiteral("order"), QStringLiteral("uid.asc")},
            {QStringLiteral("limit"), QStringLiteral("8")}};
}

QCoro::Task<QStringList> EditPlantSheetModel::suggestAvailableTags(QString text)
{
    const SupabaseClient::Query query = suggestionQuery(m_premisesId, std::move(text));
    QStringList tags;
    if (query.isEmpty())
        co_return tags;
    try {
        const QJsonArray rows = co_await SupabaseClient::shared().selectJson(QStringLiteral("tag_inventory"), query);
        for (const QJsonValue &row : rows)
            if (const QJsonValue uid = row.toObject().value(QStringLiteral("uid")); uid.isString())
                tags.append(uid.toString());
    } catch (...) {
        UserFacingError::log(std::current_exception()); // suggestions are optional
        tags.clear();
    }
    co_return tags;
}

QJsonObject EditPlantSheetModel::patchBody(const QJsonValue &cultivar) const
{
    // Tags are stored trimmed and upper-cased: "ab100" and "AB100" are one tag.
    const QString tag = TagArithmetic::normalizedTag(m_tag);
    const QString notes = trimSpacesAndTabs(m_notes);
    return {{QStringLiteral("official_uid"), tag.isEmpty() ? QJsonValue() : QJsonValue(tag)},
            {QStringLiteral("cultivar_id"), cultivar},
            {QStringLiteral("planting_date"),
             m_hasPlantingDate ? QJsonValue(m_plantingDate.toString(Qt::ISODate)) : QJsonValue()},
            {QStringLiteral("notes"), notes.isEmpty() ? QJsonValue() : QJsonValue(notes)}};
}

void EditPlantSheetModel::submit()
{
    if (!canSave())
        return;
    setBusy(true);
    setErrorText({});
    runSubmit();
}

QCoro::Task<> EditPlantSheetModel::runSubmit()
{
    QPointer self(this);
    auto &client = SupabaseClient::shared();
    QJsonValue cultivar = m_cultivarId.isEmpty() ? QJsonValue() : QJsonValue(m_cultivarId);
    const QString newName = trimSpacesAndTabs(m_newCultivar);
    const QString plantId = m_plantId;
    try {
        if (m_cultivarId == kNew) {
            // A cultivar created by an earlier attempt that failed later is used again.
            if (!m_createdCultivarId.isEmpty() && m_createdCultivarName == newName) {
                cultivar = m_createdCultivarId;
            } else {
                const std::optional<QString> id = co_await NewCultivar::insert(m_premisesId, newName);
                if (!self)
                    co_return;
                if (!id)
                    throw DecodingError(DecodingError::Kind::ValueNotFound, QStringLiteral("[0].id"),
                                        QStringLiteral("no cultivar came back"));
                m_createdCultivarId = *id;
                m_createdCultivarName = newName;
                cultivar = *id;
            }
        }
        // One write for every field, the tag included: the backend returns a removed
        // tag to stock and records the change in the same transaction, so a refused
        // save never leaves the tag removed and reported to the state.
        // A save that changes no row (the plant gone or out of reach) is a failure, not a success.
        const SupabaseClient::Query filter{{QStringLiteral("id"), QStringLiteral("eq.") + plantId}};
        const QJsonObject values = patchBody(cultivar);
        const qint64 changed = co_await client.patchCounted(QStringLiteral("plants"), filter, values);
        if (!self)
            co_return;
        if (changed != 1) {
            setErrorText(
                Translator::shared().t(QStringLiteral("This plant could not be saved. Reload it and try again.")));
            setBusy(false);
            co_return;
        }
        emit saved();
        setBusy(false);
    } catch (...) {
        QString message = UserFacingError::message(std::current_exception());
        if (!self)
            co_return;
        if (message.contains(QStringLiteral("already assigned")))
            message = Translator::shared().t(
                QStringLiteral("That tag is already assigned to another plant in this organization."));
        setErrorText(message);
        setBusy(false);
    }
}
