#include "Mail.h"

#include "Database.h"
#include "EmailText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Mail {

namespace {

constexpr int kMaxAttempts = 6;

// Quoted-printable (RFC 2045) of UTF-8 text whose lines end in "\n"; lines of
// the result end in CRLF and are at most 76 characters long.
QByteArray quotedPrintable(const QString &text)
{
    QByteArray out;
    const QList<QByteArray> lines = text.toUtf8().split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines[l];
        if (line.endsWith('\r'))
            line.chop(1);
        int width = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool last = i == line.size() - 1;
            QByteArray piece;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            if (width + piece.size() > 75) {
                out += "=\r\n";
                width = 0;
            }
            out += piece;
            width += int(piece.size());
        }
        if (l < lines.size() - 1)
            out += "\r\n";
    }
    return out;
}

// A header value as RFC 2047 encoded words when it is not plain ASCII.
QByteArray headerText(const QString &text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() >= 32 && c.unicode() < 127;
    if (ascii)
        return text.toUtf8();
    QByteArray out;
    QString chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Never split a surrogate pair between two words.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (chunk.toUtf8().size() + QStringView(text).mid(i, len).toUtf8().size() > 45)
            flush();
        chunk += QStringView(text).mid(i, len);
        i += len - 1;
    }
    flush();
    return out;
}

// The placeholder values as texts (a null or missing value is an empty text).
QHash<QString, QString> valueTexts(const QJsonObject &values)
{
    QHash<QString, QString> out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isString())
            out.insert(it.key(), v.toString());
        else if (v.isDouble())
            out.insert(it.key(), QString::number(v.toDouble(), 'g', 15));
        else if (v.isBool())
            out.insert(it.key(), v.toBool() ? QStringLiteral("yes") : QStringLiteral("no"));
        else
            out.insert(it.key(), QString());
    }
    return out;
}

bool plainAddress(const QString &address)
{
    static const QRegularExpression form(
        QStringLiteral("^[^\\s@<>()\\[\\],;:\"\\\\]+@[^\\s@<>()\\[\\],;:\"\\\\]+\\.[^\\s@<>()\\[\\],;:\"\\\\]+$"));
    return address.size() <= 254 && form.match(address).hasMatch();
}

// The address part of "Name <address>" or a bare address.
QString addressOf(const QString &from)
{
    const qsizetype open = from.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = from.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return from.mid(open + 1, close - open - 1).trimmed();
    return from.trimmed();
}

QByteArray fromHeader(const QString &from)
{
    const QString address = addressOf(from);
    const qsizetype open = from.lastIndexOf(QLatin1Char('<'));
    const QString name = open > 0 ? from.left(open).trimmed() : QString();
    if (name.isEmpty())
        return address.toUtf8();
    return headerText(name) + " <" + address.toUtf8() + ">";
}

struct Upload
{
    const QByteArray *data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(upload->data->size() - upload->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data->constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

void sendSmtp(const Settings &settings, const QString &to, const QByteArray &message)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        throw std::runtime_error("cannot start libcurl");
    const QByteArray url = settings.smtpUrl.toUtf8();
    const QByteArray from = '<' + addressOf(settings.from).toUtf8() + '>';
    const QByteArray rcpt = '<' + to.toUtf8() + '>';
    const QByteArray user = settings.smtpUser.toUtf8();
    const QByteArray password = settings.smtpPassword.toUtf8();
    curl_slist *recipients = curl_slist_append(nullptr, rcpt.constData());
    Upload upload{&message};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("SMTP: ") + (error[0] ? error : curl_easy_strerror(result)));
}

