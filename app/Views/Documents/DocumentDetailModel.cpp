#include "DocumentDetailModel.h"

#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/StoredFiles.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

// Built outside the coroutine: GCC 12 cannot keep a braced list's literals in a coroutine frame.
SupabaseClient::Query documentSpacesQuery(const QString &orgId)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id")},
            {QStringLiteral("organization_id"), QStringLiteral("eq.") + orgId},
            {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
            {QStringLiteral("order"), QStringLiteral("name")}};
}

} // namespace

DocumentDetailModel::DocumentDetailModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &DocumentDetailModel::documentChanged, this, &ScreenModel::capabilitiesChanged);
}

void DocumentDetailModel::setDocument(const QVariantMap &document)
{
    m_document = document;
    setErrorText({});
    emit documentChanged();
    emit moveChoiceChanged();
}

bool DocumentDetailModel::archived() const
{
    return !m_document.value(QStringLiteral("archived_at")).toString().isEmpty();
}

QVariantList DocumentDetailModel::rows() const
{
    auto row = [](const QString &label, const QString &value, bool translate = false) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("shown"), value},
                           {QStringLiteral("translate"), translate}};
    };
    if (m_document.isEmpty())
        return {};
    const AppModel *app = AppModel::instance();
    QVariantList out;
    const QVariant size = m_document.value(QStringLiteral("size_bytes"));
    out.append(row(QStringLiteral("Size"),
                   StoredFiles::formatBytes(size.isNull() ? std::nullopt : std::optional<qint64>(size.toLongLong()))));
    QString farm;
    if (app) {
        for (const Premises &p : app->farms())
            if (p.id == m_document.value(QStringLiteral("premises_id")).toString())
                farm = p.name;
    }
    out.append(farm.isEmpty() ? row(QStringLiteral("Farm"), QStringLiteral("Organization-wide"), true)
                              : row(QStringLiteral("Farm"), farm));
    if (m_document.contains(QStringLiteral("content_type")) &&
        !m_document.value(QStringLiteral("content_type")).isNull())
        out.append(row(QStringLiteral("Type"), m_document.value(QStringLiteral("content_type")).toString()));
    if (app) {
        const QString name = app->memberName(m_document.value(QStringLiteral("uploaded_by")).toString());
        if (!name.isEmpty())
            out.append(row(QStringLiteral("Uploaded by"), name));
    }
    const QDateTime created =
        QDateTime::fromString(m_document.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
    out.append(row(QStringLiteral("Date"), DateText::abbreviatedDate(created)));
    if (archived()) {
        const QDateTime at =
            QDateTime::fromString(m_document.value(QStringLiteral("archived_at")).toString(), Qt::ISODateWithMs);
        out.append(row(QStringLiteral("Archived"), DateText::abbreviatedDate(at)));
    }
    return out;
}

void DocumentDetailModel::setWorking(bool working)
{
    m_working = working;
    emit workingChanged();
}

void DocumentDetailModel::open()
{
    if (!m_working)
        start(openAsync());
}

QCoro::Task<> DocumentDetailModel::openAsync()
{
    QPointer self(this);
    setWorking(true);
    const QString name = m_document.value(QStringLiteral("file_name")).toString();
    try {
        const QString local = co_await StoredFiles::fetch(
            QStringLiteral("documents"), m_document.value(QStringLiteral("storage_path")).toString(), name);
        if (self)
            emit previewReady(local, name);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self)
            setErrorText(message);
    }
    if (self)
        setWorking(false);
}

void DocumentDetailModel::setArchived(bool archived)
{
    if (m_working)
        return;
    start(writeAsync(QStringLiteral("archive_documents"),
                     {{QStringLiteral("p_ids"), QJsonArray{m_document.value(QStringLiteral("id")).toString()}},
                      {QStringLiteral("p_archived"), archived}}));
}

void DocumentDetailModel::remove()
{
    if (m_working)
        return;
    start(writeAsync(QStringLiteral("delete_documents"),
                     {{QStringLiteral("p_ids"), QJsonArray{m_document.value(QStringLiteral("id")).toString()}}}));
}

void DocumentDetailModel::move()
{
    if (m_working || moveUnchanged())
        return;
    start(writeAsync(QStringLiteral("move_documents"),
                     {{QStringLiteral("p_ids"), QJsonArray{m_document.value(QStringLiteral("id")).toString()}},
                      {QStringLiteral("p_premises"),
                       m_moveFarmId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_moveFarmId)},
                      {QStringLiteral("p_location"), m_moveSpaceId.isEmpty() || m_moveFarmId.isEmpty()
                                                         ? QJsonValue(QJsonValue::Null)
                                                         : QJsonValue(m_moveSpaceId)}}));
}

