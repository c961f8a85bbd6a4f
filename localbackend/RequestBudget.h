#pragma once

#include "ApiError.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// What requests may make the gateway hold in memory, judged from a request's
// head before its body is read:
// - each kind of request has its own body limit (procedure calls and row
//   writes far below file uploads, which go to disk as they arrive rather than
//   into memory);
// - one budget covers the bytes held by every request's body (a JSON body
//   counted with the copies and values parsing makes of it) and every answer
//   not yet sent (with the copies made on its way out); a request that would
//   pass it, or that finds too little of it left for an answer, is answered 503
//   with a Retry-After before its body is read or its query run, and an answer
//   that would pass it is replaced by that 503 as soon as its rows are in;
// - one person (the token's user, or the client's address without one) has at
//   most `perPerson` requests in flight; past it, 429 with a Retry-After;
// - and of the budget, one person's requests together hold at most a share
//   (kShares of them in the budget), except that a person's one request may
//   take more: past it, 503 as for the budget.
// A request holds its share from admit() until its answer has gone out
// (finishRequest(), called by the server once the answer is written). The
// hold lives with the thread serving the request, which serves it start to end.
class RequestBudget
{
public:
    enum class Kind {
        Small,     // sign-in, sign-out, signed links, removing stored files
        Rows,      // rest/v1 row writes
        Procedure, // rest/v1/rpc
        Function,  // functions/v1
        Upload,    // storage/v1/object uploads, streamed to disk
    };

    static constexpr std::size_t kSmallBody = 64 * 1024;
    static constexpr std::size_t kRowsBody = 4 * 1024 * 1024;
    static constexpr std::size_t kProcedureBody = 2 * 1024 * 1024;
    static constexpr std::size_t kFunctionBody = 1024 * 1024;
    static constexpr std::size_t kUploadBody = 64 * 1024 * 1024;
    // A JSON body is held as received (twice: the server's and the request's),
    // parsed (its strings as UTF-16, twice their bytes) and as text for the
    // database at once: counted this many times its size, and once it has
    // arrived each of its values and keys as this much more (a parsed value and
    // its place in its object or array: a 2 MB object of 140,000 short keys
    // takes about 19 times its size while it is parsed and read).
    static constexpr std::size_t kJsonCopies = 5;
    static constexpr std::size_t kJsonValueBytes = 112;
    // The most of one answer a table read (or a write's returned rows) takes in
    // from the database: a larger one is refused in words before any of it is
    // sent (a read of many rows that each embed many rows can be built far
    // larger than any budget, and the database's connection library would hold
    // all of it at once, then keep a buffer as large).
    static constexpr std::size_t kAnswerBody = 16 * 1024 * 1024;
    // An answer is held twice on its way out (the handler's bytes and the
    // server's copy it writes from), and counted so from when its rows are in.
    static constexpr std::size_t kAnswerCopies = 2;
    // What must be left of the budget for a request to be admitted: room for
    // an ordinary answer. Past it, a request is refused before its query runs
    // rather than having its answer built and then thrown away.
    static constexpr std::size_t kAnswerRoom = 8 * 1024 * 1024;
    // An upload holds one buffer at a time, whatever its size.
    static constexpr std::size_t kUploadHeld = 256 * 1024;
    static constexpr std::size_t kTotalBytes = 384 * 1024 * 1024;
    // One person's share is this part of the budget: many people waiting on
    // what they hold (answers they never read, bodies parsed) still leave room
    // for the others.
    static constexpr std::size_t kShares = 8;
    static constexpr int kPerPerson = 16;
    static constexpr int kRetryAfterSeconds = 2;

    explicit RequestBudget(std::size_t totalBytes = kTotalBytes, int perPerson = kPerPerson);
    RequestBudget(const RequestBudget &) = delete;
    RequestBudget &operator=(const RequestBudget &) = delete;

    static Kind kindOf(const std::string &method, const std::string &path);
    static std::size_t bodyLimit(Kind kind);
    // What a body of `length` bytes of this kind holds while it is served.
    static std::size_t heldFor(Kind kind, std::size_t length);
    // What a JSON body holds once parsed, by its size and its values and keys.
    static std::size_t parsedJsonBytes(const char *data, std::size_t length);

    // The body limit's refusal (413), or nothing when `length` is within it.
    static std::optional<ApiError> checkLength(Kind kind, std::size_t length);

    // Takes `bytes` of the budget and one of `person`'s places for the request
    // this thread serves; the refusal (429 or 503, with a Retry-After) when
    // either is spent, and then nothing is held.
    std::optional<ApiError> admit(const QString &person, std::size_t bytes);
    // Counts the answer of this thread's request as `bytes` held (the whole
    // answer, however often called); false when that would pass the budget
    // (nothing is added then). True outside an admitted request: what was not
    // admitted is not counted.
    static bool holdAnswer(std::size_t bytes);
    // Counts this thread's request's JSON body as parsing holds it
    // (parsedJsonBytes) rather than by its length; false when that would pass
    // the budget (nothing is added then).
    static bool holdParsedBody(Kind kind, const char *data, std::size_t length);
    // Gives back everything this thread's request holds.
    static void finishRequest();
    // Ends this thread's request (its place among its person's requests is
    // free) but hands the bytes it holds to the returned object, which gives
    // them back when the last copy of it goes: for an answer that goes out after
    // the request's thread is done with it. Null when nothing is held.
    static std::shared_ptr<void> keepUntilSent();

    // Requests admitted so far, for telling a busy gateway from an idle one.
    std::uint64_t admitted() const;

    std::size_t heldBytes() const;
    int inFlight(const QString &person) const;
    std::size_t heldBy(const QString &person) const;

    // The refusals, in the error shape of the request's kind of endpoint.
    static ApiError busy();
    static ApiError tooLarge(std::size_t limit);

    // A request that held at least this much asks for freed memory to be given back soon.
    static constexpr std::size_t kGiveBackAfterBytes = 4 * 1024 * 1024;

private:
    struct Kept;
    void release(const QString &person, std::size_t bytes);
    void releaseBytes(const QString &person, std::size_t bytes);
    // Under m_mutex: whether `person` may take `more` beside what they hold.
    bool withinShare(const QString &person, std::size_t more) const;
    // Raises `part` of a request of `person` (which holds `requestBytes` in
    // all) to `bytes`; false when the budget or the person's share would pass.
    bool raise(const QString &person, std::size_t &requestBytes, std::size_t &part, std::size_t bytes);

    const std::size_t m_total;
    const int m_perPerson;
    const std::size_t m_answerRoom;
    const std::size_t m_share;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::uint64_t m_admitted = 0;
    QHash<QString, int> m_byPerson;
    QHash<QString, std::size_t> m_heldBy; // bytes, of requests and of answers not yet sent
};
