#pragma once

#include "ClientError.h"
#include "CrewFailures.h"
#include "Decoding.h"
#include "LoadTrace.h"
#include "OffThread.h"
#include "RenewingNetwork.h"
#include "SecretStore.h"
#include "Session.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;
class QNetworkRequest;

// The app's one client of its backend: PostgREST tables and procedures,
// storage, edge functions and password authentication. Every operation is a
// coroutine that throws ClientError, TransportError or DecodingError. It lives
// on the main thread and sends everything through one QNetworkAccessManager.
class SupabaseClient : public QObject
{
    Q_OBJECT

public:
    // PostgREST query items in the caller's order; values are sent exactly as written.
    using Query = QList<QPair<QString, QString>>;
    enum class SessionRole { Master, Operator };

    static inline const QString kMasterKey = QStringLiteral("tl_session");
    static inline const QString kOperatorKey = QStringLiteral("tl_operator_session");

    // The process-wide client, pointed at the backend of the build configuration.
    static SupabaseClient &shared();
    // Points the shared client at another backend (tests; before or after first use).
    // Plain http is accepted only for loopback hosts.
    static void configureShared(const QUrl &baseUrl, const QString &publishableKey);
    // The URL without trailing slashes; throws std::invalid_argument unless it is
    // absolute and https (plain http only for loopback hosts).
    static QUrl checkedBaseUrl(const QUrl &url);

    QUrl baseUrl() const { return m_baseUrl; }
    QString anonKey() const { return m_anonKey; }

    // Tests use a MemorySecretStore; otherwise the keychain is opened on first use.
    void setSecretStore(std::shared_ptr<SecretStore> store);

    // --- Table reads -------------------------------------------------------------------
    template <typename T> QCoro::Task<QList<T>> select(QString table, Query query)
    {
        const QString path = QStringLiteral("rest/v1/") + table;
        const QByteArray body = co_await selectBytes(std::move(table), std::move(query));
        const LoadTrace::Timed timed(QStringLiteral("decode"), path);
        co_return Decode::rows<T>(body);
    }
    // The same, decoded on a worker thread: for replies read side by side or large
    // enough that decoding would hold the main thread. T::fromJson must be a plain
    // function of its JSON.
    template <typename T> QCoro::Task<QList<T>> selectOffThread(QString table, Query query)
    {
        QString path = QStringLiteral("rest/v1/") + table;
        QByteArray body = co_await selectBytes(std::move(table), std::move(query));
        co_return co_await decodeOffThread(std::move(path), std::move(body),
                                           [](const QByteArray &bytes) { return Decode::rows<T>(bytes); });
    }
    // Decodes a reply with `decode` on a worker thread, timed on the load trace as `path`.
    template <typename Decoder>
    static QCoro::Task<std::invoke_result_t<Decoder, const QByteArray &>> decodeOffThread(QString path, QByteArray body,
                                                                                          Decoder decode)
    {
        return offThread([path = std::move(path), body = std::move(body), decode = std::move(decode)] {
            const LoadTrace::Timed timed(QStringLiteral("decode"), path);
            return decode(body);
        });
    }
    // The raw body of a table read, for callers that decode it themselves.
    QCoro::Task<QByteArray> selectRaw(QString table, Query query)
    {
        return selectBytes(std::move(table), std::move(query));
    }

    // Pages selectAll reads side by side: Qt opens at most six connections per host.
    static constexpr int kPagesInFlight = 6;
    // The most rows a hosted project answers one read with, unless its owner
    // changed it: more are cut off without an error, so no read asks for more.
    static constexpr int kMaxRowsPerRequest = 1000;

