#include "Reminders.h"

#include "Database.h"

#include <chrono>
#include <cstdio>

Reminders::Reminders(DatabasePool &pool) : m_pool(pool)
{
    m_thread = std::thread([this] { run(); });
}

Reminders::~Reminders()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_signal.notify_all();
    m_thread.join();
}

void Reminders::run()
{
    for (;;) {
        try {
            DatabasePool::Lease db = m_pool.acquire();
            db->scalar(QStringLiteral("SELECT public.send_due_reminders()"));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "reminders: %s\n", e.what());
        }
        std::unique_lock lock(m_mutex);
        if (m_signal.wait_for(lock, std::chrono::minutes(1), [this] { return m_stopping; }))
            return;
    }
}
