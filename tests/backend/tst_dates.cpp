// The two timestamp readers: strict for rows, lenient for crew answers.
#include "TestMain.h"
#include "backend/SupabaseClient.h"

#include <QTest>
#include <QTimeZone>

class DatesTest : public QObject
{
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("strict");  // invalid = refused
        QTest::addColumn<QDateTime>("lenient"); // invalid = nothing

        const auto utc = [](int h, int m, int s, int ms = 0) {
            return QDateTime(QDate(2024, 6, 1), QTime(h, m, s, ms), QTimeZone::utc());
        };
        const QDateTime none;
        QTest::newRow("six fraction digits")
            << "2024-06-01T08:30:00.123456+00:00" << utc(8, 30, 0, 123) << utc(8, 30, 0, 123);
        QTest::newRow("nine fraction digits")
            << "2024-06-01T08:30:00.123456789+00:00" << utc(8, 30, 0, 123) << utc(8, 30, 0, 123);
        QTest::newRow("no fraction") << "2024-06-01T08:30:00+00:00" << utc(8, 30, 0) << utc(8, 30, 0);
        QTest::newRow("other offset") << "2024-06-01T10:30:00+02:00" << utc(8, 30, 0) << utc(8, 30, 0);
        QTest::newRow("calendar date") << "2024-06-01" << QDate(2024, 6, 1).startOfDay() << none;
        QTest::newRow("zulu") << "2024-06-01T08:30:00Z" << none << utc(8, 30, 0);
        QTest::newRow("zulu with milliseconds") << "2024-06-01T08:30:00.000Z" << none << utc(8, 30, 0);
        QTest::newRow("three fraction digits with offset") << "2024-06-01T08:30:00.123+00:00" << none << none;
        QTest::newRow("compact offset (ISO 8601)") << "2024-06-01T10:30:00+0200" << none << utc(8, 30, 0);
        QTest::newRow("day first") << "01/06/2024" << none << none;
        QTest::newRow("word") << "soon" << none << none;
        QTest::newRow("impossible day") << "2024-02-30" << none << none;
        QTest::newRow("trailing text") << "2024-06-01T08:30:00+00:00x" << none << none;
    }
    void readers()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, strict);
        QFETCH(QDateTime, lenient);
        if (strict.isValid()) {
            QCOMPARE(SupabaseClient::decodeFlexibleDate(text), strict);
        } else {
            try {
                SupabaseClient::decodeFlexibleDate(text);
                QFAIL("accepted");
            } catch (const DecodingError &e) {
                QCOMPARE(e.kind(), DecodingError::Kind::DataCorrupted);
                QCOMPARE(e.reason(), QStringLiteral("Unparseable date: ") + text);
            }
        }
        const auto parsed = SupabaseClient::parseTimestamp(text);
        QCOMPARE(parsed.has_value(), lenient.isValid());
        if (parsed)
            QCOMPARE(*parsed, lenient);
    }

    void aNumberIsATypeError()
    {
        try {
            SupabaseClient::decodeFlexibleDate(QJsonValue(1717230600));
            QFAIL("accepted");
        } catch (const DecodingError &e) {
            QCOMPARE(e.kind(), DecodingError::Kind::TypeMismatch);
        }
    }
};

TL_TEST_GUILESS_MAIN(DatesTest)
#include "tst_dates.moc"
