#include "RequestBudget.h"

#include <algorithm>

namespace {

// The request this thread serves, while it holds part of a budget.
struct Hold
{
    RequestBudget *budget = nullptr;
    QString person;
    std::size_t bytes = 0;
};

thread_local Hold t_hold;

bool startsWith(const std::string &text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

RequestBudget::RequestBudget(std::size_t totalBytes, int perPerson)
    : m_total(totalBytes), m_perPerson(std::max(1, perPerson))
{
}

RequestBudget::Kind RequestBudget::kindOf(const std::string &method, const std::string &path)
{
    if (startsWith(path, "/rest/v1/rpc/"))
        return Kind::Procedure;
    if (startsWith(path, "/rest/v1/"))
        return Kind::Rows;
    if (startsWith(path, "/functions/v1/"))
        return Kind::Function;
    if ((method == "POST" || method == "PUT") && startsWith(path, "/storage/v1/object/") &&
        !startsWith(path, "/storage/v1/object/sign/"))
        return Kind::Upload;
    return Kind::Small;
}

std::size_t RequestBudget::bodyLimit(Kind kind)
{
    switch (kind) {
    case Kind::Rows:
        return kRowsBody;
    case Kind::Procedure:
        return kProcedureBody;
    case Kind::Function:
        return kFunctionBody;
    case Kind::Upload:
        return kUploadBody;
    case Kind::Small:
        break;
    }
    return kSmallBody;
}

std::size_t RequestBudget::heldFor(Kind kind, std::size_t length)
{
    return kind == Kind::Upload ? std::min(length, kUploadHeld) : length * kJsonCopies;
}

std::optional<ApiError> RequestBudget::checkLength(Kind kind, std::size_t length)
{
    if (length <= bodyLimit(kind))
        return std::nullopt;
    return tooLarge(bodyLimit(kind));
}

std::optional<ApiError> RequestBudget::admit(const QString &person, std::size_t bytes)
{
    finishRequest(); // a hold left by a request that never reached its end
    {
        std::lock_guard lock(m_mutex);
        const int mine = m_byPerson.value(person);
        if (mine >= m_perPerson) {
            ApiError refused = ApiError::postgres(
                429, QStringLiteral("TL429"),
                QStringLiteral("Too many requests are under way for you at once. Try again in %1 seconds.")
                    .arg(kRetryAfterSeconds));
            refused.setRetryAfter(kRetryAfterSeconds);
            return refused;
        }
        if (m_held + bytes > m_total)
            return busy();
        m_byPerson.insert(person, mine + 1);
        m_held += bytes;
    }
    t_hold = Hold{this, person, bytes};
    return std::nullopt;
}

bool RequestBudget::holdAnswer(std::size_t bytes)
{
    Hold &hold = t_hold;
    if (!hold.budget)
        return true;
    std::lock_guard lock(hold.budget->m_mutex);
    if (hold.budget->m_held + bytes > hold.budget->m_total)
        return false;
    hold.budget->m_held += bytes;
    hold.bytes += bytes;
    return true;
}

void RequestBudget::finishRequest()
{
    Hold hold = std::move(t_hold);
    t_hold = Hold{};
    if (hold.budget)
        hold.budget->release(hold.person, hold.bytes);
}

void RequestBudget::release(const QString &person, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_held -= std::min(bytes, m_held);
    const auto it = m_byPerson.find(person);
    if (it != m_byPerson.end() && --*it <= 0)
        m_byPerson.erase(it);
}

std::size_t RequestBudget::heldBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

int RequestBudget::inFlight(const QString &person) const
{
    std::lock_guard lock(m_mutex);
    return m_byPerson.value(person);
}

ApiError RequestBudget::busy()
{
    ApiError refused = ApiError::postgres(
        503, QStringLiteral("TL503"),
        QStringLiteral("The server is busy with other requests. Try again in %1 seconds.").arg(kRetryAfterSeconds));
    refused.setRetryAfter(kRetryAfterSeconds);
    return refused;
}

ApiError RequestBudget::tooLarge(std::size_t limit)
{
    const QString size = limit >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(limit / (1024 * 1024))
                                              : QStringLiteral("%1 KB").arg(limit / 1024);
    return ApiError::postgres(
        413, QStringLiteral("PGRST413"),
        QStringLiteral("The request is too large: this kind of request takes at most %1.").arg(size));
}
