#include "Http2Front.h"

#include "FailureLog.h"

#include "Connections.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Answers the front gives itself, without a worker.
constexpr const char *kHeadTooLarge = R"({"message":"Request header fields too large"})";
constexpr const char *kBadRequest = R"({"message":"Bad request"})";
// Output gathered from the session before it is written.
constexpr size_t kOutputChunk = 64 * 1024;
// What a client may send before it must wait for a window update: big enough
// for uploads to flow on loopback without a round trip per 64 KB.
constexpr int32_t kStreamWindow = 1024 * 1024;
constexpr int32_t kConnectionWindow = 16 * 1024 * 1024;
// How long an idle connection stays open after its GOAWAY, still read: a request
// the client sent before the GOAWAY reached it is taken and dropped (the GOAWAY
// tells it that request was not processed) instead of being met by a closed
// socket, whose reset could also discard the GOAWAY before the client reads it.
constexpr auto kGoawayGrace = std::chrono::seconds(1);

void closeFrontSocket(int sock)
{
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Headers that belong to one HTTP/1.1 connection and have no place in HTTP/2.
bool connectionHeader(const std::string &lowerName)
{
    return lowerName == "connection" || lowerName == "keep-alive" || lowerName == "transfer-encoding" ||
           lowerName == "upgrade" || lowerName == "proxy-connection" || lowerName == "te";
}

// The body of a chunked HTTP/1.1 answer; what cannot be read as chunks stays as it was.
std::string unchunked(const std::string &data)
{
    std::string body;
    size_t pos = 0;
    for (;;) {
        const size_t lineEnd = data.find("\r\n", pos);
        if (lineEnd == std::string::npos)
            return data;
        char *end = nullptr;
        const unsigned long long size = std::strtoull(data.c_str() + pos, &end, 16);
        if (end == data.c_str() + pos)
            return data;
        if (size == 0)
            return body;
        const size_t start = lineEnd + 2;
        if (size > data.size() - start)
            return data;
        body.append(data, start, size_t(size));
        pos = start + size_t(size) + 2;
    }
}

} // namespace

struct Http2Front::Stream
{
    explicit Stream(int32_t streamId, Clock::time_point until) : id(streamId), deadline(until) {}

    int32_t id;
    Clock::time_point deadline; // the whole request by then
    std::string method, path, authority, cookie, contentLength;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t headBytes = 0;
    bool headTooLarge = false;
    bool bodyTooLarge = false;
    size_t bodyBytes = 0; // received, also past the limit
    std::string body;
    std::string client;     // whose share the body is counted in
    size_t maxBody = 0;     // set when the head is judged
    bool received = false;  // the client's side of the stream has ended
    bool handedOut = false; // to a worker, or answered here
    std::string answerBody; // what the DATA frames send
    size_t answerSent = 0;
    std::shared_ptr<void> answerBudget; // see Answer::budget
    // Once answered, the answer must make progress by `deadline` (a client that
    // never opens its window does not hold it for longer).
    bool answered = false;
    std::shared_ptr<std::atomic<bool>> gone; // shared with the request handed to a worker
};

struct Http2Front::Session
{
    ~Session()
    {
        if (h2)
            nghttp2_session_del(h2);
    }

    Http2Front *front = nullptr;
    uint64_t id = 0;
    int sock = -1;
    nghttp2_session *h2 = nullptr;
    std::string peerIp, localIp;
    int peerPort = 0, localPort = 0;
    std::map<int32_t, std::unique_ptr<Stream>> streams;
    Clock::time_point idleSince;
    std::string out;
    size_t outPos = 0;
    Clock::time_point blockedSince; // output waiting for the socket since
    bool blocked = false;
    bool broken = false;
    const char *endedBy = nullptr; // why this side ended the connection, for the log
    // Set once an idle connection has said GOAWAY: it is still read until then.
    std::optional<Clock::time_point> lingerUntil;
    size_t outstanding = 0;      // requests with the workers, see kMaxOutstanding
    std::deque<int32_t> waiting; // streams whose whole request waits for room there
    // What the connection may still make this thread do: a burst, refilled at a rate.
    struct Allowance
    {
        double burst, perSecond;
        double left = burst;
        Clock::time_point at = Clock::now();