    // All rows in pages of `pageSize` (at most kMaxRowsPerRequest; the caller's
    // "limit" and "offset" are replaced), in the query's order. The first page
    // brings the total; the pages after it are read kPagesInFlight at a time,
    // decoded on worker threads and joined in order. How far each page reached is
    // the range the server reports, not the size asked for: a server that answers
    // fewer rows than asked (a lower cap of its own) sets the pages' size. When the
    // last page comes back full (rows added meanwhile) the rest is read page after
    // page, so no row is lost; a page that fails fails the whole read. T::fromJson
    // must be a plain function of its JSON.
    template <typename T> QCoro::Task<QList<T>> selectAll(QString table, Query query, int pageSize)
    {
        requirePageSize(pageSize);
        qint64 step = std::min(pageSize, kMaxRowsPerRequest);
        CountedPage first = co_await selectCounted(table, pageQuery(query, int(step), 0));
        const std::optional<qint64> firstShown = first.shown;
        QList<T> rows = co_await decodeOffThread(QStringLiteral("rest/v1/") + table, std::move(first.body),
                                                 [](const QByteArray &bytes) { return Decode::rows<T>(bytes); });
        qint64 last = firstShown.value_or(rows.size());
        // Unknown, the total leaves the reading to the loop after this one.
        const qint64 total = first.total.value_or(0);
        if (last > 0 && last < step && last < total)
            step = last;
        qint64 next = step;
        // Up to the page that starts at the total, which comes back empty unless rows were added.
        while (last == step && next <= total) {
            std::vector<QCoro::Task<Page<T>>> reads;
            for (int i = 0; i < kPagesInFlight && next <= total; ++i, next += step)
                reads.push_back(selectPage<T>(table, pageQuery(query, int(step), next)));
            co_await awaitRound(reads, [&](Page<T> more) {
                last = more.shown;
                rows.append(std::move(more.rows));
            });
        }
        for (; last == step; next += step) {
            Page<T> more = co_await selectPage<T>(table, pageQuery(query, int(step), next));
            last = more.shown;
            rows.append(std::move(more.rows));
        }
        co_return rows;
    }

    // All rows of `query` read in ranges of `column`, cut at `bounds` (the column's
    // values that start each range after the first, ascending): below the first
    // bound, from each bound up to the next, from the last one on. The ranges are
    // read kPagesInFlight at a time, decoded on worker threads and joined in order:
    // each of kPagesInFlight lanes reads every kPagesInFlight-th range, the next as
    // soon as its last is decoded, so no lane waits for the slowest of a round.
    // Each range is one index range for the database, where a page read by offset
    // walks every row before it again; and the ranges cover every value once, so
    // a row added meanwhile is read once or not at all, never twice, and none
    // that was there is lost. A range that fails fails the whole read.
    template <typename T>
    QCoro::Task<QList<T>> selectRanges(QString table, Query query, QString column, QStringList bounds)
    {
        const qsizetype ranges = bounds.size() + 1;
        const qsizetype lanes = std::min<qsizetype>(kPagesInFlight, ranges);
        std::vector<QCoro::Task<QList<QList<T>>>> reads;
        for (qsizetype lane = 0; lane < lanes; ++lane)
            reads.push_back(selectLane<T>(table, query, column, bounds, lane, lanes));
        QList<QList<QList<T>>> byLane;
        co_await awaitRound(reads, [&](QList<QList<T>> pages) { byLane.append(std::move(pages)); });
        QList<T> rows;
        for (qsizetype at = 0; at < ranges; ++at)
            rows.append(std::move(byLane[at % lanes][at / lanes]));
        co_return rows;
    }

    // `query` narrowed to the range `index` of selectRanges: the values of `column` from
    // bounds[index - 1] (none for the first) up to and without bounds[index] (none for the last).
    static Query rangeQuery(const Query &query, const QString &column, const QStringList &bounds, qsizetype index);

    // Raw rows for callers that read loosely-typed members; a body that is no array is a DecodingError.
    QCoro::Task<QJsonArray> selectJson(QString table, Query query);
    // The rows of `query` whose `column` is one of `ids`, asked FilterText::kIdsPerRequest
    // ids a request (an address listing every id of a large team would be refused), up to
    // kPagesInFlight requests side by side, joined in the order of the ids' slices. No ids,
    // no request. A slice that fails fails the whole read.
    QCoro::Task<QJsonArray> selectJsonWhereIn(QString table, Query query, QString column, QStringList ids);
    QCoro::Task<qint64> count(QString table, Query query);

    // --- Writes and procedures ---------------------------------------------------------
    QCoro::Task<QByteArray> rpc(QString name, QJsonObject params = {});
    QCoro::Task<QByteArray> insert(QString table, QJsonArray rows, bool returning);
    QCoro::Task<> patch(QString table, Query query, QJsonObject values);
    // The same update, answered with the ids of the changed rows: gives how many rows it
    // changed (0 when the filter matched none the caller may change).
    QCoro::Task<qint64> patchCounted(QString table, Query query, QJsonObject values);
    // The same update, answered with the `select` columns of each changed row as the
    // database left them (its triggers included); none when the filter matched no row.
    QCoro::Task<QJsonArray> patchReturning(QString table, Query query, QJsonObject values, QString select);
    QCoro::Task<> upsert(QString table, QJsonArray rows, QString onConflict);
    // A delete without a filter is refused (std::invalid_argument) before anything is sent.
    QCoro::Task<> remove(QString table, Query query);

