#include "Database.h"

#include "ApiError.h"
#include "FailureLog.h"

#include <algorithm>

DatabasePool::DatabasePool(QString conninfo, int size, int statementBudgetMs)
    : m_conninfo(std::move(conninfo)), m_size(std::max(1, size)), m_budgetMs(statementBudgetMs)
{
}

namespace {

// Rolls back what `db` left open (a fault of its user); null when it cannot serve again
// (its server went away) or should not (it holds a large result's buffer).
std::unique_ptr<Database> settled(std::unique_ptr<Database> db)
{
    db->abandonTransaction();
    if (!db->isHealthy() || db->inTransaction() || db->receivedLargeResult())
        db.reset();
    return db;
}

} // namespace

DatabasePool::~DatabasePool()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    for (std::thread &t : m_openers)
        if (t.joinable())
            t.join();
    m_spreadWake.notify_all();
    if (m_spreader.joinable())
        m_spreader.join();
}

DatabasePool::Lease DatabasePool::acquire()
{
    std::unique_lock lock(m_mutex);
    if (m_waiters.empty()) {
        while (!m_idle.empty()) {
            std::unique_ptr<Database> db = std::move(m_idle.back());
            m_idle.pop_back();
            if (db->isAlive())
                return Lease(*this, std::move(db));
            // Its server ended the session while it rested (a restart): all the
            // others that rested as long went with it, so they are checked too.
            --m_open;
        }
        if (m_open < m_size) {
            ++m_open;
            lock.unlock();
            return Lease(*this, open());
        }
    }
    Waiter waiter;
    m_waiters.push_back(&waiter);
    if (!waiter.served.wait_for(lock, std::chrono::seconds(10), [&] { return waiter.db || waiter.mayOpen; })) {
        m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &waiter));
        throw ApiError::postgres(503, QStringLiteral("53300"), QStringLiteral("the database is busy, try again"));
    }
    if (waiter.db)
        return Lease(*this, std::move(waiter.db));
    lock.unlock();
    return Lease(*this, open());
}

std::unique_ptr<Database> DatabasePool::open()
{
    try {
        auto db = std::make_unique<Database>(m_conninfo);
        if (m_budgetMs > 0)
            db->setTimeBudget(m_budgetMs);
        for (const auto &[name, value] : m_sessionSettings)
            db->exec(QStringLiteral("SELECT set_config($1, $2, false)"), {name, value});
        db->keepShared();
        return db;
    } catch (...) {
        std::lock_guard lock(m_mutex);
        --m_open;
        handOn(nullptr);
        throw;
    }
}

void DatabasePool::handOn(std::unique_ptr<Database> db)
{
    if (m_waiters.empty()) {
        if (db)
            m_idle.push_back(std::move(db));
        return;
    }
    if (!db && m_open >= m_size)
        return;
    Waiter *next = m_waiters.front();
    m_waiters.pop_front();
    if (db) {
        next->db = std::move(db);
    } else {
        ++m_open;
        next->mayOpen = true;
    }
    next->served.notify_one();
}

void DatabasePool::openAhead(int count, int threads)
{
    if (!m_openers.empty())
        return;
    auto left = std::make_shared<std::atomic<int>>(count);
    for (int t = 0; t < std::clamp(threads, 1, std::max(1, count)); ++t)
        m_openers.emplace_back([this, left] {
            while (!m_closing && left->fetch_sub(1) > 0) {
                {
                    std::lock_guard lock(m_mutex);
                    if (m_open >= m_size)
                        return;
                    ++m_open;
                }
                std::unique_ptr<Database> db;
                try {
                    db = open();
                } catch (const std::exception &) {
                    return; // the first request that needs one tries again, and answers the failure
                }
                if (m_warmUp) {
                    try {
                        m_warmUp(*db);
                    } catch (const std::exception &e) {
                        std::fprintf(stderr, "warming a database session failed (it serves cold): %s\n", e.what());
                    }
                }
                catchUp(*db, [this] { return m_closing.load(); });
                // As a connection coming back from a request: rolled back if the warm-up left a
                // transaction open, closed if its server went away, then handed on.
                release(std::move(db));
            }
        });
}

