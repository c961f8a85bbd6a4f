#include "Connections.h"

#include "RequestBudget.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(int sock, short events, int ms)
{
    if (ms <= 0)
        return false;
    pollfd p{sock, events, 0};
    int r;
    do
        r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Lets the process hold as many sockets as it may (the usual soft limit of 1024
// is soon reached by waiting clients), and gives how many may wait for their
// request, leaving room for the workers' sockets and the database connections.
size_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = limit.rlim_cur > 512 ? limit.rlim_cur - 512 : 64;
    return size_t(std::clamp<rlim_t>(usable, 64, HttpServer::kMaxWaiting));
}

void closeSocket(int sock)
{
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// Where the header block ends (just past the blank line), or npos.
size_t headEnd(const std::string &data)
{
    const size_t end = data.find("\r\n\r\n");
    return end == std::string::npos ? end : end + 4;
}

// Header fields longer than the server library's line buffer (fixed when the
// library was built), taken out of a head before the library parses it and given
// to the request after, so that every field within the head's limit is served.
struct LongFields
{
    struct Field
    {
        std::string name;
        std::string value;
        size_t before = 0; // fields of the same name ahead of it in the head
    };
    std::vector<Field> fields;
    size_t removedBytes = 0;
    // A field that frames the request (its body, its connection) is never set
    // aside: the library must read it itself, and one that long is no honest request.
    bool framing = false;

    // Each field goes back where it stood among the fields of its name: the
    // order of repeated fields is theirs (X-Forwarded-For: a long line a client
    // sent must stay left of the line its proxy added after it).
    void addTo(httplib::Request &request) const
    {
        for (const Field &field : fields) {
            auto [at, end] = request.headers.equal_range(field.name);
            for (size_t i = 0; i < field.before && at != end; ++i)
                ++at;
            request.headers.emplace_hint(at, field.name, field.value);
        }
    }
};

LongFields setAsideLongFields(std::string &bytes, size_t headEnd)
{
    LongFields aside;
    const size_t requestLineEnd = bytes.find("\r\n");
    if (requestLineEnd == std::string::npos || headEnd == std::string::npos)
        return aside;
    size_t start = requestLineEnd + 2;
    size_t end = headEnd - 2;           // the blank line's CRLF stays
    std::map<std::string, size_t> seen; // fields of each name so far
    auto lowered = [](std::string_view text) {
        std::string name(text);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        return name;
    };
    while (start < end) {
        size_t lineEnd = bytes.find("\r\n", start);
        if (lineEnd == std::string::npos || lineEnd > end)
            lineEnd = end;
        const std::string_view line(bytes.data() + start, lineEnd - start);
        const size_t colon = line.find(':');
        const std::string name = lowered(line.substr(0, colon == std::string_view::npos ? 0 : colon));
        const size_t before = seen[name]++;
        // Range too goes aside, however short: the server library would answer
        // it as byte ranges of whatever the answer is (a piece of a JSON page),
        // or refuse the items ranges of the row reads (Rest.cpp) outright.
        if (lineEnd - start <= HttpServer::kMaxHeadLine && name != "range") {
            start = lineEnd + 2;
            continue;
        }
        if (name.empty() || name == "content-length" || name == "transfer-encoding" || name == "expect" ||
            name == "connection" || name == "host") {
            aside.framing = true;
            return aside;
        }
        // Read as the library reads a field: spaces and tabs trimmed, escapes decoded.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        aside.fields.push_back(LongFields::Field{std::string(line.substr(0, colon)),
                                                 httplib::detail::decode_url(std::string(value), false), before});
        const size_t removed = lineEnd + 2 - start;
        bytes.erase(start, removed);
        aside.removedBytes += removed;
        end -= removed;
    }
    return aside;
}

std::string headTooLargeAnswer()
{
    static constexpr std::string_view kBody = R"({"message":"Request header fields too large"})";
    return "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + std::string(kBody);
}

