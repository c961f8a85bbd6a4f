#include "GoawayServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <nghttp2/nghttp2.h>

#include <cstring>
#include <map>

struct GoawayServer::Connection
{
    GoawayServer *server = nullptr;
    QTcpSocket *socket = nullptr;
    nghttp2_session *h2 = nullptr;
    int number = 0;
    bool refuses = false;
    bool goneAway = false;
    std::map<int32_t, Request> streams;
    std::map<int32_t, QByteArray> answers;
    std::map<int32_t, qsizetype> answerSent;

    ~Connection()
    {
        if (h2)
            nghttp2_session_del(h2);
    }

    void flush()
    {
        while (nghttp2_session_want_write(h2)) {
            const uint8_t *data = nullptr;
            const ssize_t n = nghttp2_session_mem_send(h2, &data);
            if (n <= 0)
                break;
            socket->write(reinterpret_cast<const char *>(data), n);
        }
    }

    void complete(int32_t id)
    {
        if (refuses)
            return;
        server->m_served.append(streams[id]);
        answers[id] = server->m_answer;
        answerSent[id] = 0;
        const QByteArray length = QByteArray::number(server->m_answer.size());
        const auto nv = [](const char *name, const char *value, size_t valueLength) {
            return nghttp2_nv{reinterpret_cast<uint8_t *>(const_cast<char *>(name)),
                              reinterpret_cast<uint8_t *>(const_cast<char *>(value)), std::strlen(name), valueLength,
                              NGHTTP2_NV_FLAG_NONE};
        };
        const nghttp2_nv headers[] = {nv(":status", "200", 3), nv("content-type", "application/json", 16),
                                      nv("content-length", length.constData(), size_t(length.size()))};
        nghttp2_data_provider body{};
        body.read_callback = [](nghttp2_session *, int32_t stream, uint8_t *buf, size_t length, uint32_t *flags,
                                nghttp2_data_source *, void *user) -> ssize_t {
            auto *c = static_cast<Connection *>(user);
            const QByteArray &all = c->answers[stream];
            qsizetype &sent = c->answerSent[stream];
            const size_t n = std::min(length, size_t(all.size() - sent));
            std::memcpy(buf, all.constData() + sent, n);
            sent += qsizetype(n);
            if (sent == all.size())
                *flags |= NGHTTP2_DATA_FLAG_EOF;
            return ssize_t(n);
        };
        nghttp2_submit_response(h2, id, headers, std::size(headers), &body);
    }
};

GoawayServer::GoawayServer(int refusing, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_refusing(refusing)
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &GoawayServer::accept);
}

GoawayServer::~GoawayServer() = default;

QUrl GoawayServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

void GoawayServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        c->server = this;
        c->socket = socket;
        c->number = ++m_connections;
        c->refuses = c->number <= m_refusing;
        socket->setParent(this);

        nghttp2_session_callbacks *callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_on_begin_headers_callback(
            callbacks, [](nghttp2_session *session, const nghttp2_frame *frame, void *user) -> int {
                auto *c = static_cast<Connection *>(user);
                if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
                    return 0;
                c->streams[frame->hd.stream_id].connection = c->number;
                if (c->refuses && !c->goneAway) {
                    // The idle connection's end, crossing the request on the wire.
                    c->goneAway = true;
                    nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, 0, NGHTTP2_NO_ERROR, nullptr, 0);
                }
                return 0;
            });
        nghttp2_session_callbacks_set_on_header_callback(
            callbacks,
            [](nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
               const uint8_t *value, size_t valueLength, uint8_t, void *user) -> int {
                auto *c = static_cast<Connection *>(user);
                Request &r = c->streams[frame->hd.stream_id];
                const QByteArray n(reinterpret_cast<const char *>(name), qsizetype(nameLength));
                const QByteArray v(reinterpret_cast<const char *>(value), qsizetype(valueLength));
                if (n == ":method")
                    r.method = v;
                else if (n == ":path")
                    r.path = v;
                return 0;
            });
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
            callbacks,
            [](nghttp2_session *, uint8_t, int32_t stream, const uint8_t *data, size_t length, void *user) -> int {
                auto *c = static_cast<Connection *>(user);
                c->streams[stream].body.append(reinterpret_cast<const char *>(data), qsizetype(length));
                return 0;
            });
        nghttp2_session_callbacks_set_on_frame_recv_callback(
            callbacks, [](nghttp2_session *, const nghttp2_frame *frame, void *user) -> int {
                auto *c = static_cast<Connection *>(user);
                if (frame->hd.type == NGHTTP2_HEADERS && c->refuses && c->streams.count(frame->hd.stream_id))
                    c->server->m_refused.append(c->streams[frame->hd.stream_id]);
                if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
                    (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && c->streams.count(frame->hd.stream_id))
                    c->complete(frame->hd.stream_id);
                return 0;
            });
        nghttp2_session_server_new(&c->h2, callbacks, c.get());
        nghttp2_session_callbacks_del(callbacks);
        nghttp2_submit_settings(c->h2, NGHTTP2_FLAG_NONE, nullptr, 0);

        Connection *raw = c.get();
        connect(socket, &QTcpSocket::readyRead, this, [raw] {
            const QByteArray bytes = raw->socket->readAll();
            nghttp2_session_mem_recv(raw->h2, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                     size_t(bytes.size()));
            raw->flush();
            if (raw->goneAway)
                raw->socket->disconnectFromHost();
        });
        m_open.push_back(std::move(c));
        raw->flush();
    }
}
