#pragma once

// The statement and result types of a session, shared by the files that
// connect it and run its statements.

#include "Database.h"
#include "PgValues.h"

#include <QByteArrayList>

#include <algorithm>
#include <cctype>
#include <vector>

struct Database::Result
{
    PGresult *res = nullptr;
    explicit Result(PGresult *r) : res(r) {}
    ~Result() { PQclear(res); }
    Result(Result &&o) noexcept : res(o.res) { o.res = nullptr; }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
};

// One statement as it goes to the server: its text and bound values, and whether
// it may be prepared (transaction control never is).
struct Database::Statement
{
    QByteArray text;
    std::vector<PgValues::Param> bound;
    bool mayPrepare = true;

    Statement(const QString &sql, const QVariantList &params, bool prepare = true) : text(sql.toUtf8())
    {
        // Only plain queries and writes: a utility statement (VACUUM, CREATE DATABASE) may
        // refuse the implicit transaction block that preparing it in a pipeline makes.
        static const QByteArrayList kinds{"SELECT", "WITH", "INSERT", "UPDATE", "DELETE"};
        qsizetype from = 0;
        while (from < text.size() && std::isspace(static_cast<unsigned char>(text.at(from))))
            ++from;
        const QByteArray head = text.mid(from, 7).toUpper();
        mayPrepare = prepare && std::any_of(kinds.begin(), kinds.end(), [&](const QByteArray &k) {
                         return head.startsWith(k) && (head.size() == k.size() ||
                                                       !std::isalnum(static_cast<unsigned char>(head.at(k.size()))));
                     });
        bound.reserve(params.size());
        for (const QVariant &v : params)
            bound.push_back(PgValues::toParam(v));
    }
    // The statement cache's key: the text and which values go in binary.
    QByteArray key() const
    {
        QByteArray k = text;
        k.append('\0');
        for (const PgValues::Param &p : bound)
            k.append(p.binary ? 'b' : 't');
        return k;
    }
};