// What a request's head says about the body that follows it.
struct HeadFacts
{
    long long length = -1;  // the Content-Length; -1 when it names none
    bool hasLength = false; // a Content-Length line, valid or not
    // Content-Length lines that disagree: which one frames the body is anybody's guess.
    bool conflictingLengths = false;
    // A field whose name has white space before its colon (`Transfer-Encoding : chunked`):
    // read by one party as the field and by another as some other name.
    bool spaceBeforeColon = false;
    bool chunked = false;
    // Where an `Expect: 100-continue` line starts and ends (past its CRLF); npos when there is none.
    size_t expectStart = std::string::npos;
    size_t expectEnd = std::string::npos;
};

HeadFacts headFacts(const std::string &head)
{
    HeadFacts facts;
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos && lineStart + 2 < head.size()) {
        lineStart += 2;
        const size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            break;
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            if (colon > 0 && (line[colon - 1] == ' ' || line[colon - 1] == '\t'))
                facts.spaceBeforeColon = true;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            const char *value = line.c_str() + colon + 1;
            if (name == "transfer-encoding") {
                facts.chunked = true;
            } else if (name == "content-length") {
                char *end = nullptr;
                errno = 0;
                const long long n = std::strtoll(value, &end, 10);
                const long long length = errno == 0 && n >= 0 ? n : -1;
                if (facts.hasLength && length != facts.length)
                    facts.conflictingLengths = true;
                facts.hasLength = true;
                facts.length = length;
            } else if (name == "expect") {
                std::string v(value);
                std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
                if (v.find("100-continue") != std::string::npos) {
                    facts.expectStart = lineStart;
                    facts.expectEnd = lineEnd + 2;
                }
            }
        }
        lineStart = lineEnd;
    }
    return facts;
}

// A client that waits for leave to send its body (`Expect: 100-continue`) gets
// it at once, and the expectation is taken out of the head so the worker does
// not answer it a second time; false when it could not be sent (the worker
// answers the expectation itself then).
bool goAhead(std::string &buffer, int sock, const HeadFacts &facts)
{
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    // A few bytes on a socket whose send buffer is empty: it does not block.
    if (::send(sock, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(kContinue.size()))
        return false;
    buffer.erase(facts.expectStart, facts.expectEnd - facts.expectStart);
    return true;
}

// A request's head as the head check reads it: its request line and its fields
// (names lower-case, values trimmed).
struct ParsedHead
{
    std::string method, target, cookie, contentLength;
    std::vector<std::pair<std::string, std::string>> headers;
};

ParsedHead parseHead(const std::string &buffer, size_t end)
{
    ParsedHead head;
    const size_t lineEnd = buffer.find("\r\n");
    const std::string requestLine = buffer.substr(0, lineEnd);
    const size_t firstSpace = requestLine.find(' ');
    const size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace <= firstSpace)
        return head;
    head.method = requestLine.substr(0, firstSpace);
    head.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    for (size_t start = lineEnd + 2; start + 2 < end;) {
        const size_t stop = buffer.find("\r\n", start);
        const std::string line = buffer.substr(start, stop - start);
        start = stop + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t from = line.find_first_not_of(" \t", colon + 1);
        const size_t to = line.find_last_not_of(" \t");
        std::string value = from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
        if (name == "cookie")
            head.cookie += (head.cookie.empty() ? "" : "; ") + value;
        else if (name == "content-length")
            head.contentLength = std::move(value);
        else
            head.headers.emplace_back(std::move(name), std::move(value));
    }
    return head;
}

