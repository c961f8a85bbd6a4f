#include "DocumentsViewModel.h"

#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "backend/UserFacingError.h"
#include "documents/StoredFiles.h"
#include "i18n/Translator.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "shell/Formatting.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>

namespace {

QString documentsScope()
{
    const AppModel *app = AppModel::instance();
    return app ? app->orgId() + u'|' + app->selectedFarmId() : QString();
}

std::optional<QString> documentsText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

SupabaseClient::Query documentsQuery(const AppModel &app)
{
    SupabaseClient::Query query;
    if (const auto farm = app.farmScopeFilter())
        query.append(*farm);
    query.append(
        {QStringLiteral("select"), QStringLiteral("id,file_name,content_type,size_bytes,storage_path,"
                                                  "uploaded_by,created_at,premises_id,location_id,archived_at")});
    query.append({QStringLiteral("organization_id"), QStringLiteral("eq.") + app.orgId()});
    query.append({QStringLiteral("entity_type"), QStringLiteral("eq.document")});
    query.append({QStringLiteral("deleted_at"), QStringLiteral("is.null")});
    query.append({QStringLiteral("order"), QStringLiteral("created_at.desc")});
    query.append({QStringLiteral("limit"), QStringLiteral("500")});
    return query;
}

StoredFiles::Upload documentsUpload(const AppModel &app, const QByteArray &data, const QString &name)
{
    return {app.orgId(), app.userId(), QStringLiteral("documents"),      QStringLiteral("document"),
            data,        name,         StoredFiles::contentTypeOf(name), app.selectedFarmId()};
}

} // namespace

DocumentsViewModel::DocumentsViewModel(QObject *parent) : ScreenModel(parent)
{
    loads().setScope(&documentsScope);
    connect(&Translator::shared(), &Translator::revisionChanged, this, &DocumentsViewModel::rowsChanged);
    if (AppModel *app = AppModel::instance()) {
        connect(app, &AppModel::selectedFarmIdChanged, this, [this] {
            hydrate();
            reload();
        });
    }
    reloadOn(ChangeNotice::Documents, [this] { reload(); });
}

void DocumentsViewModel::appear()
{
    hydrate();
    reload();
}

void DocumentsViewModel::reload()
{
    start(load(), true);
}

void DocumentsViewModel::hydrate()
{
    const AppModel *app = AppModel::instance();
    if (!app)
        return;
    const auto cached = ScreenCache::loadJson(kCacheName, app->cacheScope());
    if (!cached || !cached->isArray())
        return;
    QList<QJsonObject> rows;
    for (const QJsonValue &v : cached->toArray()) {
        if (!v.isObject() || !v[QStringLiteral("id")].isString() || !v[QStringLiteral("file_name")].isString())
            return;
        rows.append(v.toObject());
    }
    m_rows = rows;
    emit rowsChanged();
    setLoading(false);
}

void DocumentsViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void DocumentsViewModel::setShowArchived(bool show)
{
    if (m_showArchived == show)
        return;
    m_showArchived = show;
    emit rowsChanged();
}

int DocumentsViewModel::archivedCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [](const QJsonObject &o) { return o.value(QStringLiteral("archived_at")).isString(); }));
}

QCoro::Task<> DocumentsViewModel::load()
{
    AppModel *app = AppModel::instance();
    if (!app || app->orgId().isEmpty())
        co_return;
    QPointer self(this);
    const LoadGuard::Ticket ticket = loads().begin();
    const auto cacheSlot = app->cacheSlot(kCacheName);
    const SupabaseClient::Query query = documentsQuery(*app);
    QJsonArray reply;
    try {
        reply = co_await SupabaseClient::shared().selectJson(QStringLiteral("attachments"), query);
    } catch (...) {
        const QString message = UserFacingError::localizedDescription(std::current_exception());
        if (self && ticket) {
            setErrorText(message);
            setLoading(false);
        }
        co_return;
    }
    if (!self || !ticket)
        co_return;
    QList<QJsonObject> rows;
    QStringList uploaders;
    for (const QJsonValue &v : std::as_const(reply)) {
        rows.append(v.toObject());
        if (const auto by = documentsText(rows.last(), "uploaded_by"))
            uploaders.append(*by);
    }
    m_rows = rows;
    cacheSlot.saveJson(reply);
    setErrorText({});
    emit rowsChanged();
    co_await app->resolveNamesAsync(uploaders);
    if (self)
        setLoading(false);
}

