#include "ReplantSheetModel.h"
#include "shell/DeviceSource.h"

#include "Pickers/NewCultivar.h"
#include "backend/Decoding.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>

namespace {
// Request bodies and queries are built outside the coroutine: GCC 12 fails on a
// braced temporary inside a co_await expression.
QJsonArray cultivarRow(const QString &premisesId, const QString &name)
{
    const AppModel *app = AppModel::instance();
    return QJsonArray{QJsonObject{{QStringLiteral("organization_id"), app ? app->orgId() : QString()},
                                  {QStringLiteral("premises_id"), premisesId},
                                  {QStringLiteral("name"), name}}};
}

SupabaseClient::Query byId(const QString &id)
{
    return {{QStringLiteral("id"), QStringLiteral("eq.") + id}};
}

void logKeptCultivar(std::exception_ptr error)
{
    qInfo("Replant: the new cultivar stays for the next attempt: %s",
          qPrintable(UserFacingError::localizedDescription(error)));
}

std::optional<qint64> readInteger(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = DecimalInput::trimHorizontal(text);
    if (trimmed.isEmpty() || !digits.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = trimmed.toLongLong(&ok);
    return ok ? std::optional(v) : std::nullopt;
}
} // namespace

ReplantSheetModel::ReplantSheetModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &ReplantSheetModel::changed);
}

std::optional<qint64> ReplantSheetModel::parseQuantity(const QString &text)
{
    const auto v = readInteger(text);
    if (!v || *v < kMinQuantity || *v > kMaxQuantity)
        return std::nullopt;
    return v;
}

void ReplantSheetModel::setInputs(const QString &locationId, const QString &locationName, const QString &premisesId,
                                  const QList<Cultivar> &cultivars)
{
    m_locationId = locationId;
    m_locationName = locationName;
    m_premisesId = premisesId;
    m_cultivars = cultivars;
    emit changed();
}

QVariantList ReplantSheetModel::cultivarsList() const
{
    QVariantList out;
    for (const Cultivar &c : m_cultivars)
        out.append(c.toJson().toVariantMap());
    return out;
}

void ReplantSheetModel::setCultivarsList(const QVariantList &list)
{
    m_cultivars.clear();
    for (const QVariant &v : list) {
        try {
            m_cultivars.append(Cultivar::fromJson(QJsonObject::fromVariantMap(v.toMap())));
        } catch (const DecodingError &e) {
            qWarning("Replant: a cultivar was left out: %s", qPrintable(e.description()));
        }
    }
    emit changed();
}

QVariantList ReplantSheetModel::offeredCultivars() const
{
    QVariantList out;
    for (const Cultivar &c : m_cultivars) {
        if (c.premises_id && *c.premises_id != m_premisesId)
            continue;
        if (c.is_active == false && c.id != m_cultivarId)
            continue;
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("name"), c.name},
                               {QStringLiteral("category"), c.category.value_or(QString())}});
    }
    return out;
}

void ReplantSheetModel::setQuantity(int q)
{
    const qint64 clamped = std::clamp<qint64>(q, kMinQuantity, kMaxQuantity);
    if (clamped == m_quantity)
        return;
    m_quantity = clamped;
    if (!m_quantityFocused)
        m_quantityText = QString::number(m_quantity);
    emit changed();
}

void ReplantSheetModel::setQuantityText(const QString &text)
{
    if (text == m_quantityText)
        return;
    m_quantityText = text;
    const auto v = readInteger(text);
    if (v && *v >= kMinQuantity)
        m_quantity = std::min(*v, kMaxQuantity);
    emit changed();
}

void ReplantSheetModel::setQuantityFocused(bool focused)
{
    if (focused == m_quantityFocused)
        return;
    m_quantityFocused = focused;
    if (!focused)
        m_quantityText = QString::number(m_quantity);
    emit changed();
}

void ReplantSheetModel::setCultivarId(const QString &id)
{
    if (id == m_cultivarId)
        return;
    m_cultivarId = id;
    emit changed();
}