// Whether `buffer` holds a request a worker takes as it is: a whole head with
// no body or a whole small one, or a head the worker answers or whose body it
// reads itself (too large to hold, framed by chunks or ambiguously).
bool smallRequestArrived(const std::string &buffer)
{
    const size_t end = headEnd(buffer);
    if (end == std::string::npos)
        return buffer.size() > HttpServer::kMaxHeadBytes;
    const HeadFacts facts = headFacts(buffer.substr(0, end));
    if (facts.chunked || facts.length < 0 || facts.conflictingLengths || facts.spaceBeforeColon)
        return true;
    return facts.length <= (long long)HttpServer::kMaxBufferedBody && buffer.size() >= end + size_t(facts.length);
}

void socketAddress(int sock, bool remote, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    auto *a = reinterpret_cast<sockaddr *>(&addr);
    if ((remote ? ::getpeername(sock, a, &length) : ::getsockname(sock, a, &length)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// A connection's socket as the server library reads and writes it: first the
// bytes the reader thread already took in, then the socket, with one deadline
// for the whole request. Short writes (an answer's head, a small body) are held
// and go out with what follows them, so an answer leaves in one send rather than
// its head in a packet of its own; whatever is held goes out before the stream
// waits for the client (an interim answer) and at flush().
class DeadlineStream final : public httplib::Stream
{
public:
    // Writes held back at most, in bytes.
    static constexpr size_t kHeldBytes = 16 * 1024;

    DeadlineStream(int sock, std::string buffered, Clock::time_point deadline, const std::atomic<bool> &running)
        : m_sock(sock), m_buffer(std::move(buffered)), m_deadline(deadline), m_running(running)
    {
    }

    bool is_readable() const override { return hasBuffered() || (flush() && waitForInput(readWait())); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, writeWait()); }
    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBuffered()) {
            if (!flush() || !waitForInput(readWait()))
                return -1;
            m_buffer.resize(4096);
            ssize_t n;
            do
                n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            while (n < 0 && errno == EINTR);
            m_pos = 0;
            m_buffer.resize(n > 0 ? size_t(n) : 0);
            if (n <= 0)
                return n;
            acknowledgeNow(m_sock);
        }
        const size_t n = std::min(size, m_buffer.size() - m_pos);
        std::memcpy(ptr, m_buffer.data() + m_pos, n);
        m_pos += n;
        m_consumed += n;
        return ssize_t(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_held.size() + size <= kHeldBytes) {
            m_held.append(ptr, size);
            return ssize_t(size);
        }
        if (!waitFor(m_sock, POLLOUT, writeWait()))
            return -1;
        // What is held, then these bytes, in one send.
        iovec parts[2] = {{m_held.data(), m_held.size()}, {const_cast<char *>(ptr), size}};
        msghdr message{};
        message.msg_iov = m_held.empty() ? parts + 1 : parts;
        message.msg_iovlen = m_held.empty() ? 1 : 2;
        ssize_t n;
        do
            n = ::sendmsg(m_sock, &message, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return n;
        if (size_t(n) < m_held.size()) {
            // Not even the held bytes went out: none of these yet.
            m_held.erase(0, size_t(n));
            return 0;
        }
        n -= ssize_t(m_held.size());
        m_held.clear();
        return n;
    }
    // Sends what is held; false when the socket fails or stays full too long.
    bool flush() const
    {
        size_t sent = 0;
        while (sent < m_held.size()) {
            if (!waitFor(m_sock, POLLOUT, writeWait()))
                return false;
            const ssize_t n = ::send(m_sock, m_held.data() + sent, m_held.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            sent += size_t(n);
        }
        m_held.clear();
        return true;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { socketAddress(m_sock, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { socketAddress(m_sock, false, ip, port); }
    socket_t socket() const override { return m_sock; }

    // Bytes of the connection the library has read so far.
    size_t consumed() const { return m_consumed; }
    // Bytes taken in from the socket that the library has not read.
    std::string leftover() const { return m_buffer.substr(std::min(m_pos, m_buffer.size())); }
    // Reads past `count` bytes, at most `most` of them; false when they do not come in time or are too many.
    bool skip(size_t count, size_t most)
    {
        if (count > most)
            return false;
        char sink[4096];
        while (count > 0) {
            const ssize_t n = read(sink, std::min(count, sizeof sink));
            if (n <= 0)
                return false;
            count -= size_t(n);
        }
        return true;
    }

private:
    bool hasBuffered() const { return m_pos < m_buffer.size(); }
    // How long the next write may wait for the client to read: a client that
    // reads an answer slowly, or not at all, holds a worker and the answer's
    // memory only until the answer's own deadline, however it paces its reads.
    int writeWait() const
    {
        const Clock::time_point now = Clock::now();
        if (m_answerDeadline == Clock::time_point{})
            m_answerDeadline = now + std::chrono::seconds(HttpServer::kAnswerSeconds);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_answerDeadline - now).count();
        return int(std::clamp<long long>(left, 0, HttpServer::kIoTimeoutMs));
    }
    int readWait() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        return int(std::clamp<long long>(left, 0, HttpServer::kIoTimeoutMs));
    }
    bool waitForInput(int ms) const
    {
        for (; ms > 0 && m_running; ms -= 100)
            if (waitFor(m_sock, POLLIN, std::min(ms, 100)))
                return true;
        return false;
    }
    int m_sock;
    std::string m_buffer;
    mutable std::string m_held; // written, not yet sent
    size_t m_pos = 0;
    size_t m_consumed = 0;
    Clock::time_point m_deadline;
    mutable Clock::time_point m_answerDeadline; // set by the first wait to write
    const std::atomic<bool> &m_running;
};

// An HTTP/2 stream's request as the server library reads it, and its answer
// gathered in memory for the stream; the addresses are the connection's.
class MemoryStream final : public httplib::Stream
{
public:
    explicit MemoryStream(const Http2Front::Request &request) : m_request(request) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_request.bytes.size() - m_pos);
        std::memcpy(ptr, m_request.bytes.data() + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        m_written.append(ptr, size);
        return ssize_t(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_request.peerIp;
        port = m_request.peerPort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_request.localIp;
        port = m_request.localPort;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    std::string takeWritten() { return std::move(m_written); }

private:
    const Http2Front::Request &m_request;
    size_t m_pos = 0;
    std::string m_written;
};

} // namespace

// Acknowledges what the client sent at once rather than after the kernel's delayed
// acknowledgement (40 ms on Linux). A client that writes a request in two parts,
// head then body, with Nagle's algorithm on (the common default: the server library's
// own client, for one) holds the second part until the first is acknowledged, so
// without this every request with a body waits 40 ms between its head and its body.
void acknowledgeNow(int sock)
{
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

struct HttpServer::Connection
{
    int sock = -1;
    std::string buffer;
    // Waiting for the first byte of a request (idle) until `deadline`, or, once
    // it came, for the rest of the request until `deadline`.
    bool idle = true;
    Clock::time_point deadline;
    size_t served = 0;
    // Closing with the request's body unread: what still comes in is dropped until `deadline`.
    bool draining = false;
    // A large body whose head was let in: taken in here until `buffer` holds
    // `bodyEnd` bytes, and counted in the bounds of bodies held until served.
    size_t bodyEnd = 0;
    std::shared_ptr<void> bodyHold;
};

// The library's accept loop hands each new socket straight to the reader
// thread; when the loop ends, the server's own threads are stopped and joined.
class HttpServer::Handoff final : public httplib::TaskQueue
{
public:
    explicit Handoff(HttpServer &server) : m_server(server) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { m_server.stopThreads(); }

private:
    HttpServer &m_server;
};

HttpServer::HttpServer(int requestReadSeconds, int workers)
    : m_requestRead(requestReadSeconds), m_workerCount(std::max(1, workers)), m_maxWaiting(raiseDescriptorLimit())
{
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the connection reader's pipe");
    new_task_queue = [this] { return new Handoff(*this); };
    // What the answers' Keep-Alive line tells the client: as this server keeps a connection.
    set_keep_alive_max_count(kKeepAliveRequests);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        m_listenSocket = sock;
    });
    m_http2 = std::make_unique<Http2Front>(m_requestRead, kMaxHeadBytes, payload_max_length_,
                                           std::chrono::seconds(kKeepAliveSeconds), m_maxWaiting,
                                           [this](std::unique_ptr<Http2Front::Request> request) {
                                               enqueue(Job{nullptr, std::move(request)});
                                           });
    m_reader = std::thread([this] { readLoop(); });
    // Every worker starts here rather than when a burst of requests finds them busy:
    // the reader would start them one after another with the queue locked, and each
    // request of the burst would wait for the threads started before its own.
    std::lock_guard lock(m_readyMutex);
    for (int i = 0; i < m_workerCount; ++i)
        m_workers.emplace_back([this] { workLoop(); });
}

void HttpServer::enqueue(Job job)
{
    {
        std::lock_guard lock(m_readyMutex);
        if (!m_running) {
            if (job.connection)
                closeSocket(job.connection->sock);
            return;
        }
        m_ready.push_back(std::move(job));
    }
    // One request, one worker: waking them all on every request made each request
    // pay for dozens of context switches of workers that found nothing to do.
    m_readyChanged.notify_one();
}

HttpServer::~HttpServer()
{
    shutDown();
    stopThreads();
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
}

int HttpServer::bindListening(const std::string &host, int port)
{
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The server library listens with a backlog of 5: when more clients connect at
    // once, the kernel drops the rest of their handshakes and each tries again only
    // after a second. Listening again on the bound socket just widens the queue.
    if (bound >= 0 && m_listenSocket >= 0)
        ::listen(m_listenSocket, SOMAXCONN);
    return bound;
}

void HttpServer::shutDown()
{
    stopWaiting();
    stop();
}

void HttpServer::stopWaiting()
{
    {
        // Under the workers' lock, so none misses the news between its check and its wait.
        std::lock_guard lock(m_readyMutex);
        m_running = false;
    }
    wake();
    m_readyChanged.notify_all();
}

void HttpServer::stopThreads()
{
    std::call_once(m_stopOnce, [this] {
        stopWaiting();
        if (m_reader.joinable())
            m_reader.join();
        // No thread is added once m_running is off (enqueue checks it under the same lock).
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(m_readyMutex);
            workers.swap(m_workers);
        }
        for (std::thread &t : workers)
            if (t.joinable())
                t.join();
        // After the workers, so the answers they finished still go out before GOAWAY.
        m_http2->stop();
        std::lock_guard lock(m_readyMutex);
        for (const Job &job : m_ready)
            if (job.connection)
                closeSocket(job.connection->sock);
        m_ready.clear();
    });
}

void HttpServer::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &byte, 1);
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    accept(sock);
    return true;
}