QVariantList DocumentsViewModel::rows() const
{
    const AppModel *app = AppModel::instance();
    QVariantList out;
    for (const QJsonObject &o : m_rows) {
        const bool archived = o.value(QStringLiteral("archived_at")).isString();
        if (archived && !m_showArchived)
            continue;
        QStringList detail;
        const QJsonValue size = o.value(QStringLiteral("size_bytes"));
        detail.append(
            StoredFiles::formatBytes(size.isDouble() ? std::optional<qint64>(size.toInteger()) : std::nullopt));
        if (const auto farm = documentsText(o, "premises_id")) {
            if (app) {
                for (const Premises &p : app->farms())
                    if (p.id == *farm) {
                        detail.append(p.name);
                        break;
                    }
            }
        } else {
            detail.append(translated(QStringLiteral("Organization-wide")));
        }
        const QDateTime created =
            QDateTime::fromString(o.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        if (created.isValid())
            detail.append(DateText::abbreviatedDate(created));
        out.append(
            QVariantMap{{QStringLiteral("id"), o.value(QStringLiteral("id")).toString()},
                        {QStringLiteral("fileName"), o.value(QStringLiteral("file_name")).toString()},
                        {QStringLiteral("symbol"), StoredFiles::documentSymbol(documentsText(o, "content_type"))},
                        {QStringLiteral("detail"), detail.join(QStringLiteral(" \u00b7 "))},
                        {QStringLiteral("archived"), archived}});
    }
    return out;
}

QVariantMap DocumentsViewModel::document(const QString &id) const
{
    for (const QJsonObject &o : m_rows)
        if (o.value(QStringLiteral("id")).toString() == id)
            return o.toVariantMap();
    return {};
}

void DocumentsViewModel::uploadFiles(const QList<QUrl> &files)
{
    if (files.isEmpty() || m_uploading)
        return;
    start(uploadFilesAsync(files));
}

QCoro::Task<> DocumentsViewModel::uploadFilesAsync(QList<QUrl> files)
{
    AppModel *app = AppModel::instance();
    if (!app || files.isEmpty())
        co_return;
    QPointer self(this);
    m_uploading = true;
    m_uploadProblem.clear();
    emit uploadingChanged();
    QStringList failures;
    for (const QUrl &url : std::as_const(files)) {
        const QString path = url.toLocalFile();
        const QString name = QFileInfo(path).fileName();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            failures.append(name + QStringLiteral(" (") + in.errorString() + u')');
            continue;
        }
        StoredFiles::Upload upload = documentsUpload(*app, in.readAll(), name);
        try {
            co_await StoredFiles::upload(std::move(upload));
        } catch (...) {
            failures.append(name + QStringLiteral(" (") +
                            UserFacingError::localizedDescription(std::current_exception()) + u')');
        }
        if (!self)
            co_return;
    }
    co_await load();
    if (!self)
        co_return;
    // Names go into the sentence as they are: only the sentence is translated.
    if (!failures.isEmpty())
        m_uploadProblem = translated(QStringLiteral("{0} of {1} files were not uploaded:"))
                              .replace(QStringLiteral("{0}"), QString::number(failures.size()))
                              .replace(QStringLiteral("{1}"), QString::number(files.size())) +
                          u' ' + failures.join(QStringLiteral(", "));
    m_uploading = false;
    emit uploadingChanged();
}