void DatabasePool::setWarmUp(std::function<void(Database &)> warmUp)
{
    std::lock_guard lock(m_mutex);
    m_warmUp = std::move(warmUp);
}

void DatabasePool::setSessionSetting(const QString &name, const QString &value)
{
    std::lock_guard lock(m_mutex);
    m_sessionSettings.append({name, value});
}

void DatabasePool::release(std::unique_ptr<Database> db)
{
    db = settled(std::move(db));
    std::lock_guard lock(m_mutex);
    bool wake = false;
    if (db)
        wake = share(*db) || behind(*db) || m_spreadHeldBack;
    else
        --m_open;
    handOn(std::move(db));
    if (wake)
        m_spreadWake.notify_one();
}

bool DatabasePool::share(Database &db)
{
    bool added = false;
    for (Database::Shared &statement : db.takeShared()) {
        if (m_sharedStatements.size() >= size_t(kSharedStatements) || m_sharedKeys.contains(statement.key))
            continue;
        m_sharedKeys.insert(statement.key);
        m_sharedStatements.push_back(std::move(statement));
        added = true;
    }
    if (added && !m_spreader.joinable() && !m_closing)
        m_spreader = std::thread([this] { spread(); });
    return added;
}

bool DatabasePool::behind(Database &db) const
{
    // Passes over what the session met by itself, so a session is taken only for what it lacks.
    while (db.m_sharedGiven < m_sharedStatements.size() && !db.lacks(m_sharedStatements[db.m_sharedGiven].key))
        ++db.m_sharedGiven;
    return db.m_sharedGiven < m_sharedStatements.size();
}

bool DatabasePool::catchUp(Database &db, const std::function<bool()> &stop)
{
    std::vector<Database::Shared> missing;
    {
        std::lock_guard lock(m_mutex);
        missing.assign(m_sharedStatements.begin() + qsizetype(db.m_sharedGiven), m_sharedStatements.end());
    }
    for (const Database::Shared &statement : missing) {
        if (!db.prepareShared(statement, stop))
            return false;
        ++db.m_sharedGiven;
    }
    return true;
}

void DatabasePool::spread()
{
    const auto requestWaits = [this] {
        std::lock_guard lock(m_mutex);
        return m_closing || !m_waiters.empty();
    };
    std::unique_lock lock(m_mutex);
    while (!m_closing) {
        // A resting session that lacks a shared statement, taken only while another rests
        // beside it for the next request. The last to rest (the next handed out) is
        // taken last, so one client's requests keep to their session.
        const auto found = std::find_if(m_idle.begin(), m_idle.end(), [this](const auto &db) { return behind(*db); });
        m_spreadHeldBack = found != m_idle.end() && (!m_waiters.empty() || m_idle.size() < 2);
        if (found == m_idle.end() || m_spreadHeldBack) {
            m_spreadWake.wait(lock);
            continue;
        }
        std::unique_ptr<Database> db = std::move(*found);
        m_idle.erase(found);
        lock.unlock();
        catchUp(*db, requestWaits);
        db = settled(std::move(db));
        lock.lock();
        if (!db) {
            --m_open;
            handOn(nullptr);
        } else if (m_waiters.empty()) {
            // Back among the resting as the one that rested longest.
            share(*db);
            m_idle.insert(m_idle.begin(), std::move(db));
        } else {
            share(*db);
            handOn(std::move(db));
        }
    }
}

DatabasePool::Lease::Lease(DatabasePool &pool, std::unique_ptr<Database> db) : m_pool(&pool), m_db(std::move(db)) {}

DatabasePool::Lease::Lease(Lease &&other) noexcept : m_pool(other.m_pool), m_db(std::move(other.m_db)) {}

DatabasePool::Lease::~Lease()
{
    if (m_db)
        m_pool->release(std::move(m_db));
}