void HttpServer::accept(int sock)
{
    if (!m_running) {
        closeSocket(sock);
        return;
    }
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->sock = sock;
    connection->deadline = Clock::now() + std::chrono::seconds(kKeepAliveSeconds);
    {
        std::lock_guard lock(m_incomingMutex);
        m_incoming.push_back(std::move(connection));
    }
    wake();
}

void HttpServer::release(std::unique_ptr<Connection> connection, bool keepOpen)
{
    if (connection->draining && m_running) {
        // The answer is out; the client may still be sending the body nobody
        // reads. Closed at once, the connection would be reset under the client
        // before it reads the answer.
        ::shutdown(connection->sock, SHUT_WR);
        connection->buffer.clear();
        connection->deadline = Clock::now() + std::chrono::seconds(kDrainSeconds);
        {
            std::lock_guard lock(m_incomingMutex);
            m_incoming.push_back(std::move(connection));
        }
        wake();
        return;
    }
    if (!keepOpen || !m_running || connection->served >= kKeepAliveRequests) {
        closeSocket(connection->sock);
        return;
    }
    if (!connection->buffer.empty()) {
        // The client sent its next request before this answer (pipelining): it is
        // under way, with its own deadline, and may already be whole.
        connection->idle = false;
        connection->deadline = Clock::now() + m_requestRead;
        // A whole small request goes straight back to the workers; anything
        // else (a head to judge, a body to take in) to the reader.
        if (smallRequestArrived(connection->buffer)) {
            {
                std::lock_guard lock(m_readyMutex);
                m_ready.push_back(Job{std::move(connection), nullptr});
            }
            m_readyChanged.notify_one();
            return;
        }
    } else {
        connection->idle = true;
        connection->deadline = Clock::now() + std::chrono::seconds(kKeepAliveSeconds);
    }
    {
        std::lock_guard lock(m_incomingMutex);
        m_incoming.push_back(std::move(connection));
    }
    wake();
}

