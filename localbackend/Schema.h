#pragma once

#include "Values.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The tables, views, columns and foreign keys of the database, read once at start
// from SQLite's own catalogue. Every identifier the REST layer puts into SQL
// comes from here.
struct ColumnInfo
{
    QString name;
    QString declaredType;
    LogicalType type = LogicalType::Text;
    bool notNull = false;
    bool hasDefault = false;
    bool primaryKey = false;
};

struct ForeignKey
{
    QString name; // as PostgreSQL would name it: <table>_<column>_fkey unless the schema names it
    QString table;
    QString column;
    QString refTable;
    QString refColumn;
};

struct TableInfo
{
    QString name;
    bool isView = false;
    bool hasRowid = true;
    QList<ColumnInfo> columns;
    QStringList primaryKey;
    QList<ForeignKey> foreignKeys; // from this table

    const ColumnInfo *column(const QString &name) const;
    bool hasColumn(const QString &name) const { return column(name) != nullptr; }
};

class Schema
{
public:
    static Schema load(const Database &db);

    const TableInfo *table(const QString &name) const;
    // Foreign keys pointing at `table`.
    QList<ForeignKey> referencing(const QString &table) const;

private:
    QHash<QString, TableInfo> m_tables;
};
