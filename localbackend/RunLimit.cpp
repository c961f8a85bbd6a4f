#include "RunLimit.h"

#include "ApiError.h"

#include <algorithm>

RunLimit::RunLimit(int perPerson, int total, int retryAfterSeconds)
    : m_perPerson(std::max(1, perPerson)), m_total(std::max(1, total)), m_retryAfter(std::max(1, retryAfterSeconds))
{
}

RunLimit::Slot RunLimit::enter(const QString &person)
{
    {
        std::lock_guard lock(m_mutex);
        const int mine = m_byPerson.value(person);
        if (mine < m_perPerson && m_running < m_total) {
            m_byPerson.insert(person, mine + 1);
            ++m_running;
            return Slot(*this, person);
        }
    }
    ApiError refused = ApiError::function(
        429, QStringLiteral("Too many analyses are running right now. Try again in %1 seconds.").arg(m_retryAfter));
    refused.setRetryAfter(m_retryAfter);
    throw refused;
}

void RunLimit::leave(const QString &person)
{
    std::lock_guard lock(m_mutex);
    --m_running;
    const auto it = m_byPerson.find(person);
    if (it != m_byPerson.end() && --*it <= 0)
        m_byPerson.erase(it);
}

int RunLimit::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

int RunLimit::running(const QString &person) const
{
    std::lock_guard lock(m_mutex);
    return m_byPerson.value(person);
}

RunLimit::Slot::Slot(Slot &&other) noexcept : m_limit(other.m_limit), m_person(std::move(other.m_person))
{
    other.m_limit = nullptr;
}

RunLimit::Slot::~Slot()
{
    if (m_limit)
        m_limit->leave(m_person);
}