bool HttpServer::arrived(Connection &c)
{
    if (c.bodyEnd > 0)
        return c.buffer.size() >= c.bodyEnd;
    const size_t end = headEnd(c.buffer);
    if (end == std::string::npos)
        return c.buffer.size() > kMaxHeadBytes;
    const HeadFacts facts = headFacts(c.buffer.substr(0, end));
    // Framed ambiguously or by chunks: the worker answers it (or reads an upload's chunks).
    if (facts.chunked || facts.length < 0 || facts.conflictingLengths || facts.spaceBeforeColon)
        return true;
    const size_t length = size_t(facts.length);
    if (length > kMaxBufferedBody) {
        // Judged before any of the body is taken; refused, the worker answers it unread.
        const Http2Front::HeadCheck &check = m_http2->headCheck();
        if (!check || end - std::min(end, c.buffer.find("\r\n")) > kMaxHeadBytes)
            return true;
        const ParsedHead parsed = parseHead(c.buffer, end);
        std::string peerIp;
        int peerPort = 0;
        socketAddress(c.sock, true, peerIp, peerPort);
        const Http2Front::Verdict verdict = check(Http2Front::Head{parsed.method, parsed.target, parsed.headers,
                                                                   parsed.cookie, parsed.contentLength, peerIp});
        if (verdict.status != 0 || length > verdict.maxBody || !m_http2->holdBody(verdict.client, length))
            return true;
        struct Held
        {
            Http2Front *front;
            std::string client;
            size_t bytes;
            ~Held() { front->releaseBody(client, bytes); }
        };
        c.bodyHold = std::shared_ptr<Held>(new Held{m_http2.get(), verdict.client, length});
    }
    if (c.buffer.size() >= end + length)
        return true;
    if (facts.expectStart != std::string::npos && !goAhead(c.buffer, c.sock, facts))
        return true; // the worker answers the expectation itself
    const size_t headBytes = headEnd(c.buffer);
    if (length > kMaxBufferedBody)
        c.bodyEnd = headBytes + length;
    return false;
}

