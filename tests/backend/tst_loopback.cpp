// Which backends the client speaks HTTP/2 to with prior knowledge: plain http
// on this computer only, unless a server that speaks HTTP/1.1 alone holds it off.
#include "TestMain.h"
#include "backend/Loopback.h"

#include <QNetworkRequest>
#include <QTest>
#include <QUrl>

#include <optional>

class TestLoopback : public QObject
{
    Q_OBJECT

private slots:
    void http2OnlyForPlainHttpOnThisComputer_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("direct");
        QTest::newRow("IPv4 loopback") << "http://127.0.0.1:54321/rest/v1/premises" << false << true;
        QTest::newRow("another IPv4 loopback") << "http://127.0.0.2:54321/" << false << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:54321/" << false << true;
        QTest::newRow("localhost") << "http://LocalHost:54321/" << false << true;
        QTest::newRow("held off by an HTTP/1.1 server") << "http://127.0.0.1:54321/" << true << false;
        QTest::newRow("https keeps the default") << "https://127.0.0.1:54321/" << false << false;
        QTest::newRow("hosted service") << "https://project.example.com/rest/v1/premises" << false << false;
        QTest::newRow("plain http elsewhere") << "http://10.0.0.5:54321/" << false << false;
        QTest::newRow("a name that only starts like it") << "http://localhost.example.com/" << false << false;
    }

    void http2OnlyForPlainHttpOnThisComputer()
    {
        QFETCH(QString, url);
        QFETCH(bool, held);
        QFETCH(bool, direct);
        std::optional<LoopbackHttp1Hold> hold;
        if (held)
            hold.emplace();
        QNetworkRequest request{QUrl(url)};
        useHttp2OnLoopback(request);
        QCOMPARE(request.attribute(QNetworkRequest::Http2DirectAttribute).toBool(), direct);
        QCOMPARE(request.attribute(QNetworkRequest::Http2CleartextAllowedAttribute).toBool(), direct);
    }
};

TL_TEST_GUILESS_MAIN(TestLoopback)
#include "tst_loopback.moc"
