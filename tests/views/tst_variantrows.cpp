// The rows model of screens whose rows are worked out in C++: a row that changes
// is changed in place, rows that come or go are removed and inserted one by one
// (so a list keeps where it was scrolled to), anything else starts afresh.
#include "TestMain.h"
#include "VariantRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

QList<QVariantMap> variantRows(const QStringList &ids, const QString &status = QStringLiteral("open"))
{
    QList<QVariantMap> rows;
    for (const QString &id : ids)
        rows.append({{QStringLiteral("id"), id}, {QStringLiteral("status"), status + u'-' + id}});
    return rows;
}

QStringList variantIds(const VariantRowsModel &model)
{
    QStringList ids;
    for (const QVariantMap &row : model.rows())
        ids.append(row.value(QStringLiteral("id")).toString());
    return ids;
}

} // namespace

class TestVariantRows : public QObject
{
    Q_OBJECT

private slots:
    void edits_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::newRow("same rows") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << false << 0 << 0;
        QTest::newRow("one entered and gone")
            << QStringList{"a", "b", "c", "d"} << QStringList{"a", "c", "d"} << false << 1 << 0;
        QTest::newRow("one arrives between") << QStringList{"a", "c"} << QStringList{"a", "b", "c"} << false << 0 << 1;
        QTest::newRow("gone and arrived")
            << QStringList{"a", "b", "c"} << QStringList{"x", "a", "c", "y"} << false << 1 << 2;
        QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << false << 2 << 0;
        QTest::newRow("reordered starts afresh")
            << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << true << 0 << 0;
        QTest::newRow("a key twice starts afresh") << QStringList{"a", "b"} << QStringList{"a", "a"} << true << 0 << 0;
    }
    void edits()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, reset);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        VariantRowsModel model({QStringLiteral("id"), QStringLiteral("status")}, QStringLiteral("id"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(variantRows(before));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy insertions(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows(variantRows(after, QStringLiteral("entered")));
        QCOMPARE(variantIds(model), after);
        QCOMPARE(resets.size(), reset ? 1 : 0);
        QCOMPARE(removals.size(), removed);
        QCOMPARE(insertions.size(), inserted);
        if (!reset)
            for (int i = 0; i < model.count(); ++i)
                QCOMPARE(model.get(i).value(QStringLiteral("status")).toString(), "entered-" + after.at(i));
        if (!reset && before == after)
            QCOMPARE(changes.size(), int(after.size()));
    }
};

TL_TEST_MAIN(TestVariantRows)
#include "tst_variantrows.moc"
