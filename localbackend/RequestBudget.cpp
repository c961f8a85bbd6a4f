#include "RequestBudget.h"

#include "MemoryRelease.h"

#include <algorithm>

namespace {

// The request this thread serves, while it holds part of a budget.
struct Hold
{
    RequestBudget *budget = nullptr;
    QString person;
    std::size_t bytes = 0;
    std::size_t answer = 0; // of `bytes`, the answer's
    std::size_t parsed = 0; // of `bytes`, what parsing the body adds to its length's count
};

thread_local Hold t_hold;

bool startsWith(const std::string &text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

RequestBudget::RequestBudget(std::size_t totalBytes, int perPerson)
    : m_total(totalBytes), m_perPerson(std::max(1, perPerson)), m_answerRoom(std::min(kAnswerRoom, totalBytes / 32)),
      m_share(totalBytes / kShares)
{
}

struct RequestBudget::Kept
{
    RequestBudget *budget = nullptr;
    QString person;
    std::size_t bytes = 0;
    ~Kept() { budget->releaseBytes(person, bytes); }
};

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

std::size_t RequestBudget::parsedJsonBytes(const char *data, std::size_t length)
{
    // Every value and key but the first begins after one of these, outside strings.
    std::size_t values = 1;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == ':' || c == '[' || c == '{') {
            ++values;
        }
    }
    return length * kJsonCopies + values * kJsonValueBytes;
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
        if (m_held + bytes + m_answerRoom > m_total || !withinShare(person, bytes))
            return busy();
        m_byPerson.insert(person, mine + 1);
        m_held += bytes;
        m_heldBy[person] += bytes;
        ++m_admitted;
    }
    t_hold = Hold{this, person, bytes};
    return std::nullopt;
}

bool RequestBudget::withinShare(const QString &person, std::size_t more) const
{
    // A person's one request may take more than the share (a body or an answer
    // near its limit); requests beside it may not.
    const std::size_t mine = m_heldBy.value(person);
    return mine == 0 || mine + more <= m_share;
}

bool RequestBudget::raise(const QString &person, std::size_t &requestBytes, std::size_t &part, std::size_t bytes)
{
    if (bytes <= part)
        return true;
    const std::size_t more = bytes - part;
    std::lock_guard lock(m_mutex);
    if (m_held + more > m_total)
        return false;
    // Past the share only while this request is all the person holds.
    const std::size_t mine = m_heldBy.value(person);
    if (mine > requestBytes && mine + more > m_share)
        return false;
    m_held += more;
    m_heldBy[person] += more;
    requestBytes += more;
    part = bytes;
    return true;
}

bool RequestBudget::holdAnswer(std::size_t bytes)
{
    RequestBudget *budget = t_hold.budget;
    return !budget || budget->raise(t_hold.person, t_hold.bytes, t_hold.answer, bytes);
}

bool RequestBudget::holdParsedBody(Kind kind, const char *data, std::size_t length)
{
    RequestBudget *budget = t_hold.budget;
    if (!budget || kind == Kind::Upload)
        return true;
    // The body's length was counted when it was admitted; this is what its values add.
    const std::size_t parsed = parsedJsonBytes(data, length);
    const std::size_t counted = heldFor(kind, length);
    return parsed <= counted || budget->raise(t_hold.person, t_hold.bytes, t_hold.parsed, parsed - counted);
}

void RequestBudget::finishRequest()
{
    Hold hold = std::move(t_hold);
    t_hold = Hold{};
    if (hold.budget)
        hold.budget->release(hold.person, hold.bytes);
}

std::shared_ptr<void> RequestBudget::keepUntilSent()
{
    if (!t_hold.budget)
        return nullptr;
    // The request itself is over: its place among its person's requests is free.
    Hold hold = std::move(t_hold);
    t_hold = Hold{};
    hold.budget->release(hold.person, 0);
    auto kept = std::make_shared<Kept>();
    kept->budget = hold.budget;
    kept->person = hold.person;
    kept->bytes = hold.bytes;
    return kept;
}

std::uint64_t RequestBudget::admitted() const
{
    std::lock_guard lock(m_mutex);
    return m_admitted;
}

void RequestBudget::release(const QString &person, std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_byPerson.find(person);
        if (it != m_byPerson.end() && --*it <= 0)
            m_byPerson.erase(it);
    }
    releaseBytes(person, bytes);
}

void RequestBudget::releaseBytes(const QString &person, std::size_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(bytes, m_held);
        const auto it = m_heldBy.find(person);
        if (it != m_heldBy.end() && (*it -= std::min(bytes, *it)) == 0)
            m_heldBy.erase(it);
    }
    // What a large body or answer took is free now, in the allocator's hands.
    if (bytes >= kGiveBackAfterBytes)
        MemoryRelease::giveBackSoon();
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

std::size_t RequestBudget::heldBy(const QString &person) const
{
    std::lock_guard lock(m_mutex);
    return m_heldBy.value(person);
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