        bool spend(double amount)
        {
            const Clock::time_point now = Clock::now();
            left = std::min(burst, left + std::chrono::duration<double>(now - at).count() * perSecond);
            at = now;
            left -= amount;
            return left >= 0;
        }
    };
    // Decoded header bytes, see kHeaderBurstBytes.
    Allowance headerAllowance{Http2Front::kHeaderBurstBytes, Http2Front::kHeaderBytesPerSecond};
    // Frames other than a request's headers and body, see kControlFrameBurst.
    Allowance controlAllowance{Http2Front::kControlFrameBurst, Http2Front::kControlFramesPerSecond};

    bool spendOnHeaders(size_t bytes) { return headerAllowance.spend(double(bytes)); }

    Stream *stream(int32_t streamId)
    {
        const auto it = streams.find(streamId);
        return it == streams.end() ? nullptr : it->second.get();
    }
};

// nghttp2's callbacks, with the session as their user data.
struct Http2Callbacks
{
    using Session = Http2Front::Session;
    using Stream = Http2Front::Stream;

    // Every frame but a request's headers and body (WINDOW_UPDATE, PING,
    // SETTINGS, PRIORITY, RST_STREAM) is counted: a connection that sends them
    // without pause is ended. (Frames of unknown types are skipped unread.)
    static int beginFrame(nghttp2_session *h2, const nghttp2_frame_hd *hd, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        if (hd->type == NGHTTP2_DATA || hd->type == NGHTTP2_HEADERS || hd->type == NGHTTP2_CONTINUATION)
            return 0;
        if (s.controlAllowance.spend(1))
            return 0;
        s.endedBy = "it sent control frames without pause";
        nghttp2_session_terminate_session(h2, NGHTTP2_ENHANCE_YOUR_CALM);
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }

    static int beginHeaders(nghttp2_session *, const nghttp2_frame *frame, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0;
        s.streams.emplace(frame->hd.stream_id,
                          std::make_unique<Stream>(frame->hd.stream_id, Clock::now() + s.front->m_requestRead));
        return 0;
    }

    static int header(nghttp2_session *h2, const nghttp2_frame *frame, const uint8_t *nameData, size_t nameLength,
                      const uint8_t *valueData, size_t valueLength, uint8_t, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        // Counted as SETTINGS_MAX_HEADER_LIST_SIZE counts, trailers included. A few
        // bytes of a header block can name a table entry kilobytes long, again and
        // again: what is decoded is counted, not what arrived.
        // A head somewhat past the limit is answered 431 once it is whole; one far
        // past it, or more header than any client sends, ends the connection at
        // once, and nothing more of what it sent is decoded.
        const size_t bytes = nameLength + valueLength + 32;
        Stream *stream = s.stream(frame->hd.stream_id);
        const size_t headBytes = (stream ? stream->headBytes : 0) + bytes;
        if (!s.spendOnHeaders(bytes) || headBytes > 2 * s.front->m_maxHeadBytes) {
            s.endedBy = "it sent more header than any client needs";
            nghttp2_session_terminate_session(h2, NGHTTP2_ENHANCE_YOUR_CALM);
            return NGHTTP2_ERR_CALLBACK_FAILURE;
        }
        if (!stream)
            return 0;
        stream->headBytes = headBytes;
        if (stream->headBytes > s.front->m_maxHeadBytes)
            stream->headTooLarge = true;
        if (stream->headTooLarge || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0;
        const std::string name(reinterpret_cast<const char *>(nameData), nameLength);
        std::string value(reinterpret_cast<const char *>(valueData), valueLength);
        if (name == ":method")
            stream->method = std::move(value);
        else if (name == ":path")
            stream->path = std::move(value);
        else if (name == ":authority")
            stream->authority = std::move(value);
        else if (name == "cookie")
            stream->cookie += (stream->cookie.empty() ? "" : "; ") + value;
        else if (name == "content-length")
            stream->contentLength = std::move(value);
        else if (name == "host") {
            if (stream->authority.empty())
                stream->authority = std::move(value);
        } else if (name[0] != ':' && name != "content-length" && name != "expect" && !connectionHeader(name))
            // The length is the body's own; no interim answer is wanted.
            stream->headers.emplace_back(name, std::move(value));
        return 0;
    }

    static int dataChunk(nghttp2_session *h2, uint8_t, int32_t streamId, const uint8_t *bytes, size_t length,
                         void *data)
    {
        auto &s = *static_cast<Session *>(data);
        Http2Front &front = *s.front;
        Stream *stream = s.stream(streamId);
        if (!stream || stream->handedOut)
            return 0;
        stream->bodyBytes += length;
        if (stream->bodyTooLarge || stream->headTooLarge)
            return 0;
        if (stream->bodyBytes > std::min(front.m_maxBody, stream->maxBody)) {
            // Refused by the workers as an HTTP/1.1 body of this length would be.
            stream->bodyTooLarge = true;
            front.releaseBody(stream->client, stream->body.size());
            std::string().swap(stream->body);
            return 0;
        }
        if (!front.holdBody(stream->client, length)) {
            stream->handedOut = true;
            nghttp2_submit_rst_stream(h2, NGHTTP2_FLAG_NONE, streamId, NGHTTP2_REFUSED_STREAM);
            return 0;
        }
        stream->body.append(reinterpret_cast<const char *>(bytes), length);
        return 0;
    }

    static int frameReceived(nghttp2_session *, const nghttp2_frame *frame, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA)
            return 0;
        Stream *stream = s.stream(frame->hd.stream_id);
        if (!stream)
            return 0;
        if (!(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST && !stream->handedOut)
                s.front->judgeHead(s, *stream);
            return 0;
        }
        stream->received = true;
        if (stream->handedOut)
            return 0;
        stream->handedOut = true;
        s.front->handOut(s, *stream);
        return 0;
    }

