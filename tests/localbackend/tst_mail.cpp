#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "Mail.h"
#include "OrgFixture.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// E-mail delivery: the message as it is composed (values and template text
// escaped in HTML, one-line subjects), an invitation and a notice ending as
// .eml files in the data folder, and the SMTP path against a local server,
// the message read back from its mailbox.
class TestMail : public QObject
{
    Q_OBJECT

    // A quoted-printable text decoded.
    static QString mailDecoded(const QByteArray &qp)
    {
        QByteArray text = qp;
        text.replace("=\r\n", "");
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '=' && i + 2 < text.size()) {
                out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return QString::fromUtf8(out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // The decoded part of `message` with the content type `type`.
    static QString mailPart(const QByteArray &message, const QByteArray &type)
    {
        const qsizetype at = message.indexOf("Content-Type: " + type);
        if (at < 0)
            return {};
        const qsizetype start = message.indexOf("\r\n\r\n", at) + 4;
        const qsizetype end = message.indexOf("\r\n--=_tilmora_", start);
        return mailDecoded(message.mid(start, end - start));
    }

    static QByteArray mailHeader(const QByteArray &message, const QByteArray &name)
    {
        const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
        for (const QByteArray &line : head.split('\n'))
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }

    static QList<QByteArray> mailFiles(const QString &dir)
    {
        QList<QByteArray> out;
        QDir d(dir);
        for (const QString &name : d.entryList(QDir::Files, QDir::Name)) {
            QFile f(d.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out.append(f.readAll());
        }
        return out;
    }

    // An organization whose one member may invite and send notices, and a second
    // member, written before the backend starts; signs in as the first.
    static OrgFixture::Member mailOrganization(LocalBackend &backend)
    {
        Database db(backend.databaseUrl());
        const auto owner = OrgFixture::addOrganization(
            db, QStringLiteral("Sunrise"),
            {QStringLiteral("team.invite"), QStringLiteral("team.update"), QStringLiteral("team.read")});
        db.exec(QStringLiteral("UPDATE organizations SET name = $1 WHERE id = $2"),
                {QStringLiteral("Sunrise <Farms> & Co"), owner.orgId});
        OrgFixture::addMember(db, owner.orgId, QStringLiteral("Zoë"), {QStringLiteral("plants.read")},
                              QStringLiteral("Grower"));
        return owner;
    }

private slots:
    void composeEscapes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("htmlHas");
        QTest::addColumn<QStringList>("htmlHasNot");
        QTest::newRow("markup in a value")
            << "{{ message }}"
            << "<script>alert(1)</script> & more" << QStringList{"&lt;script&gt;alert(1)&lt;/script&gt; &amp; more"}
            << QStringList{"<script>"};
        QTest::newRow("markup in the template")
            << "<b>Hi</b> {{ message }}"
            << "there" << QStringList{"&lt;b&gt;Hi&lt;/b&gt; there"} << QStringList{"<b>"};
        QTest::newRow("a link alone is a button")
            << "Join:\n\n{{ message }}"
            << "https://portal.example.test/invite/ab\"cd"
            << QStringList{"<p>Join:</p>", "<a href=\"https://portal.example.test/invite/ab&quot;cd\"",
                           ">Open in Tilmora</a>"}
            << QStringList{};
        QTest::newRow("a link elsewhere stays text")
            << "Join:\n\n{{ message }}"
            << "https://portal.example.test.elsewhere.example/invite"
            << QStringList{"<p>https://portal.example.test.elsewhere.example/invite</p>"}
            << QStringList{"href", "Open in Tilmora"};
        QTest::newRow("a user part names another host")
            << "{{ message }}"
            << "https://portal.example.test@elsewhere.example/"
            << QStringList{"<p>https://portal.example.test@elsewhere.example/</p>"} << QStringList{"href"};
        QTest::newRow("javascript is never a link")
            << "{{ message }}"
            << "javascript:alert(1)" << QStringList{"<p>javascript:alert(1)</p>"} << QStringList{"href"};
    }
    void composeEscapes()
    {
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(QStringList, htmlHas);
        QFETCH(QStringList, htmlHasNot);
        Mail::Message m;
        m.id = QStringLiteral("0b1e0f3a-0000-4000-8000-000000000001");
        m.to = QStringLiteral("odile@example.test");
        m.subject = QStringLiteral("{{ title }}");
        m.body = body;
        m.values = QJsonObject{{QStringLiteral("title"), QStringLiteral("Line one\r\nBcc: evil@example.test")},
                               {QStringLiteral("message"), message}};
        m.createdAt = QDateTime::currentDateTimeUtc();
        const QByteArray mail = Mail::compose(m, QStringLiteral("Tilmora <no-reply@tilmora.example>"),
                                              QStringLiteral("https://portal.example.test"));
        const QString html = mailPart(mail, "text/html");
        for (const QString &has : htmlHas)
            QVERIFY2(html.contains(has), qPrintable(html));
        for (const QString &hasNot : htmlHasNot)
            QVERIFY2(!html.contains(hasNot), qPrintable(html));
        QCOMPARE(mailHeader(mail, "Subject"), QByteArray("Line one Bcc: evil@example.test"));
        QVERIFY(!mail.contains("\r\nBcc:"));
        QVERIFY(mailPart(mail, "text/plain").contains(message));
    }

    void composeRefusesAHeaderInTheAddress()
    {
        Mail::Message m;
        m.id = QStringLiteral("x");
        m.to = QStringLiteral("a@example.test\r\nBcc: b@example.test");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, Mail::compose(m, QStringLiteral("no-reply@tilmora.example"),
                                                                      QStringLiteral("https://portal.example.test")));
    }

    // Without an SMTP server the invitation and the notice land as .eml files.
    void invitationAndNoticeAsFiles()
    {
        LocalBackend backend;
        const auto owner = mailOrganization(backend);
        QVERIFY(
            backend.start({QStringLiteral("--portal-origin"), QStringLiteral("https://portal.example.test")}, false));
        HttpClient client(backend.url(), backend.publishableKey());
        QVERIFY(!client.signIn(owner.email, owner.password).isNull());
        const HttpReply invite =
            client.postJson(QStringLiteral("/rest/v1/rpc/invite_to_organization"),
                            QJsonObject{{QStringLiteral("p_org"), owner.orgId},
                                        {QStringLiteral("p_email"), QStringLiteral("odile@example.test")},
                                        {QStringLiteral("p_origin"), QStringLiteral("https://evil.example")}});
        QCOMPARE(invite.status, 200);
        const QString link = invite.json().toObject().value(QStringLiteral("invite_url")).toString();
        QVERIFY2(link.startsWith(QStringLiteral("https://portal.example.test/invite/")), qPrintable(link));
        const HttpReply notice =
            client.postJson(QStringLiteral("/rest/v1/rpc/send_org_notice"),
                            QJsonObject{{QStringLiteral("p_org"), owner.orgId},
                                        {QStringLiteral("p_title"), QStringLiteral("Inspection")},
                                        {QStringLiteral("p_message"), QStringLiteral("Friday <9am> & bring PPE")}});
        QCOMPARE(notice.status, 200);
        QCOMPARE(notice.body, QByteArray("2"));

        const QString dir = backend.dataDir() + QStringLiteral("/mail");
        QTRY_COMPARE_WITH_TIMEOUT(mailFiles(dir).size(), 3, 20000);
        QByteArray invitation;
        QList<QByteArray> notices;
        for (const QByteArray &mail : mailFiles(dir))
            (mail.contains("To: odile@example.test") ? invitation : notices.emplaceBack()) = mail;
        QVERIFY(!invitation.isEmpty());
        const QString html = mailPart(invitation, "text/html");
        QVERIFY2(html.contains(QStringLiteral("<a href=\"") + link + QStringLiteral("\"")), qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("Sunrise &lt;Farms&gt; &amp; Co")), qPrintable(html));
        for (const QByteArray &mail : notices) {
            QVERIFY(mailPart(mail, "text/html").contains(QStringLiteral("Friday &lt;9am&gt; &amp; bring PPE")));
            QCOMPARE(mailHeader(mail, "Subject"), QByteArray("Inspection"));
        }
        Database db(backend.databaseUrl());
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM email_outbox WHERE delivered_at IS NULL")).toInteger(),
                 0);
    }

    // With an SMTP server configured the message goes there (and nowhere else).
    void invitationThroughSmtp()
    {
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        QTemporaryDir maildir;
        QProcess smtp;
        smtp.setProcessChannelMode(QProcess::ForwardedChannels);
        smtp.start(python, {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                            QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-c"),
                            QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir.path() + QStringLiteral("/box")});
        QVERIFY2(smtp.waitForStarted(10000), "python3-aiosmtpd must be installed (scripts/setup)");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, quint16(port));
                return s.waitForConnected(200);
            }(),
            15000);

        LocalBackend backend;
        const auto owner = mailOrganization(backend);
        QVERIFY(backend.start({QStringLiteral("--smtp-url"), QStringLiteral("smtp://127.0.0.1:%1").arg(port),
                               QStringLiteral("--mail-from"), QStringLiteral("Tilmora <invites@tilmora.example>")},
                              false));
        HttpClient client(backend.url(), backend.publishableKey());
        QVERIFY(!client.signIn(owner.email, owner.password).isNull());
        const HttpReply invite =
            client.postJson(QStringLiteral("/rest/v1/rpc/invite_to_organization"),
                            QJsonObject{{QStringLiteral("p_org"), owner.orgId},
                                        {QStringLiteral("p_email"), QStringLiteral("zoe@example.test")}});
        QCOMPARE(invite.status, 200);
        const QString box = maildir.path() + QStringLiteral("/box/new");
        QTRY_COMPARE_WITH_TIMEOUT(mailFiles(box).size(), 1, 20000);
        QByteArray received = mailFiles(box).first();
        received.replace("\r\n", "\n");
        received.replace("\n", "\r\n");
        QCOMPARE(mailHeader(received, "To"), QByteArray("zoe@example.test"));
        QVERIFY(mailHeader(received, "From").contains("invites@tilmora.example"));
        QVERIFY(mailPart(received, "text/html").contains(QStringLiteral("Sunrise &lt;Farms&gt; &amp; Co")));
        QVERIFY(mailFiles(backend.dataDir() + QStringLiteral("/mail")).isEmpty());
        backend.stop();
        smtp.terminate();
        QVERIFY(smtp.waitForFinished(10000));
    }
};

TL_TEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