QCoro::Task<> DocumentDetailModel::writeAsync(QString procedure, QJsonObject params)
{
    QPointer self(this);
    setWorking(true);
    QByteArray reply;
    try {
        reply = co_await SupabaseClient::shared().rpc(procedure, params);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self) {
            setErrorText(message);
            setWorking(false);
        }
        co_return;
    }
    if (procedure == QLatin1String("delete_documents")) {
        // Only files of the organization's own document folder are ever removed.
        const AppModel *app = AppModel::instance();
        const QString orgId = app ? app->orgId() : QString();
        QStringList paths;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(reply).object().value(QStringLiteral("removable_paths")).toArray())
            if (StoredFiles::isDocumentPath(orgId, v.toString()))
                paths.append(v.toString());
        try {
            co_await SupabaseClient::shared().deleteStorageObjects(QStringLiteral("documents"), paths);
        } catch (const std::exception &e) {
            qWarning("Documents: a deleted document's file stays in storage: %s", e.what());
        }
    }
    if (!self)
        co_return;
    emit changed();
    setWorking(false);
}

void DocumentDetailModel::loadSpaces()
{
    start(loadSpacesAsync());
}

QCoro::Task<> DocumentDetailModel::loadSpacesAsync()
{
    const AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    QPointer self(this);
    m_spacesLoadFailed = false;
    emit spacesChanged();
    emit farmSpacesChanged();
    const SupabaseClient::Query query = documentSpacesQuery(app->orgId());
    QList<Location> rows;
    bool failed = false;
    try {
        rows = co_await SupabaseClient::shared().select<Location>(QStringLiteral("locations"), query);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_spaces = rows;
    m_spacesLoadFailed = failed;
    emit spacesChanged();
    emit farmSpacesChanged();
}

QVariantList DocumentDetailModel::spaces() const
{
    QVariantList out;
    for (const Location &l : m_spaces)
        out.append(QVariantMap{{QStringLiteral("id"), l.id},
                               {QStringLiteral("name"), l.name},
                               {QStringLiteral("premises_id"), l.premises_id}});
    return out;
}

QVariantList DocumentDetailModel::moveFarmChoices() const
{
    const AppModel *app = AppModel::instance();
    if (!app)
        return {};
    QVariantList choices;
    if (app->can(QStringLiteral("documents.update")))
        choices.append(
            QVariantMap{{QStringLiteral("value"), QString()},
                        {QStringLiteral("label"), QString::fromLatin1(QT_TR_NOOP("Organization-wide (no farm)"))},
                        {QStringLiteral("translate"), true}});
    return choices + app->farmOptionsAllowing(QStringLiteral("documents.update"));
}

QVariantList DocumentDetailModel::farmSpaces() const
{
    QVariantList out;
    if (m_moveFarmId.isEmpty())
        return out;
    for (const Location &l : m_spaces)
        if (l.premises_id == m_moveFarmId)
            out.append(QVariantMap{{QStringLiteral("id"), l.id}, {QStringLiteral("name"), l.name}});
    return out;
}

void DocumentDetailModel::setMoveFarmId(const QString &farmId)
{
    if (farmId == m_moveFarmId)
        return;
    m_moveFarmId = farmId;
    m_moveSpaceId.clear();
    emit moveChoiceChanged();
    emit farmSpacesChanged();
}

void DocumentDetailModel::setMoveSpaceId(const QString &spaceId)
{
    if (spaceId == m_moveSpaceId || (m_moveFarmId.isEmpty() && !spaceId.isEmpty()))
        return;
    m_moveSpaceId = spaceId;
    emit moveChoiceChanged();
}

bool DocumentDetailModel::moveUnchanged() const
{
    return m_moveFarmId == m_document.value(QStringLiteral("premises_id")).toString() &&
           m_moveSpaceId == m_document.value(QStringLiteral("location_id")).toString();
}

void DocumentDetailModel::beginMove()
{
    clearError();
    m_moveFarmId = m_document.value(QStringLiteral("premises_id")).toString();
    m_moveSpaceId = m_moveFarmId.isEmpty() ? QString() : m_document.value(QStringLiteral("location_id")).toString();
    emit moveChoiceChanged();
    emit farmSpacesChanged();
    loadSpaces();
}