void ReplantSheetModel::setNewCultivar(const QString &name)
{
    if (name == m_newCultivar)
        return;
    m_newCultivar = name;
    emit changed();
}

bool ReplantSheetModel::canSubmit() const
{
    if (busy() || !quantityValid())
        return false;
    return m_cultivarId != kNew || !DecimalInput::trimHorizontal(m_newCultivar).isEmpty();
}

QString ReplantSheetModel::cultivarLabel() const
{
    if (m_cultivarId.isEmpty())
        return translated(QStringLiteral("Not specified"));
    if (m_cultivarId == kNew) {
        const QString name = DecimalInput::trimHorizontal(m_newCultivar);
        return name.isEmpty() ? translated(QStringLiteral("New cultivar")) : name;
    }
    for (const Cultivar &c : m_cultivars)
        if (c.id == m_cultivarId)
            return c.name;
    return translated(QStringLiteral("Not specified"));
}

void ReplantSheetModel::submit()
{
    if (canSubmit())
        start(submitAsync());
}

QCoro::Task<> ReplantSheetModel::submitAsync()
{
    const auto accepted = parseQuantity(m_quantityText);
    if (!accepted)
        co_return;
    QPointer self(this);
    setBusy(true);
    setErrorText({});
    m_quantity = *accepted;
    m_quantityText = QString::number(*accepted);
    emit changed();
    SupabaseClient &client = SupabaseClient::shared();
    std::optional<QString> cultivar;
    if (!m_cultivarId.isEmpty() && m_cultivarId != kNew)
        cultivar = m_cultivarId;
    bool createdNow = false;
    if (m_cultivarId == kNew) {
        const QString name = DecimalInput::trimHorizontal(m_newCultivar);
        if (name.isEmpty()) {
            setErrorText(translated(QStringLiteral("Enter a cultivar name.")));
            setBusy(false);
            co_return;
        }
        if (m_created && m_created->first == name) {
            cultivar = m_created->second;
        } else {
            const QJsonArray row = cultivarRow(m_premisesId, name);
            try {
                // A name the organization has is its cultivar: used, never made twice (nor taken back).
                const std::optional<Cultivar> found = co_await NewCultivar::existing(m_premisesId, name);
                if (!self)
                    co_return;
                if (found) {
                    cultivar = found->id;
                    m_created.reset();
                } else {
                    const QByteArray reply = co_await client.insert(QStringLiteral("cultivars"), row, true);
                    const auto rows = Decode::rows<IdRow>(reply);
                    if (!self)
                        co_return;
                    if (!rows.isEmpty()) {
                        cultivar = rows.first().id;
                        m_created = QPair<QString, QString>(name, rows.first().id);
                        createdNow = true;
                    }
                }
            } catch (...) {
                if (!self)
                    co_return;
                setErrorText(UserFacingError::localizedDescription(std::current_exception()));
                setBusy(false);
                co_return;
            }
        }
    }
    QJsonObject params{{QStringLiteral("p_location"), m_locationId},
                       {QStringLiteral("p_quantity"), *accepted},
                       {QStringLiteral("p_planting_date"), m_plantingDate.toString(QStringLiteral("yyyy-MM-dd"))},
                       {QStringLiteral("p_source"), DeviceSource::name()}};
    if (cultivar)
        params.insert(QStringLiteral("p_cultivar"), *cultivar);
    std::exception_ptr failure;
    try {
        co_await client.rpc(QStringLiteral("replant_location"), params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        emit replanted(int(*accepted));
        setBusy(false);
        co_return;
    }
    const QString message = UserFacingError::localizedDescription(failure);
    // Take back the cultivar this attempt created; when that fails too it stays
    // remembered, so the next attempt uses it rather than inserting it twice.
    if (createdNow && m_created) {
        const SupabaseClient::Query query = byId(m_created->second);
        bool removed = false;
        try {
            co_await client.remove(QStringLiteral("cultivars"), query);
            removed = true;
        } catch (...) {
            logKeptCultivar(std::current_exception());
        }
        if (!self)
            co_return;
        if (removed)
            m_created.reset();
    }
    setErrorText(message);
    setBusy(false);
}