    static int streamClosed(nghttp2_session *, int32_t streamId, uint32_t, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        const auto it = s.streams.find(streamId);
        if (it == s.streams.end())
            return 0;
        if (it->second->gone)
            *it->second->gone = true;
        s.front->releaseBody(it->second->client, it->second->body.size());
        s.streams.erase(it);
        if (s.streams.empty())
            s.idleSince = Clock::now();
        return 0;
    }

    // A stream answered before the client finished sending its request (a body
    // refused on its head): once the answer is out, the client is told to stop.
    static int frameSent(nghttp2_session *h2, const nghttp2_frame *frame, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
            !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            return 0;
        const Stream *stream = s.stream(frame->hd.stream_id);
        if (stream && !stream->received)
            nghttp2_submit_rst_stream(h2, NGHTTP2_FLAG_NONE, stream->id, NGHTTP2_NO_ERROR);
        return 0;
    }

    static ssize_t readAnswer(nghttp2_session *, int32_t streamId, uint8_t *buffer, size_t length, uint32_t *flags,
                              nghttp2_data_source *, void *data)
    {
        auto &s = *static_cast<Session *>(data);
        Stream *stream = s.stream(streamId);
        if (!stream)
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        const size_t n = std::min(length, stream->answerBody.size() - stream->answerSent);
        std::memcpy(buffer, stream->answerBody.data() + stream->answerSent, n);
        stream->answerSent += n;
        if (n > 0)
            stream->deadline = Clock::now() + s.front->m_requestRead;
        if (stream->answerSent == stream->answerBody.size())
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        return ssize_t(n);
    }
};

Http2Front::Http2Front(std::chrono::seconds requestRead, size_t maxHeadBytes, const size_t &maxBody,
                       std::chrono::seconds idle, size_t maxConnections, Dispatch dispatch)
    : m_requestRead(requestRead), m_maxHeadBytes(maxHeadBytes), m_maxBody(maxBody), m_idle(idle),
      m_maxConnections(maxConnections), m_dispatch(std::move(dispatch))
{
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the HTTP/2 front's pipe");
    m_thread = std::thread([this] { run(); });
}

Http2Front::~Http2Front()
{
    stop();
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
}

bool Http2Front::opensWithPreface(const std::string &data)
{
    return data.size() >= kPreface.size() && data.compare(0, kPreface.size(), kPreface) == 0;
}

bool Http2Front::mayBecomePreface(const std::string &data)
{
    const size_t n = std::min(data.size(), kPreface.size());
    return data.compare(0, n, kPreface.data(), n) == 0;
}

void Http2Front::adopt(int sock, std::string buffered, std::string peerIp, int peerPort, std::string localIp,
                       int localPort)
{
    {
        std::lock_guard lock(m_mutex);
        m_incoming.push_back(
            Incoming{sock, std::move(buffered), std::move(peerIp), std::move(localIp), peerPort, localPort});
    }
    wake();
}

void Http2Front::answer(Answer answer)
{
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }
    wake();
}

