// The default purposes of a space type live twice: in the app, for the spaces
// people create, and in the database, for the spaces a published site plan creates.
// They must agree for every type, for a type neither knows, and for no type.
#include "Database.h"
#include "LocalBackend.h"
#include "TestMain.h"
#include "models/LocationType.h"

#include <QTest>

#include <algorithm>

class TestPurposeTables : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;

private slots:
    void appAndDatabaseGiveTheSameDefaults_data()
    {
        QTest::addColumn<QVariant>("type"); // invalid: no type
        for (const QString &type : LocationType::all())
            QTest::newRow(qPrintable(type)) << QVariant(type);
        QTest::newRow("no type") << QVariant();
        QTest::newRow("empty") << QVariant(QStringLiteral(""));
        QTest::newRow("capitalised") << QVariant(QStringLiteral("Drying_room"));
        QTest::newRow("unknown") << QVariant(QStringLiteral("barn"));
    }
    void appAndDatabaseGiveTheSameDefaults()
    {
        QFETCH(QVariant, type);
        const std::optional<QString> appType = !type.isValid() ? std::nullopt : std::optional(type.toString());
        const QSet<QString> app = LocationPurpose::defaults(appType);
        QStringList expected(app.begin(), app.end());
        std::sort(expected.begin(), expected.end());

        Database &db = m_backend.database();
        const QJsonValue stored = db.scalar(QStringLiteral("SELECT coalesce(string_agg(p, ',' ORDER BY p), '') "
                                                           "FROM unnest(public.tl_default_purposes($1::text)) p"),
                                            {type});
        QCOMPARE(stored.toString(), expected.join(u','));
    }
};

TL_TEST_GUILESS_MAIN(TestPurposeTables)
#include "tst_purposetables.moc"