    // --- Storage and edge functions ----------------------------------------------------
    QCoro::Task<> uploadStorage(QString bucket, QString path, QByteArray data, QString contentType);
    QCoro::Task<QUrl> signedURL(QString bucket, QString path, int expiresIn);
    QCoro::Task<> deleteStorageObjects(QString bucket, QStringList paths);
    QCoro::Task<QByteArray> invokeFunction(QString name, QJsonObject body, std::chrono::milliseconds timeout);

    // --- Sessions ----------------------------------------------------------------------
    QCoro::Task<> signIn(QString email, QString password);
    // Drops any operator session and its stored item, then reads the master session
    // from "tl_session" without looking at its expiry. True when one was read.
    QCoro::Task<bool> restore();
    // Drops both sessions and both stored items.
    void signOut();
    // Drops the operator session and its stored item (crew lock, return to the administrator).
    void dropOperatorSession();

    std::optional<Session> masterSession() const { return m_master; }
    std::optional<Session> operatorSession() const { return m_operator; }
    // The operator's while one is unlocked, else the signed-in user's, else empty.
    QString actingUserId() const;
    QString actingEmail() const;

    // The acting session's access token, refreshed first when 60 s or less remain.
    QCoro::Task<QString> validToken();
    QCoro::Task<QString> validMasterToken();

    // Called after the backend refused the signed-in session (both sessions are gone),
    // or only the operator's (the master session stays). Called on the main thread.
    std::function<void()> onSessionExpired;
    std::function<void()> onOperatorSessionExpired;

signals:
    // The backend refused the acting person a read or a write: their grants may
    // have changed on another device since they were read.
    void refused();

public:
    // --- Crew operators (always with the master session's token; a 401 signs no one out)
    QCoro::Task<QByteArray> listCrewOperators(QString organizationId);
    QCoro::Task<bool> masterHasCrewPin();
    // Adopts the operator session of the answer; a refusal throws CrewUnlockFailure.
    QCoro::Task<> crewPinUnlock(QString operatorId, QString pin);
    // Checks the signed-in person's own device PIN (their own operator record)
    // without opening a session; a refusal throws CrewUnlockFailure.
    QCoro::Task<> crewProveOwnPin(QString operatorId, QString pin);
    // Checks the signed-in person's account password. The session the check opens
    // is ended on the backend at once; the master session stays as it was.
    QCoro::Task<> checkMasterPassword(QString password);
    QCoro::Task<> crewSetOwnPin(QString organizationId, QString displayName, QString pin);
    // Any crew administration function; a failure throws CrewManageFailure.
    QCoro::Task<QByteArray> crewManage(QString function, QJsonObject body);
    // The same with the acting session's token: while an operator is unlocked the
    // operator's, so the backend checks and records who acted. A 401 then ends
    // only the operator's session.
    QCoro::Task<QByteArray> crewAdminister(QString function, QJsonObject body);

    // --- Readers shared with the rest of the app -----------------------------------------
    // The strict backend timestamp forms (see Decode::flexibleDate).
    static QDateTime decodeFlexibleDate(const QJsonValue &v);
    // A lenient reader: the strict forms, "...Z", "....SSSZ", then ISO 8601.
    static std::optional<QDateTime> parseTimestamp(const QString &text);
    // The unverified payload of a JWT, or nullopt.
    static std::optional<QJsonObject> decodeJWTClaims(const QString &token);
    // The reading of a refused unlock answer.
    static CrewUnlockFailure crewFailure(const QByteArray &body, int status);
    // The session of an unlock answer (tokens at the top level or under "session").
    static Session sessionFromUnlockAnswer(const QByteArray &body);
    // The error of an HTTP reply with a status above 399, read from its JSON body.
    static ServerErrorInfo serverErrorInfo(const QByteArray &body, int status);

private:
    SupabaseClient(QUrl baseUrl, QString anonKey);