void Http2Front::stop()
{
    m_running = false;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void Http2Front::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &byte, 1);
}

Http2Front::Answer Http2Front::parseAnswer(const Request &request, std::string written)
{
    Answer a;
    a.connection = request.connection;
    a.stream = request.stream;
    const size_t end = written.find("\r\n\r\n");
    if (end == std::string::npos || written.compare(0, 9, "HTTP/1.1 ") != 0)
        return a;
    a.status = std::atoi(written.c_str() + 9);
    if (a.status < 200 || a.status > 999) {
        a.status = 0;
        return a;
    }
    bool chunked = false;
    size_t lineStart = written.find("\r\n") + 2;
    while (lineStart < end + 2) {
        const size_t lineEnd = written.find("\r\n", lineStart);
        const size_t colon = written.find(':', lineStart);
        if (colon != std::string::npos && colon < lineEnd) {
            std::string name = lowered(written.substr(lineStart, colon - lineStart));
            size_t valueStart = colon + 1;
            while (valueStart < lineEnd && (written[valueStart] == ' ' || written[valueStart] == '\t'))
                ++valueStart;
            std::string value = written.substr(valueStart, lineEnd - valueStart);
            if (name == "transfer-encoding")
                chunked = lowered(value).find("chunked") != std::string::npos;
            else if (!connectionHeader(name))
                a.headers.emplace_back(std::move(name), std::move(value));
        }
        lineStart = lineEnd + 2;
    }
    a.held = request.held;
    a.client = request.client;
    a.bodyless = a.status == 204 || a.status == 304 || request.bytes.compare(0, 5, "HEAD ") == 0;
    if (!a.bodyless && chunked) {
        a.body = unchunked(written.substr(end + 4));
    } else if (!a.bodyless) {
        written.erase(0, end + 4);
        a.body = std::move(written);
    }
    return a;
}

Http2Front::Answer Http2Front::dropped(const Request &request)
{
    Answer a;
    a.connection = request.connection;
    a.stream = request.stream;
    a.held = request.held;
    a.client = request.client;
    return a;
}

bool Http2Front::holdBody(const std::string &client, size_t bytes)
{
    std::lock_guard lock(m_bodiesMutex);
    const auto it = m_bufferedByClient.find(client);
    const size_t mine = it == m_bufferedByClient.end() ? 0 : it->second;
    if (m_bufferedBodies + bytes > kMaxBufferedBodies || mine + bytes > kMaxBufferedPerClient)
        return false;
    if (bytes == 0)
        return true;
    m_bufferedBodies += bytes;
    m_bufferedByClient[client] += bytes;
    return true;
}

void Http2Front::hold(const std::string &client, size_t bytes)
{
    if (bytes == 0)
        return;
    std::lock_guard lock(m_bodiesMutex);
    m_bufferedBodies += bytes;
    m_bufferedByClient[client] += bytes;
}

void Http2Front::releaseBody(const std::string &client, size_t bytes)
{
    if (bytes == 0)
        return;
    std::lock_guard lock(m_bodiesMutex);
    m_bufferedBodies -= std::min(bytes, m_bufferedBodies);
    const auto it = m_bufferedByClient.find(client);
    if (it != m_bufferedByClient.end() && (it->second -= std::min(bytes, it->second)) == 0)
        m_bufferedByClient.erase(it);
}

void Http2Front::judgeHead(Session &s, Stream &stream)
{
    if (stream.headTooLarge) {
        stream.handedOut = true;
        submit(s, stream, 431, kHeadTooLarge);
        return;
    }
    if (stream.method.empty() || stream.path.empty() || stream.path[0] != '/') {
        stream.handedOut = true;
        submit(s, stream, 400, kBadRequest);
        return;
    }
    Verdict verdict;
    if (m_headCheck)
        verdict = m_headCheck(
            Head{stream.method, stream.path, stream.headers, stream.cookie, stream.contentLength, s.peerIp});
    if (verdict.status != 0) {
        stream.handedOut = true;
        Answer a;
        a.connection = s.id;
        a.stream = stream.id;
        a.status = verdict.status;
        a.headers = std::move(verdict.headers);
        a.headers.emplace_back("content-length", std::to_string(verdict.body.size()));
        a.body = std::move(verdict.body);
        submit(s, std::move(a));
        return;
    }
    stream.client = std::move(verdict.client);
    stream.maxBody = verdict.maxBody;
    nghttp2_session_set_local_window_size(s.h2, NGHTTP2_FLAG_NONE, stream.id, kStreamWindow);
}