void writeFile(const Settings &settings, const Message &m, const QByteArray &message)
{
    if (!QDir().mkpath(settings.mailDir))
        throw std::runtime_error("cannot make " + settings.mailDir.toStdString());
    const QString stamp = m.createdAt.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QSaveFile file(QDir(settings.mailDir).filePath(stamp + QLatin1Char('-') + m.id + QStringLiteral(".eml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size() || !file.commit())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

} // namespace

QString htmlBody(const QString &filledBody, const QString &portalOrigin)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><body style=\"font-family: sans-serif; color: #2d3436; "
                                  "line-height: 1.5;\">\n");
    for (const QString &paragraph : EmailText::paragraphs(filledBody)) {
        if (EmailText::isLinkParagraph(paragraph, portalOrigin)) {
            html += QStringLiteral("<p><a href=\"%1\" style=\"display: inline-block; padding: 10px 16px; "
                                   "border-radius: 10px; background: #3f7d58; color: #ffffff; font-weight: 600; "
                                   "text-decoration: none;\">Open in Tilmora</a></p>\n")
                        .arg(paragraph.toHtmlEscaped());
        } else {
            html += QStringLiteral("<p>") +
                    paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>\n")) +
                    QStringLiteral("</p>\n");
        }
    }
    html += QStringLiteral("</body></html>\n");
    return html;
}

QByteArray compose(const Message &m, const QString &from, const QString &portalOrigin)
{
    if (!plainAddress(m.to))
        throw std::invalid_argument("not a plain e-mail address");
    const QHash<QString, QString> values = valueTexts(m.values);
    // A subject is one line whatever the values hold: no header can be smuggled in.
    QString subject = EmailText::fill(m.subject, values).simplified();
    const QString text = EmailText::fill(m.body, values);
    const QByteArray boundary = "=_tilmora_" + m.id.toUtf8();
    const QLocale c = QLocale::c();
    QByteArray out;
    out += "From: " + fromHeader(from) + "\r\n";
    out += "To: " + m.to.toUtf8() + "\r\n";
    out += "Subject: " + headerText(subject) + "\r\n";
    out +=
        "Date: " + c.toString(m.createdAt.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toUtf8() + " +0000\r\n";
    out += "Message-ID: <" + m.id.toUtf8() + '@' + addressOf(from).section(QLatin1Char('@'), 1).toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary +
           "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(EmailText::paragraphs(text).join(QStringLiteral("\n\n"))) + "\r\n";
    out += "--" + boundary +
           "\r\nContent-Type: text/html; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(htmlBody(text, portalOrigin)) + "\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

int deliverDue(Database &admin, const Settings &settings, int limit)
{
    int delivered = 0;
    for (int i = 0; i < limit; ++i) {
        Database::Transaction tx(admin);
        const std::optional<QJsonObject> row = admin.queryOne(
            QStringLiteral("SELECT id, to_email, subject, body, template_values, created_at FROM public.email_outbox "
                           "WHERE delivered_at IS NULL AND attempts < $1 AND next_attempt_at <= now() "
                           "ORDER BY created_at, id LIMIT 1 FOR UPDATE SKIP LOCKED"),
            {kMaxAttempts});
        if (!row)
            break;
        Message m;
        m.id = row->value(QStringLiteral("id")).toString();
        m.to = row->value(QStringLiteral("to_email")).toString().trimmed();
        m.subject = row->value(QStringLiteral("subject")).toString();
        m.body = row->value(QStringLiteral("body")).toString();
        m.values = row->value(QStringLiteral("template_values")).toObject();
        m.createdAt = QDateTime::fromString(row->value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs);
        if (!m.createdAt.isValid())
            m.createdAt = QDateTime::currentDateTimeUtc();
        try {
            const QByteArray message = compose(m, settings.from, settings.portalOrigin);
            if (settings.smtpUrl.isEmpty())
                writeFile(settings, m, message);
            else
                sendSmtp(settings, m.to, message);
            admin.exec(QStringLiteral("UPDATE public.email_outbox SET delivered_at = now(), attempts = attempts + 1, "
                                      "last_error = NULL WHERE id = $1"),
                       {m.id});
            ++delivered;
        } catch (const std::exception &e) {
            // Tried again later, waiting longer each time; the cause is kept on the row.
            admin.exec(QStringLiteral("UPDATE public.email_outbox SET attempts = attempts + 1, last_error = $2, "
                                      "next_attempt_at = now() + make_interval(secs => 30 * power(2, attempts)) "
                                      "WHERE id = $1"),
                       {m.id, QString::fromUtf8(e.what())});
            std::fprintf(stderr, "e-mail %s not delivered: %s\n", qPrintable(m.id), e.what());
        }
        tx.commit();
    }
    return delivered;
}

Courier::Courier(DatabasePool &pool, Settings settings) : m_pool(pool), m_settings(std::move(settings))
{
    m_thread = std::thread([this] { run(); });
}

Courier::~Courier()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_signal.notify_all();
    m_thread.join();
}

void Courier::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_signal.notify_all();
}

void Courier::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_signal.wait_for(lock, std::chrono::seconds(5), [this] { return m_woken || m_stopping; });
            if (m_stopping)
                return;
            m_woken = false;
        }
        try {
            DatabasePool::Lease db = m_pool.acquire();
            deliverDue(*db, m_settings);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "e-mail delivery: %s\n", e.what());
        }
    }
}

} // namespace Mail