void HttpServer::readLoop()
{
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    // Large enough that a body taken in here comes in a few rounds.
    std::vector<char> chunkBuffer(64 * 1024);
    char *const chunk = chunkBuffer.data();
    const size_t chunkSize = chunkBuffer.size();
    while (m_running) {
        std::vector<std::unique_ptr<Connection>> incoming;
        {
            std::lock_guard lock(m_incomingMutex);
            incoming.swap(m_incoming);
        }
        // A request that came pipelined behind the last one may be whole already
        // (a large body with it, taken in with its head): nothing more will come
        // for it to be looked at again.
        for (auto &c : incoming) {
            if (!c->idle && !c->draining && !c->buffer.empty() && arrived(*c))
                enqueue(Job{std::move(c), nullptr});
            else
                waiting.push_back(std::move(c));
        }
        // Too many waiting: the longest-waiting connections go first.
        if (waiting.size() > m_maxWaiting) {
            std::stable_sort(waiting.begin(), waiting.end(),
                             [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
            const size_t excess = waiting.size() - m_maxWaiting;
            for (size_t i = 0; i < excess; ++i)
                closeSocket(waiting[i]->sock);
            waiting.erase(waiting.begin(), waiting.begin() + ptrdiff_t(excess));
        }

        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        fds.assign(1, pollfd{m_wakeFds[0], POLLIN, 0});
        for (const auto &c : waiting) {
            fds.push_back(pollfd{c->sock, POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        const int r = ::poll(fds.data(), fds.size(), int(std::clamp<long long>(waitMs, 0, 1000)) + 1);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            while (::read(m_wakeFds[0], chunk, chunkSize) > 0) {
            }

        const Clock::time_point after = Clock::now();
        std::vector<std::unique_ptr<Connection>> ready;
        for (size_t i = 0; i < waiting.size(); ++i) {
            Connection &c = *waiting[i];
            bool drop = false;
            bool complete = false;
            if (fds[i + 1].revents != 0) {
                ssize_t n;
                do
                    n = ::recv(c.sock, chunk, chunkSize, MSG_DONTWAIT);
                while (n < 0 && errno == EINTR);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    drop = true;
                } else if (c.draining) {
                    // Dropped unread until the client stops or its time is up.
                    for (int i = 0; i < 256 && n > 0; ++i)
                        n = ::recv(c.sock, chunk, chunkSize, MSG_DONTWAIT);
                    drop = n == 0;
                } else if (n > 0) {
                    if (c.idle) {
                        // The request's own deadline starts with its first byte.
                        c.idle = false;
                        c.deadline = after + m_requestRead;
                    }
                    c.buffer.append(chunk, size_t(n));
                    if (c.served == 0 && Http2Front::mayBecomePreface(c.buffer)) {
                        // HTTP/2 with prior knowledge: once the whole preface is in, the
                        // front takes the connection; until then it waits here.
                        if (Http2Front::opensWithPreface(c.buffer)) {
                            std::string peerIp, localIp;
                            int peerPort = 0, localPort = 0;
                            socketAddress(c.sock, true, peerIp, peerPort);
                            socketAddress(c.sock, false, localIp, localPort);
                            m_http2->adopt(c.sock, std::move(c.buffer), peerIp, peerPort, localIp, localPort);
                            waiting[i].reset();
                            continue;
                        }
                    } else {
                        complete = arrived(c);
                    }
                }
            }
            if (!drop && !complete && c.deadline <= after)
                drop = true;
            else if (!drop && !complete && fds[i + 1].revents != 0)
                acknowledgeNow(c.sock);
            if (drop) {
                closeSocket(c.sock);
                waiting[i].reset();
            } else if (complete) {
                ready.push_back(std::move(waiting[i]));
            }
        }
        waiting.erase(std::remove(waiting.begin(), waiting.end(), nullptr), waiting.end());
        for (auto &c : ready)
            enqueue(Job{std::move(c), nullptr});
    }
    for (const auto &c : waiting)
        closeSocket(c->sock);
    std::lock_guard lock(m_incomingMutex);
    for (const auto &c : m_incoming)
        closeSocket(c->sock);
    m_incoming.clear();
}

void HttpServer::workLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_readyMutex);
            m_readyChanged.wait(lock, [this] { return !m_running || !m_ready.empty(); });
            if (!m_running)
                return;
            job = std::move(m_ready.front());
            m_ready.pop_front();
        }
        if (job.stream) {
            // A stream the client reset, or whose connection closed, while it waited: skipped.
            if (job.stream->isGone())
                m_http2->answer(Http2Front::dropped(*job.stream));
            else
                serve(*job.stream);
            continue;
        }
        const bool keepOpen = serve(*job.connection);
        release(std::move(job.connection), keepOpen);
    }
}

