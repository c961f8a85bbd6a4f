#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class DatabasePool;

// Writes the notices that fall due with time (certificate expiries, overdue
// queue entries, water readings) by calling the database's reminder function
// at start and then once a minute. The function writes each reminder once, so
// a call after a restart or a missed minute sends nothing twice.
class Reminders
{
public:
    explicit Reminders(DatabasePool &pool);
    ~Reminders();
    Reminders(const Reminders &) = delete;
    Reminders &operator=(const Reminders &) = delete;

private:
    void run();

    DatabasePool &m_pool;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_stopping = false;
    std::thread m_thread;
};
