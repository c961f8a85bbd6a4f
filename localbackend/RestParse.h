#pragma once

#include "HttpTypes.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The PostgREST request a rest/v1 call makes, read: identifiers, select lists,
// filters and and/or groups, the Prefer header, paging and the JSON body. Every
// fault is a PostgREST parse error (400, PGRST100 or PGRST102) naming what was
// not understood.
namespace RestParse {

bool isIdentifier(const QString &s);
[[noreturn]] void parseError(const QString &message, const QString &details = {});
QString requireIdentifier(const QString &s, const QString &context);
// Splits at `sep` outside parentheses and double quotes.
QStringList splitTop(const QString &s, QChar sep);

// ---- select lists -----------------------------------------------------------------

struct SelectItem
{
    bool star = false;
    bool embed = false;
    QString alias;
    QString name; // column or table
    QStringList hints;
    bool inner = false;
    QList<SelectItem> children;
};

QList<SelectItem> parseSelect(const QString &text, int depth = 0);

// ---- filters -----------------------------------------------------------------------

struct Cond
{
    enum Kind { Leaf, And, Or } kind = Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString operand;
    QList<Cond> children;
};

Cond parseLeaf(const QString &column, QString text, bool inLogic);
Cond parseGroup(Cond::Kind kind, bool negate, const QString &inner, int depth = 0);
QStringList parseList(const QString &operand);

// ---- request helpers ------------------------------------------------------------------

struct Prefer
{
    bool representation = false;
    bool countExact = false;
    QString resolution;
};

Prefer parsePrefer(const QString &header);
const QSet<QString> &reservedKeys();
std::optional<qint64> nonNegative(const HttpRequest &request, const QString &key);
// A request's JSON body, parsed; throws 400 when it is not JSON, or when it
// holds a whole number past 64 bits (parsed as a double, it would be stored
// rounded: sent as a string it keeps every digit).
QJsonDocument bodyJson(const QByteArray &body);
QList<QJsonObject> bodyRows(const QByteArray &body);

} // namespace RestParse