    // Awaits every read of a round, also after one failed, so none outlives the call;
    // each result goes to `take` in order, then the first failure is thrown.
    template <typename R, typename Take> static QCoro::Task<> awaitRound(std::vector<QCoro::Task<R>> &reads, Take take)
    {
        std::exception_ptr failure;
        for (auto &read : reads) {
            try {
                take(co_await std::move(read));
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    struct Reply
    {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
    };
    struct Outgoing
    {
        QByteArray method = "GET";
        QString path;
        Query query;
        QByteArray contentType;
        QByteArray prefer;
        QByteArray body;
        std::chrono::milliseconds timeout{60000};
    };
    class RefreshFlight;

    QUrl urlFor(const QString &path, const Query &query) const;
    // Every request goes out here. One the server refused unprocessed (refusedUnprocessed)
    // is sent once more, body and all; nothing else is repeated.
    QCoro::Task<Reply> send(Outgoing out, std::optional<QString> bearer);
    // The request frame of the data operations: token, send, reply check ending the
    // acting role's session on a 401.
    QCoro::Task<Reply> authenticated(Outgoing out);
    QCoro::Task<Reply> asMaster(Outgoing out);

    QCoro::Task<QByteArray> selectBytes(QString table, Query query);
    // A page with what its Content-Range says, when the server gave one: the rows
    // it covers and the number the whole query matches.
    struct CountedPage
    {
        QByteArray body;
        std::optional<qint64> shown;
        std::optional<qint64> total;
    };
    QCoro::Task<CountedPage> selectCounted(QString table, Query query) { return selectRanged(table, query, true); }
    QCoro::Task<CountedPage> selectRanged(QString table, Query query, bool counted);
    // The total of a Content-Range header ("0-999/2500"); nullopt for "*" or none.
    static std::optional<qint64> rangeTotal(const Reply &reply);
    // The rows a Content-Range header covers ("0-999/*": 1000, "*/0": 0); nullopt without one.
    static std::optional<qint64> rangeShown(const Reply &reply);
    static void requirePageSize(int pageSize);
    // The ranges first, first + step, ... of selectRanges, one after another. A
    // range is read whole, however many rows it came to hold: past the server's
    // cap on rows per read, in pages.
    template <typename T>
    QCoro::Task<QList<QList<T>>> selectLane(QString table, Query query, QString column, QStringList bounds,
                                            qsizetype first, qsizetype step)
    {
        QList<QList<T>> pages;
        for (qsizetype at = first; at <= bounds.size(); at += step)
            pages.append(co_await selectAll<T>(table, rangeQuery(query, column, bounds, at), kMaxRowsPerRequest));
        co_return pages;
    }
    // A page of rows with the number of them the server's Content-Range covers
    // (the decoded rows' number when it gave none).
    template <typename T> struct Page
    {
        QList<T> rows;
        qint64 shown = 0;
    };
    template <typename T> QCoro::Task<Page<T>> selectPage(QString table, Query query)
    {
        QString path = QStringLiteral("rest/v1/") + table;
        CountedPage read = co_await selectRanged(std::move(table), std::move(query), false);
        const std::optional<qint64> shown = read.shown;
        Page<T> page;
        page.rows = co_await decodeOffThread(std::move(path), std::move(read.body),
                                             [](const QByteArray &bytes) { return Decode::rows<T>(bytes); });
        page.shown = shown.value_or(page.rows.size());
        co_return page;
    }
    static Query pageQuery(const Query &query, int pageSize, qint64 offset);

    static void throwIfError(const Reply &reply);
    static QByteArray crewManageAnswer(const Reply &reply);
    void throwIfErrorAuthenticated(const Reply &reply, SessionRole usedRole, const QString &usedToken);

    QCoro::Task<QString> tokenFor(SessionRole role);
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshFlight> flight, SessionRole role);
    QCoro::Task<QByteArray> refreshTokens(QString refreshToken);
    void adoptAuthResponse(const QByteArray &body, SessionRole role);
    void store(const Session &session, SessionRole role);
    void handleAuthFailure(bool wasOperator);
    std::optional<Session> &slot(SessionRole role) { return role == SessionRole::Master ? m_master : m_operator; }

    SecretStore &secrets();
    // Stored-item jobs run one after another, so a delete queued after a write lands after it.
    void enqueueSecretJob(std::function<QCoro::Task<>(SecretStore &)> job);
    QCoro::Task<> pumpSecretJobs();

    QUrl m_baseUrl;
    QString m_anonKey;
    RenewingNetwork m_network;
    std::optional<Session> m_master;
    std::optional<Session> m_operator;
    std::shared_ptr<RefreshFlight> m_masterRefresh;
    std::shared_ptr<RefreshFlight> m_operatorRefresh;
    std::shared_ptr<SecretStore> m_secrets;
    QList<std::function<QCoro::Task<>(SecretStore &)>> m_secretJobs;
    bool m_pumping = false;
};