void Http2Front::handOut(Session &s, Stream &stream)
{
    if (stream.headTooLarge) {
        submit(s, stream, 431, kHeadTooLarge);
        return;
    }
    if (stream.method.empty() || stream.path.empty() || stream.path[0] != '/') {
        submit(s, stream, 400, kBadRequest);
        return;
    }
    if (stream.maxBody == 0)
        stream.maxBody = m_maxBody; // no body, so no head judged here: the workers judge it
    if (s.outstanding >= kMaxOutstanding) {
        s.waiting.push_back(stream.id); // its body stays counted meanwhile
        return;
    }
    dispatch(s, stream);
}

void Http2Front::dispatch(Session &s, Stream &stream)
{
    auto request = std::make_unique<Request>();
    request->connection = s.id;
    request->stream = stream.id;
    request->peerIp = s.peerIp;
    request->peerPort = s.peerPort;
    request->localIp = s.localIp;
    request->localPort = s.localPort;
    std::string &r = request->bytes;
    r = stream.method + ' ' + stream.path + " HTTP/1.1\r\nHost: " + stream.authority + "\r\n";
    for (const auto &[name, value] : stream.headers)
        r += name + ": " + value + "\r\n";
    if (!stream.cookie.empty())
        r += "cookie: " + stream.cookie + "\r\n";
    // An over-long body is announced with its length and not passed on: the
    // workers refuse it exactly as they refuse an HTTP/1.1 one.
    if (stream.bodyTooLarge)
        r += "Content-Length: " + std::to_string(stream.bodyBytes) + "\r\n\r\n";
    else if (!stream.body.empty() || (stream.method != "GET" && stream.method != "HEAD"))
        r += "Content-Length: " + std::to_string(stream.body.size()) + "\r\n\r\n" + stream.body;
    else
        r += "\r\n";
    // The request stays counted against the bound while it waits for a worker,
    // until its answer (or its skipping) comes back.
    releaseBody(stream.client, stream.body.size());
    std::string().swap(stream.body);
    request->held = request->bytes.size();
    request->client = stream.client;
    hold(request->client, request->held);
    stream.gone = std::make_shared<std::atomic<bool>>(false);
    request->gone = stream.gone;
    ++s.outstanding;
    m_dispatch(std::move(request));
}

void Http2Front::submit(Session &s, Stream &stream, int status, std::string_view json)
{
    Answer a;
    a.connection = s.id;
    a.stream = stream.id;
    a.status = status;
    a.headers.emplace_back("content-type", "application/json");
    a.headers.emplace_back("content-length", std::to_string(json.size()));
    a.body = std::string(json);
    submit(s, std::move(a));
}