bool HttpServer::serve(Connection &connection)
{
    size_t end = headEnd(connection.buffer);
    const HeadFacts facts = end == std::string::npos ? HeadFacts{} : headFacts(connection.buffer.substr(0, end));
    // The request line is the library's to judge (a target too long is 414);
    // the header lines after it are judged here.
    const size_t requestLine = std::min(connection.buffer.find("\r\n"), connection.buffer.size());
    const bool longTarget = requestLine > kMaxHeadLine;
    const bool headTooLarge = end == std::string::npos || end - requestLine > kMaxHeadBytes;
    LongFields aside;
    if (!longTarget && !headTooLarge) {
        aside = setAsideLongFields(connection.buffer, end);
        end -= aside.removedBytes;
    }
    DeadlineStream stream(connection.sock, std::move(connection.buffer), connection.deadline, m_running);
    connection.buffer.clear();
    ++connection.served;
    // A head past what is taken is answered as HTTP/2 answers it, 431, rather
    // than as a malformed request.
    if (!longTarget && (headTooLarge || aside.framing)) {
        const std::string answer = headTooLargeAnswer();
        stream.write(answer.data(), answer.size());
        stream.flush();
        return false;
    }
    // A body framed two ways is read one way here and maybe the other by a proxy
    // in front: the bytes past one reading would run as a request of their own
    // (request smuggling). Refused, and the connection closed.
    if ((facts.chunked && facts.hasLength) || facts.conflictingLengths || facts.spaceBeforeColon) {
        static constexpr std::string_view kFraming =
            R"({"message":"A request gives one Content-Length or Transfer-Encoding, not both nor two lengths"})";
        static constexpr std::string_view kSpace =
            R"({"message":"A header field's name is followed by its colon, with no space before it"})";
        const std::string_view kBody = facts.spaceBeforeColon ? kSpace : kFraming;
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + std::string(kBody);
        stream.write(answer.data(), answer.size());
        stream.flush();
        return false;
    }
    bool closed = false;
    const bool ok = process_request(stream, connection.served >= kKeepAliveRequests, closed,
                                    [&aside](httplib::Request &request) { aside.addTo(request); });
    RequestBudget::finishRequest();
    connection.bodyEnd = 0;
    connection.bodyHold.reset();
    if (!stream.flush() || !ok || closed) {
        connection.draining = stream.consumed() < end + size_t(std::max(0LL, facts.length)) || facts.chunked;
        return false;
    }
    // What follows this request on the connection: the library reads a request's
    // head and body exactly, so the bytes past them are the client's next request,
    // except for a body the answer did not need (a refused key, an unknown path),
    // which is skipped here rather than read as a request.
    if (end == std::string::npos)
        return false; // a head too large to hold: where it ends is not known here
    size_t requestBytes = end;
    if (facts.chunked) {
        if (stream.consumed() <= end)
            return false; // an unread chunked body: its end is not known here
        requestBytes = stream.consumed();
    } else if (facts.length > 0) {
        requestBytes = end + size_t(facts.length);
    }
    if (stream.consumed() < requestBytes && !stream.skip(requestBytes - stream.consumed(), kMaxSkippedBody)) {
        connection.draining = true;
        return false;
    }
    connection.buffer = stream.leftover();
    return true;
}

void HttpServer::serve(Http2Front::Request &request)
{
    const LongFields aside = setAsideLongFields(request.bytes, headEnd(request.bytes));
    MemoryStream stream(request);
    if (aside.framing) {
        const std::string answer = headTooLargeAnswer();
        stream.write(answer.data(), answer.size());
    } else {
        bool closed = false;
        process_request(stream, false, closed, [&aside](httplib::Request &r) { aside.addTo(r); });
    }
    Http2Front::Answer answer = Http2Front::parseAnswer(request, stream.takeWritten());
    // The answer waits in the front until the client takes it: it stays counted till then.
    answer.budget = RequestBudget::keepUntilSent();
    m_http2->answer(std::move(answer));
}
