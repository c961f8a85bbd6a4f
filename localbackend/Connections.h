#pragma once

#include "Http2Front.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Acknowledges what a client sent at once rather than after the kernel's delayed
// acknowledgement (40 ms on Linux): a client that writes a request in parts with
// Nagle's algorithm on holds each part until the one before is acknowledged.
void acknowledgeNow(int sock);

// The HTTP server with our own connection handling. A worker is taken only by a
// connection whose request has fully arrived: one thread reads every request
// line and header block as its bytes come in, however slowly they trickle, and
// connections idling between keep-alive requests wait there too. A small body
// comes in with its head; a larger one once its head has been judged as the
// HTTP/2 front judges one (the key, the token, the route, the length against
// its kind's limit), within the same bounds of bodies held. So slow or idle
// clients cannot pin the workers a normal request needs; each is cut off once
// its request read runs past the deadline. A connection that opens with the
// HTTP/2 preface goes to the HTTP/2 front instead, whose streams come to the
// same workers once each request has fully arrived.
class HttpServer final : public httplib::Server
{
public:
    // `requestReadSeconds`: a client must send each whole request within this
    // time. `workers`: requests answered at once, at most, one thread each.
    HttpServer(int requestReadSeconds, int workers);
    ~HttpServer() override;

    // Ends every wait for client input and stops accepting; listen_after_bind()
    // returns once the workers have finished their requests.
    void shutDown();
    // How a request's head is judged before its body is taken, over either
    // protocol (see Http2Front::setHeadCheck). Set before listening.
    void setHeadCheck(Http2Front::HeadCheck check) { m_http2->setHeadCheck(std::move(check)); }

    // Binds `host` at `port` (any free port for 0) and listens with room for as
    // many clients connecting at once as the system allows; the port, or -1.
    int bindListening(const std::string &host, int port);

    static constexpr int kIoTimeoutMs = 5000; // one write waiting longer ends the connection
    // An answer not taken by the client within this time ends the connection,
    // however the client paces its reads.
    static constexpr int kAnswerSeconds = 60;
    // A connection closed with a request's body unread still takes in (and
    // drops) what the client sends for this long, so the client, still
    // sending, reads the refusal rather than a reset connection.
    static constexpr int kDrainSeconds = 2;
    static constexpr int kKeepAliveSeconds = 5;        // an idle connection waits this long for its next request
    static constexpr size_t kKeepAliveRequests = 100;  // requests per connection
    static constexpr size_t kMaxHeadBytes = 16 * 1024; // larger heads go to a worker, which answers 431
    // The longest header line the server library parses (its own fixed limit):
    // a longer field is set aside before it parses the head and handed to the
    // request after, so one field may take the whole head over either protocol.
    static constexpr size_t kMaxHeadLine = 8 * 1024 - 2;
    // Larger bodies are taken in once their head has been judged (a body the
    // bounds of bodies held have no room for, or one of unknown length, is read
    // by the worker).
    static constexpr size_t kMaxBufferedBody = 16 * 1024;
    // A body the answer did not need is skipped up to this size to keep the
    // connection; past it the connection closes instead.
    static constexpr size_t kMaxSkippedBody = 64 * 1024;
    // Connections waiting for their request, at most (fewer when the process may
    // hold fewer sockets); beyond it the longest waiting are dropped.
    static constexpr size_t kMaxWaiting = 4096;

private:
    struct Connection;
    class Handoff;
    // A whole request for a worker: an HTTP/1.1 connection's, or an HTTP/2 stream's.
    struct Job
    {
        std::unique_ptr<Connection> connection;
        std::unique_ptr<Http2Front::Request> stream;
    };

    bool process_and_close_socket(socket_t sock) override;

    void accept(int sock);
    void readLoop();
    // Whether the connection's request has arrived for a worker: a whole head
    // with its small body, or with a large body its head let in (taken in
    // here), or a head a worker must answer or whose body it reads itself.
    bool arrived(Connection &connection);
    void workLoop();
    // Answers one request; true when the connection may take another.
    bool serve(Connection &connection);
    void serve(Http2Front::Request &request);
    // Back to the reader to wait for the next request, or closed.
    void release(std::unique_ptr<Connection> connection, bool keepOpen);
    // Queues a whole request and wakes one worker for it.
    void enqueue(Job job);
    void stopThreads();
    void stopWaiting();
    void wake();

    const std::chrono::seconds m_requestRead;
    const int m_workerCount;
    const size_t m_maxWaiting;
    int m_listenSocket = -1;
    std::atomic<bool> m_running{true};
    int m_wakeFds[2] = {-1, -1};

    std::mutex m_incomingMutex;
    std::vector<std::unique_ptr<Connection>> m_incoming; // handed to the reader
    std::mutex m_readyMutex;
    std::condition_variable m_readyChanged;
    std::deque<Job> m_ready; // whole requests for the workers
    std::unique_ptr<Http2Front> m_http2;

    std::thread m_reader;
    std::vector<std::thread> m_workers; // under m_readyMutex
    std::once_flag m_stopOnce;
};