void Http2Front::submit(Session &s, Answer a)
{
    Stream *stream = s.stream(a.stream);
    if (!stream)
        return; // reset by the client meanwhile: nothing to answer
    if (a.status == 0) {
        nghttp2_submit_rst_stream(s.h2, NGHTTP2_FLAG_NONE, a.stream, NGHTTP2_INTERNAL_ERROR);
        return;
    }
    const std::string status = std::to_string(a.status);
    std::vector<nghttp2_nv> nva;
    nva.reserve(a.headers.size() + 1);
    const auto add = [&nva](const std::string &name, const std::string &value) {
        nva.push_back(nghttp2_nv{reinterpret_cast<uint8_t *>(const_cast<char *>(name.data())),
                                 reinterpret_cast<uint8_t *>(const_cast<char *>(value.data())), name.size(),
                                 value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    static const std::string statusName = ":status";
    add(statusName, status);
    for (auto &[name, value] : a.headers) {
        name = lowered(std::move(name));
        add(name, value);
    }
    stream->answerBody = std::move(a.body);
    stream->answerBudget = std::move(a.budget);
    stream->answered = true;
    stream->deadline = Clock::now() + m_requestRead;
    nghttp2_data_provider body{};
    body.read_callback = Http2Callbacks::readAnswer;
    // The library copies the header list; the body stays with the stream until it closes.
    nghttp2_submit_response(s.h2, a.stream, nva.data(), nva.size(), a.bodyless ? nullptr : &body);
}

void Http2Front::open(Incoming in)
{
    if (m_sessions.size() >= m_maxConnections) {
        closeFrontSocket(in.sock);
        return;
    }
    auto s = std::make_unique<Session>();
    s->front = this;
    s->id = m_nextId++;
    s->sock = in.sock;
    s->peerIp = std::move(in.peerIp);
    s->peerPort = in.peerPort;
    s->localIp = std::move(in.localIp);
    s->localPort = in.localPort;
    s->idleSince = Clock::now();

    nghttp2_session_callbacks *callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Http2Callbacks::beginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, Http2Callbacks::header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Http2Callbacks::dataChunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Http2Callbacks::frameReceived);
    nghttp2_session_callbacks_set_on_begin_frame_callback(callbacks, Http2Callbacks::beginFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Http2Callbacks::streamClosed);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Http2Callbacks::frameSent);
    const int created = nghttp2_session_server_new(&s->h2, callbacks, s.get());
    nghttp2_session_callbacks_del(callbacks);
    if (created != 0) {
        s->h2 = nullptr;
        closeFrontSocket(in.sock);
        return;
    }
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, uint32_t(m_maxHeadBytes)},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kInitialStreamWindow},
    };
    nghttp2_submit_settings(s->h2, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(s->h2, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
    // The preface and whatever followed it in the reader's hands.
    const ssize_t fed =
        nghttp2_session_mem_recv(s->h2, reinterpret_cast<const uint8_t *>(in.buffered.data()), in.buffered.size());
    if (fed < 0)
        s->broken = true;
    m_sessions.emplace(s->id, std::move(s));
}

void Http2Front::close(Session &s)
{
    // A connection this side ends under open requests leaves a client waiting
    // (Qt's does until its time-out): say so, and why.
    if (s.endedBy && !s.streams.empty())
        FailureLog::write(QStringLiteral("http2-ended"),
                          QStringLiteral("HTTP/2 connection from %1:%2 ended with %3 open requests: %4")
                              .arg(QString::fromStdString(s.peerIp))
                              .arg(s.peerPort)
                              .arg(s.streams.size())
                              .arg(QString::fromUtf8(s.endedBy)));
    closeFrontSocket(s.sock);
    for (const auto &[id, stream] : s.streams) {
        releaseBody(stream->client, stream->body.size());
        if (stream->gone)
            *stream->gone = true;
    }
    s.streams.clear();
}

void Http2Front::deliver(Answer a)
{
    releaseBody(a.client, a.held);
    const auto it = m_sessions.find(a.connection);
    if (it == m_sessions.end())
        return; // the connection is gone
    Session &s = *it->second;
    if (s.outstanding > 0)
        --s.outstanding;
    submit(s, std::move(a));
    // Room for the connection's next waiting request; those reset meanwhile are gone.
    while (s.outstanding < kMaxOutstanding && !s.waiting.empty()) {
        Stream *next = s.stream(s.waiting.front());
        s.waiting.pop_front();
        if (next)
            dispatch(s, *next);
    }
}

bool Http2Front::flush(Session &s)
{
    for (;;) {
        if (s.outPos == s.out.size()) {
            s.out.clear();
            s.outPos = 0;
            while (s.out.size() < kOutputChunk) {
                const uint8_t *data = nullptr;
                const ssize_t n = nghttp2_session_mem_send(s.h2, &data);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                s.out.append(reinterpret_cast<const char *>(data), size_t(n));
            }
            if (s.out.empty()) {
                s.blocked = false;
                return true;
            }
        }
        const ssize_t n = ::send(s.sock, s.out.data() + s.outPos, s.out.size() - s.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!s.blocked)
                s.blockedSince = Clock::now();
            s.blocked = true;
            return true;
        }
        if (n <= 0)
            return false;
        s.outPos += size_t(n);
        s.blocked = false;
    }
}

