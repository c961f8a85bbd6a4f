#pragma once

#include "HttpTypes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The reply of a rest/v1 call as PostgREST shapes it: the rows as the JSON array
// PostgreSQL built (or one object when the client asked for one), and the
// Content-Range of a read.
namespace RestReply {

QString jsonBytes(const QJsonObject &o);
QString jsonBytes(const QJsonArray &a);
// One cell of a statement's single row as the server's text of it (the JSON the
// statement built), passed on without decoding.
// The JSON text of a page of rows (the body column of a page read, see
// Rest.cpp); throws 400 when the database left it out as past
// RequestBudget::kAnswerBody.
QByteArray pageBody(const QList<QByteArrayList> &rows);
qint64 cellNumber(const QList<QByteArrayList> &rows, int column);
// The rows as the body: the array as built, or its one row as an object when
// `wantsObject` (406, PGRST116, when there is not exactly one).
void setRows(HttpResponse &response, bool wantsObject, qint64 rows, const QByteArray &body);
// "first-last/total" of `shown` rows from `first` ("*" for none shown or an unknown total).
void addContentRange(HttpResponse &response, qint64 first, qint64 shown, std::optional<qint64> total);

} // namespace RestReply
