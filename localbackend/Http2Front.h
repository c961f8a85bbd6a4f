#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// HTTP/2 over cleartext with prior knowledge: one thread runs every HTTP/2
// connection (nghttp2 sessions are not thread-safe, so only it touches them).
// A stream becomes work only once its whole request has arrived, as an HTTP/1.1
// request in bytes, so the server's one routing answers it on the same workers;
// the answer comes back here and is sent on its stream. A slow or idle client
// holds a socket and a little memory here, never a worker.
class Http2Front
{
public:
    // One stream's whole request, for a worker.
    struct Request
    {
        uint64_t connection = 0;
        int32_t stream = 0;
        std::string bytes; // an HTTP/1.1 request: request line, headers, body
        std::string peerIp, localIp;
        int peerPort = 0, localPort = 0;
        // Set once the client reset the stream or the connection closed: nobody
        // waits for the answer any more, and a worker skips the request.
        std::shared_ptr<std::atomic<bool>> gone;
        size_t held = 0;    // bytes counted against the front's bounds until the answer comes back
        std::string client; // whose share of those bounds they are counted in

        bool isGone() const { return gone && gone->load(); }
    };
    // A worker's answer to a stream's request.
    struct Answer
    {
        uint64_t connection = 0;
        int32_t stream = 0;
        int status = 0; // 0: no answer came; the stream is reset
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool bodyless = false; // HEAD, 204, 304: no DATA frames
        size_t held = 0;       // the request's, see Request::held
        std::string client;
        // What the answer holds of the server's memory budget: let go once the
        // answer has gone out or its stream has ended.
        std::shared_ptr<void> budget;
    };
    using Dispatch = std::function<void(std::unique_ptr<Request>)>;

    // A request's head, judged before any of its body is taken.
    struct Head
    {
        const std::string &method;
        const std::string &target;                                       // path and query
        const std::vector<std::pair<std::string, std::string>> &headers; // lower-case names
        const std::string &cookie;
        const std::string &contentLength; // as given; empty when none
        const std::string &peerIp;
    };
    struct Verdict
    {
        int status = 0; // 0: the body is taken; otherwise the stream is answered so at once
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string client;                       // whose share the body is counted in
        size_t maxBody = static_cast<size_t>(-1); // a longer body is not kept (the workers refuse it)
    };
    using HeadCheck = std::function<Verdict(const Head &)>;

    static constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    static constexpr uint32_t kMaxConcurrentStreams = 100;
    // Requests one connection may have with the workers at once, counted until
    // their answer comes back (a stream the client reset meanwhile still counts
    // until a worker has skipped it). Its further whole requests wait here, in
    // order, and one whose stream is reset while it waits never reaches a worker:
    // a client cannot fill the workers' queue, and what it queues it cannot
    // abandon there. Room for the most reads one screen of the app starts at
    // once (the overview's thirteen): with fewer, the last of them waited for the
    // first to be answered, and the screen for the sum of both.
    static constexpr size_t kMaxOutstanding = 16;
    // Request bodies held at once across every connection, here and in the
    // workers' queue (HTTP/1.1 bodies the connection reader takes in too), and
    // of them by one client (a signed-in person, or an address without a
    // token): room for the largest upload and more. A stream that would exceed
    // either is refused and may be sent again.
    static constexpr size_t kMaxBufferedBodies = 256u * 1024 * 1024;
    static constexpr size_t kMaxBufferedPerClient = 80u * 1024 * 1024;
    // What a client may send of a stream's body before its head is judged: a
    // small body goes with its head, and the window for more opens once the head
    // is accepted. What comes on a stream refused on its head is dropped unread.
    static constexpr uint32_t kInitialStreamWindow = 16 * 1024;
    // Decoded header bytes one connection may make this thread read: a burst of
    // this many, refilled at this many a second (a thousand ordinary requests a
    // second and more). A connection past it is ended.
    static constexpr double kHeaderBurstBytes = 2.0 * 1024 * 1024;
    static constexpr double kHeaderBytesPerSecond = 2.0 * 1024 * 1024;
    // Frames other than requests' headers and bodies one connection may make
    // this thread read: a burst of this many, refilled at this many a second
    // (a client taking a large answer sends a window update per few frames of
    // it; a flood sends hundreds of thousands a second). A connection past it is ended.
    static constexpr double kControlFrameBurst = 10000;
    static constexpr double kControlFramesPerSecond = 5000;