void Http2Front::run()
{
    std::vector<pollfd> fds;
    std::vector<Session *> polled;
    char chunk[16384];
    while (m_running) {
        std::vector<Incoming> incoming;
        std::vector<Answer> answers;
        {
            std::lock_guard lock(m_mutex);
            incoming.swap(m_incoming);
            answers.swap(m_answers);
        }
        for (Incoming &in : incoming)
            open(std::move(in));
        for (Answer &a : answers)
            deliver(std::move(a));

        // Write what is due, end what has timed out or finished, then wait.
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            Session &s = *it->second;
            bool late = false;
            for (const auto &[id, stream] : s.streams) {
                if (stream->answered) {
                    if (stream->deadline <= now) {
                        // An answer the client has taken nothing of in time (it keeps its
                        // window shut): the stream ends and its answer is let go.
                        stream->answered = false;
                        std::string().swap(stream->answerBody);
                        stream->answerSent = 0;
                        nghttp2_submit_rst_stream(s.h2, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
                    } else {
                        next = std::min(next, stream->deadline);
                    }
                } else if (!stream->received && stream->deadline <= now) {
                    late = true;
                } else if (!stream->received) {
                    next = std::min(next, stream->deadline);
                }
            }
            if (late) {
                // A request that did not arrive in time ends its connection, as over HTTP/1.1.
                nghttp2_session_terminate_session(s.h2, NGHTTP2_CANCEL);
                s.broken = true;
                s.endedBy = "a request did not arrive in time";
            } else if (!s.lingerUntil && s.streams.empty() && nghttp2_session_get_outbound_queue_size(s.h2) == 0) {
                if (s.idleSince + m_idle <= now) {
                    // Streams the client opens from now on are ignored, and its
                    // last processed one named, so it sends them again elsewhere.
                    nghttp2_submit_goaway(s.h2, NGHTTP2_FLAG_NONE, nghttp2_session_get_last_proc_stream_id(s.h2),
                                          NGHTTP2_NO_ERROR, nullptr, 0);
                    s.lingerUntil = now + kGoawayGrace;
                } else {
                    next = std::min(next, s.idleSince + m_idle);
                }
            }
            if (!flush(s)) {
                s.broken = true;
                s.endedBy = "its answers could not be written";
            } else if (s.blocked && s.blockedSince + m_idle <= now) {
                s.broken = true;
                s.endedBy = "the client took nothing of its answers in time";
            }
            const bool lingering = s.lingerUntil && now < *s.lingerUntil;
            const bool done = !lingering && !nghttp2_session_want_read(s.h2) && !nghttp2_session_want_write(s.h2) &&
                              s.outPos == s.out.size();
            if (s.broken || done) {
                close(s);
                it = m_sessions.erase(it);
                continue;
            }
            if (s.blocked)
                next = std::min(next, s.blockedSince + m_idle);
            if (lingering)
                next = std::min(next, *s.lingerUntil);
            ++it;
        }

        fds.assign(1, pollfd{m_wakeFds[0], POLLIN, 0});
        polled.clear();
        for (const auto &[id, s] : m_sessions) {
            fds.push_back(pollfd{s->sock, short(POLLIN | (s->blocked ? POLLOUT : 0)), 0});
            polled.push_back(s.get());
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        const int r = ::poll(fds.data(), fds.size(), int(std::clamp<long long>(waitMs, 0, 1000)) + 1);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN)
            while (::read(m_wakeFds[0], chunk, sizeof chunk) > 0) {
            }
        for (size_t i = 0; i < polled.size(); ++i) {
            Session &s = *polled[i];
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (;;) {
                const ssize_t n = ::recv(s.sock, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n > 0) {
                    // Qt's HTTP/2 client writes each frame as it is made with Nagle's
                    // algorithm on, so its next frame (a request's body, the next
                    // request) waits for our acknowledgement of the last: send it now
                    // rather than after the kernel's delay of 40 ms or more.
                    acknowledgeNow(s.sock);
                }
                if (n <= 0) {
                    s.broken = true;
                    break;
                }
                if (nghttp2_session_mem_recv(s.h2, reinterpret_cast<const uint8_t *>(chunk), size_t(n)) < 0) {
                    s.broken = true;
                    if (!s.endedBy)
                        s.endedBy = "the client broke the protocol";
                    break;
                }
                if (size_t(n) < sizeof chunk)
                    break;
            }
        }
    }

    // Answers the workers finished before the end still go out; then GOAWAY.
    std::vector<Answer> answers;
    {
        std::lock_guard lock(m_mutex);
        answers.swap(m_answers);
        for (const Incoming &in : m_incoming)
            closeFrontSocket(in.sock);
        m_incoming.clear();
    }
    for (Answer &a : answers)
        deliver(std::move(a));
    for (auto &[id, s] : m_sessions) {
        if (!s->broken) {
            nghttp2_session_terminate_session(s->h2, NGHTTP2_NO_ERROR);
            flush(*s);
        }
        close(*s);
    }
    m_sessions.clear();
}
