#include "RestReply.h"

#include "ApiError.h"
#include "RequestBudget.h"
#include "Values.h"

#include <QJsonDocument>

namespace RestReply {

QString jsonBytes(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
QString jsonBytes(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QByteArray pageBody(const QList<QByteArrayList> &rows)
{
    const QByteArray body = rows.isEmpty() ? QByteArray() : rows.first().value(1);
    if (!rows.isEmpty() && body.isNull())
        throw ApiError::postgres(
            400, QStringLiteral("54000"),
            QStringLiteral("The answer would be larger than %1 MB, more than one request may take. Ask for fewer "
                           "rows, or embed fewer rows in each.")
                .arg(RequestBudget::kAnswerBody / (1024 * 1024)));
    return body;
}

qint64 cellNumber(const QList<QByteArrayList> &rows, int column)
{
    return rows.isEmpty() ? 0 : rows.first().value(column).toLongLong();
}

void setRows(HttpResponse &response, bool wantsObject, qint64 rows, const QByteArray &body)
{
    if (!wantsObject) {
        response.body = body;
        return;
    }
    if (rows != 1)
        throw ApiError::postgres(406, QStringLiteral("PGRST116"),
                                 QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                 QStringLiteral("The result contains %1 rows").arg(rows));
    const auto parsed = Values::parseJson(QString::fromUtf8(body));
    response.body = parsed && parsed->isArray()
                        ? QJsonDocument(parsed->toArray().at(0).toObject()).toJson(QJsonDocument::Compact)
                        : QByteArray("{}");
}

void addContentRange(HttpResponse &response, qint64 first, qint64 shown, std::optional<qint64> total)
{
    const QByteArray range =
        shown > 0 ? QByteArray::number(first) + '-' + QByteArray::number(first + shown - 1) : QByteArray("*");
    response.headers.append({"Content-Range", range + '/' + (total ? QByteArray::number(*total) : QByteArray("*"))});
}

} // namespace RestReply
