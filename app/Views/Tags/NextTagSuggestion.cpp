#include "NextTagSuggestion.h"

#include "TagArithmetic.h"
#include "backend/SupabaseClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

NextTagSuggestion::NextTagSuggestion(QObject *parent) : QObject(parent) {}

void NextTagSuggestion::setPremisesId(const QString &v)
{
    if (m_premisesId == v)
        return;
    m_premisesId = v;
    inputChanged();
}

void NextTagSuggestion::setLocationId(const QString &v)
{
    if (m_locationId == v)
        return;
    m_locationId = v;
    inputChanged();
}

void NextTagSuggestion::setKind(const QString &v)
{
    if (m_kind == v)
        return;
    m_kind = v;
    inputChanged();
}

void NextTagSuggestion::setTagPoolId(const QString &v)
{
    if (m_tagPoolId == v)
        return;
    m_tagPoolId = v;
    inputChanged();
}

void NextTagSuggestion::setPurpose(const QString &v)
{
    if (m_purpose == v)
        return;
    m_purpose = v;
    inputChanged();
}

QString NextTagSuggestion::procedure() const
{
    return m_purpose == QLatin1String("issue") ? QStringLiteral("suggest_next_issue_tag")
                                               : QStringLiteral("suggest_next_tag");
}

QString NextTagSuggestion::key() const
{
    return QStringList{m_premisesId, m_locationId, m_kind, m_tagPoolId, procedure()}.join(QLatin1Char('|'));
}

void NextTagSuggestion::inputChanged()
{
    emit inputsChanged();
    if (m_shown && key() != m_lastKey)
        appear();
}

void NextTagSuggestion::appear()
{
    m_shown = true;
    m_lastKey = key();
    const LoadGuard::Ticket ticket = m_lookups.begin();
    if (m_premisesId.isEmpty())
        return;
    m_loading = true;
    m_checked = false;
    emit stateChanged();
    lookup(ticket);
}

void NextTagSuggestion::disappear()
{
    m_shown = false;
    m_lookups.drop();
    if (m_loading) {
        m_loading = false;
        emit stateChanged();
    }
}

QCoro::Task<> NextTagSuggestion::lookup(LoadGuard::Ticket ticket)
{
    QPointer self(this);
    QJsonObject params{{QStringLiteral("p_premises"), m_premisesId}, {QStringLiteral("p_kind"), m_kind}};
    if (m_purpose != QLatin1String("issue") && !m_locationId.isEmpty())
        params.insert(QStringLiteral("p_location"), m_locationId);
    if (!m_tagPoolId.isEmpty())
        params.insert(QStringLiteral("p_tag_pool"), m_tagPoolId);
    std::optional<QJsonObject> answer;
    try {
        const QByteArray body = co_await SupabaseClient::shared().rpc(procedure(), params);
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        if (doc.isObject())
            answer = doc.object();
    } catch (...) {
    }
    if (!ticket)
        co_return;
    const auto text = [&](const char *name) -> std::optional<QString> {
        const QJsonValue v = answer->value(QLatin1String(name));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    m_checked = true;
    m_loading = false;
    m_failed = !answer;
    if (answer) {
        m_suggested = text("next_tag");
        m_source = text("source");
    } else {
        m_suggested.reset();
    }
    emit stateChanged();
}

QString NextTagSuggestion::display() const
{
    if (m_loading && !m_suggested)
        return QStringLiteral("progress");
    if (m_suggested)
        return QStringLiteral("chip");
    if (!m_checked)
        return QStringLiteral("none");
    if (m_failed)
        return QStringLiteral("failed");
    return m_purpose == QLatin1String("issue") ? QStringLiteral("noneIssued") : QStringLiteral("noTags");
}

bool NextTagSuggestion::lowStock() const
{
    return m_purpose != QLatin1String("issue") && m_suggested && m_source && *m_source != QLatin1String("available");
}

void NextTagSuggestion::fill()
{
    if (!m_suggested)
        return;
    if (m_tagCount > 1) {
        if (const auto run = TagArithmetic::tagSequence(*m_suggested, m_tagCount)) {
            emit filled(run->first(), run->last());
            return;
        }
    }
    emit filled(*m_suggested, QString());
}