    // `requestRead`: each stream's request must arrive within it. `maxHeadBytes`:
    // the largest header list. `maxBody`: read on every new stream (the server's
    // payload limit). `idle`: a connection with no stream open closes after it.
    Http2Front(std::chrono::seconds requestRead, size_t maxHeadBytes, const size_t &maxBody, std::chrono::seconds idle,
               size_t maxConnections, Dispatch dispatch);
    ~Http2Front();
    Http2Front(const Http2Front &) = delete;
    Http2Front &operator=(const Http2Front &) = delete;

    // Whether `data`, the first bytes of a connection, open with the preface
    // (`complete`) or may still become it.
    static bool opensWithPreface(const std::string &data);
    static bool mayBecomePreface(const std::string &data);

    // Takes over a connection whose first bytes (`buffered`) hold the preface.
    void adopt(int sock, std::string buffered, std::string peerIp, int peerPort, std::string localIp, int localPort);
    // From any thread: the answer to a request handed out by the dispatch.
    void answer(Answer answer);
    // Says GOAWAY on every connection, closes them and ends the thread.
    void stop();
    // Judges the head of each request that has a body (its key, token, route and
    // length) before the body is taken. Set before the first connection.
    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }
    const HeadCheck &headCheck() const { return m_headCheck; }

    // Request bodies taken in before a worker serves them, over either protocol
    // (see kMaxBufferedBodies): counts `bytes` of `client`'s, or false (nothing
    // counted) when that would pass either bound. From any thread.
    bool holdBody(const std::string &client, size_t bytes);
    void releaseBody(const std::string &client, size_t bytes);

    // The answer the server library wrote for `request` (an HTTP/1.1 answer in bytes);
    // its body is taken over rather than copied.
    static Answer parseAnswer(const Request &request, std::string written);
    // No answer to `request`, whose stream is gone: it only gives back what the request held.
    static Answer dropped(const Request &request);

    struct Session;
    struct Stream;

private:
    struct Incoming
    {
        int sock;
        std::string buffered;
        std::string peerIp, localIp;
        int peerPort, localPort;
    };

    void run();
    void wake();
    void open(Incoming incoming);
    void close(Session &session);
    void deliver(Answer answer);
    bool flush(Session &session);
    // A stream whose request has fully arrived: to the workers (now, or once the
    // connection's earlier requests are answered), or answered here.
    void handOut(Session &session, Stream &stream);
    // A stream whose head has come and whose body is to follow: answered at once,
    // or its window opened for the body.
    void judgeHead(Session &session, Stream &stream);
    // Held whatever the bounds (a body already taken, handed on).
    void hold(const std::string &client, size_t bytes);
    void dispatch(Session &session, Stream &stream);
    void submit(Session &session, Stream &stream, int status, std::string_view json);
    void submit(Session &session, Answer answer);

    friend struct Http2Callbacks;

    const std::chrono::seconds m_requestRead;
    const size_t m_maxHeadBytes;
    const size_t &m_maxBody;
    const std::chrono::seconds m_idle;
    const size_t m_maxConnections;
    const Dispatch m_dispatch;
    HeadCheck m_headCheck;
    std::atomic<bool> m_running{true};
    int m_wakeFds[2] = {-1, -1};

    std::mutex m_mutex;
    std::vector<Incoming> m_incoming;
    std::vector<Answer> m_answers;

    // Only the thread below touches these.
    std::map<uint64_t, std::unique_ptr<Session>> m_sessions;
    uint64_t m_nextId = 1;

    // Bodies held (holdBody), from any thread.
    std::mutex m_bodiesMutex;
    size_t m_bufferedBodies = 0;
    std::map<std::string, size_t> m_bufferedByClient;

    std::thread m_thread;
};
