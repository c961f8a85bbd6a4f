#pragma once

#include "Values.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The public schema's tables, views, columns, foreign keys and functions, read
// from PostgreSQL's catalog once the migrations are applied. Every identifier
// the REST and rpc layers put into SQL comes from here.
struct ColumnInfo
{
    QString name;
    QString sqlType; // as format_type() writes it: "uuid", "text[]", "timestamp with time zone", ...
    LogicalType type = LogicalType::Text;
    bool isArray = false;
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;
};

struct ForeignKey
{
    QString name; // the constraint's name
    QString table;
    QString column;
    QString refTable;
    QString refColumn;
};

struct TableInfo
{
    QString name;
    bool isView = false;
    QList<ColumnInfo> columns;
    QStringList primaryKey;
    QList<ForeignKey> foreignKeys; // from this table

    const ColumnInfo *column(const QString &name) const;
    bool hasColumn(const QString &name) const { return column(name) != nullptr; }
};

// How a JSON value becomes a function argument.
enum class ArgKind {
    Boolean,
    Integer, // int2, int4, int8: integral JSON numbers inside `min`..`max`
    Number,  // numeric, real, double precision
    Uuid,
    Json,  // json, jsonb: any JSON value
    Text,  // text, varchar, dates, times, enums and every other type PostgreSQL parses from a string
    Other, // a type no JSON value converts to (refused)
};

struct ArgType
{
    QString sqlType; // the cast written after the placeholder
    ArgKind kind = ArgKind::Text;
    qint64 min = 0;
    qint64 max = 0;
    bool isArray = false;
    ArgKind elementKind = ArgKind::Text; // for arrays
    qint64 elementMin = 0;
    qint64 elementMax = 0;
};

struct FunctionArg
{
    QString name;
    ArgType type;
    bool hasDefault = false;
};

struct FunctionInfo
{
    QString name;
    QList<FunctionArg> args; // input arguments in order
    bool returnsSet = false;
    bool returnsVoid = false;
};

class Schema
{
public:
    static Schema load(const Database &db);

    const TableInfo *table(const QString &name) const;
    // Every table and view reachable through rest/v1, by name.
    QStringList tables() const;
    // Foreign keys pointing at `table`.
    QList<ForeignKey> referencing(const QString &table) const;
    // Every overload of the public function `name` the request roles may call.
    QList<FunctionInfo> functions(const QString &name) const { return m_functions.value(name); }
    bool hasFunction(const QString &name) const { return m_functions.contains(name); }

private:
    QHash<QString, TableInfo> m_tables;
    QHash<QString, QList<FunctionInfo>> m_functions;
};
