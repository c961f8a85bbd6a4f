#include "Database.h"

#include "ApiError.h"
#include "DatabaseStatement.h"
#include "FailureLog.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <stdexcept>

namespace {

// The zone PostgreSQL should read calendar days in: the machine's own (TZ when set).
QString localZone()
{
    const QByteArray tz = qgetenv("TZ");
    if (!tz.isEmpty())
        return QString::fromLocal8Bit(tz.startsWith(':') ? tz.mid(1) : tz);
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

} // namespace

Database::Database(const QString &conninfo)
{
    m_conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The cause (socket path, role, server text) is for the log only.
        FailureLog::write(QStringLiteral("cannot connect to the database"),
                          QStringLiteral("cannot connect to the database: %1")
                              .arg(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()));
        PQfinish(m_conn);
        m_conn = nullptr;
        throw ApiError::postgres(503, QStringLiteral("08001"), QStringLiteral("could not reach the database"));
    }
    // Notices (a RAISE NOTICE, "there is no transaction in progress") are not the client's business.
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
    // Calendar days are the machine's local ones, as the app on the same machine
    // reads them; instants leave here in UTC whatever the zone.
    exec(QStringLiteral("SELECT set_config('TimeZone', $1, false), set_config('DateStyle', 'ISO', false)"),
         {localZone()});
}

Database::~Database()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool Database::isHealthy() const
{
    return m_conn && !m_broken && PQstatus(m_conn) == CONNECTION_OK;
}

void Database::abandonTransaction()
{
    m_ahead.clear();
    m_beginQueued = false;
    m_reading = false;
    m_commitWithNext = false;
    m_committedEarly = false;
    if (isHealthy() && inTransaction())
        PQclear(PQexec(m_conn, "ROLLBACK"));
}

bool Database::isAlive()
{
    if (!isHealthy() || PQsocket(m_conn) < 0)
        return false;
    pollfd p{PQsocket(m_conn), POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    // Nothing is owed to a session at rest: any input is its server's farewell
    // (57P01 and the end of the stream) or a fault.
    return r == 0;
}

bool Database::isConnectionLoss(const QString &sqlState)
{
    return sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("57P01") ||
           sqlState == QLatin1String("57P02") || sqlState == QLatin1String("57P03");
}

void Database::setTimeBudget(int milliseconds)
{
    exec(QStringLiteral("SELECT set_config('statement_timeout', $1, false)"),
         {QString::number(std::max(0, milliseconds))});
}

QString Database::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString Database::now()
{
    return stamp(QDateTime::currentDateTimeUtc());
}

QString Database::stamp(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString Database::today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QString Database::conninfoValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString Database::withConninfo(const QString &conninfo, const QList<QPair<QString, QString>> &replace)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("invalid");
        PQfreemem(error);
        throw std::runtime_error("invalid database address: " + message.toStdString());
    }
    QStringList parts;
    QStringList replaced;
    for (const auto &[key, value] : replace) {
        replaced.append(key);
        if (!value.isEmpty())
            parts.append(key + QLatin1Char('=') + conninfoValue(value));
    }
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        const QString key = QString::fromUtf8(o->keyword);
        if (o->val && !replaced.contains(key))
            parts.append(key + QLatin1Char('=') + conninfoValue(QString::fromUtf8(o->val)));
    }
    PQconninfoFree(options);
    return parts.join(QLatin1Char(' '));
}
