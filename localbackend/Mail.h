#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class Database;
class DatabasePool;

// Delivery of the e-mails the procedures queue in email_outbox. Each row holds
// a template (subject and body with "{{ name }}" placeholders) and the values
// to fill in; delivery renders a plain-text and an HTML part (every value and
// every bit of template text escaped there), then either writes the message as
// an .eml file into `<data>/mail/` or hands it to an SMTP server through
// libcurl (STARTTLS whenever the server offers it; smtps:// for TLS from the
// start). A row is marked delivered, or its failure recorded and retried later.
namespace Mail {

struct Settings
{
    // Where .eml files go when no SMTP server is set.
    QString mailDir;
    // "smtp://host:port" or "smtps://host:port"; empty: files.
    QString smtpUrl;
    QString smtpUser;
    QString smtpPassword;
    // The sender, as an address ("no-reply@example.com") or "Name <address>".
    QString from;
    // The organization's web portal: only its addresses become the button.
    QString portalOrigin;
};

struct Message
{
    QString id;
    QString to;
    QString subject; // template text
    QString body;    // template text
    QJsonObject values;
    QDateTime createdAt;
};

// The whole RFC 5322 message (CRLF line ends, UTF-8, quoted-printable parts).
// Throws std::invalid_argument for a recipient that is no single plain address.
QByteArray compose(const Message &message, const QString &from, const QString &portalOrigin);

// The HTML part of a filled body: escaped paragraphs, a portal address alone in
// its paragraph as an "Open in Tilmora" button (any other address stays text).
QString htmlBody(const QString &filledBody, const QString &portalOrigin);

// Delivers the rows that are due (at most `limit`), each in its own
// transaction. Gives how many were delivered.
int deliverDue(Database &admin, const Settings &settings, int limit = 50);

// A thread that delivers due rows every few seconds and at once when woken
// (after a request that may have queued one).
class Courier
{
public:
    Courier(DatabasePool &pool, Settings settings);
    ~Courier();
    Courier(const Courier &) = delete;
    Courier &operator=(const Courier &) = delete;
    void wake();

private:
    void run();

    DatabasePool &m_pool;
    Settings m_settings;
    std::mutex m_mutex;
    std::condition_variable m_signal;
    bool m_woken = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Mail
