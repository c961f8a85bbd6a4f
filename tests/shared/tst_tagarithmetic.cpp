// The tag arithmetic that the app's forms and the local backend's tag
// procedures both link: one table per operation.
#include "TagArithmetic.h"
#include "TestMain.h"

#include <QtTest>

using namespace TagArithmetic;

namespace {
// A missing result is written as this marker in the tables.
const QString kNothing = QStringLiteral("<nothing>");

QString shown(const std::optional<QString> &value)
{
    return value ? *value : kNothing;
}
} // namespace

class TestTagArithmetic : public QObject
{
    Q_OBJECT

private slots:
    // Tags order by prefix, then digit-run length, then text: the order the counting walks.
    void tagOrderTable_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("before");
        QTest::newRow("99 before 100") << "AB99"
                                       << "AB100" << true;
        QTest::newRow("100 after 98") << "AB100"
                                      << "AB98" << false;
        QTest::newRow("same run length as text") << "AB100"
                                                 << "AB101" << true;
        QTest::newRow("padded run is longer") << "AB99"
                                              << "AB098" << true;
        QTest::newRow("prefix first") << "AA999"
                                      << "AB1" << true;
        QTest::newRow("no digits before a digit run of a longer prefix") << "AB"
                                                                         << "AB1" << true;
        QTest::newRow("equal") << "AB7"
                               << "AB7" << false;
        QTest::newRow("digits only") << "9"
                                     << "10" << true;
    }
    void tagOrderTable()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, before);
        QCOMPARE(TagArithmetic::tagBefore(a, b), before);
        // Every pair the walk meets is in order.
        if (before && a != b && TagArithmetic::tagCountBetween(a, b, 1000))
            QVERIFY(!TagArithmetic::tagBefore(b, a));
    }

    void nextTagTable_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "AB12"
                               << "AB13";
        QTest::newRow("carry") << "AB19"
                               << "AB20";
        QTest::newRow("run grows") << "AB99"
                                   << "AB100";
        QTest::newRow("leading zeros kept") << "A0099"
                                            << "A0100";
        QTest::newRow("digits only") << "999"
                                     << "1000";
        QTest::newRow("single nine") << "9"
                                     << "10";
        QTest::newRow("long run overflows into a new digit") << "A999999"
                                                             << "A1000000";
        QTest::newRow("beyond 64 bits") << "T99999999999999999999999"
                                        << "T100000000000000000000000";
        QTest::newRow("all zeros") << "000"
                                   << "001";
        QTest::newRow("only trailing run counts") << "X9Y9"
                                                  << "X9Y10";
        QTest::newRow("case kept") << "ab7"
                                   << "ab8";
        QTest::newRow("no trimming") << "AB12 " << kNothing;
        QTest::newRow("no digits") << "AB" << kNothing;
        QTest::newRow("empty") << "" << kNothing;
        QTest::newRow("arabic-indic digit") << QStringLiteral("AB\u0663") << kNothing;
        QTest::newRow("full-width digit") << QStringLiteral("AB\uFF13") << kNothing;
        QTest::newRow("fraction sign") << QStringLiteral("AB\u00BD") << kNothing;
        QTest::newRow("superscript two") << QStringLiteral("AB\u00B2") << kNothing;
    }
    void nextTagTable()
    {
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        QCOMPARE(shown(nextTag(tag)), expected);
    }

    void sequenceTable_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QStringList>("expected"); // empty: nothing
        QTest::newRow("trimmed, case kept") << " ab08 " << qint64(3) << QStringList{"ab08", "ab09", "ab10"};
        QTest::newRow("run grows") << "AB98" << qint64(3) << QStringList{"AB98", "AB99", "AB100"};
        QTest::newRow("one") << "AB1" << qint64(1) << QStringList{"AB1"};
        QTest::newRow("zero") << "AB1" << qint64(0) << QStringList{};
        QTest::newRow("negative") << "AB1" << qint64(-2) << QStringList{};
        QTest::newRow("line break not trimmed") << "AB1\n" << qint64(2) << QStringList{};
        QTest::newRow("tab trimmed") << "\tAB1\u00A0" << qint64(2) << QStringList{"AB1", "AB2"};
        QTest::newRow("empty prefix") << "0998" << qint64(3) << QStringList{"0998", "0999", "1000"};
        QTest::newRow("beyond the longest run") << "AB1" << kMaxSequence + 1 << QStringList{};
        QTest::newRow("largest integer") << "AB1" << std::numeric_limits<qint64>::max() << QStringList{};
    }
    void sequenceTable()
    {
        QFETCH(QString, first);
        QFETCH(qint64, count);
        QFETCH(QStringList, expected);
        const auto result = tagSequence(first, count);
        if (expected.isEmpty())
            QVERIFY(!result);
        else
            QCOMPARE(result.value_or(QStringList{QStringLiteral("<nothing>")}), expected);
    }

    void countTable_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("expected"); // -1: nothing
        QTest::newRow("trimmed and upper-cased") << "ab10"
                                                 << " AB12 " << qint64(100) << qint64(3);
        QTest::newRow("equal with cap 0") << "AB12"
                                          << "AB12" << qint64(0) << qint64(1);
        QTest::newRow("equal with negative cap") << "AB12"
                                                 << "ab12" << qint64(-5) << qint64(1);
        QTest::newRow("cap + 1 is the largest") << "AB1"
                                                << "AB4" << qint64(3) << qint64(4);
        QTest::newRow("past cap + 1") << "AB1"
                                      << "AB5" << qint64(3) << qint64(-1);
        QTest::newRow("cap 0, different tags") << "AB1"
                                               << "AB2" << qint64(0) << qint64(-1);
        QTest::newRow("last before first") << "AB12"
                                           << "AB10" << qint64(100) << qint64(-1);
        QTest::newRow("run grows") << "AB98"
                                   << "AB100" << qint64(10) << qint64(3);
        QTest::newRow("leading zeros the walk keeps") << "AB098"
                                                      << "AB100" << qint64(10) << qint64(3);
        QTest::newRow("leading zeros the walk never writes") << "AB98"
                                                             << "AB0100" << qint64(10) << qint64(-1);
        QTest::newRow("other prefix") << "AB12"
                                      << "CD14" << qint64(10) << qint64(-1);
        QTest::newRow("line breaks trimmed") << "\r\nAB1\u2028"
                                             << "AB3\u0085" << qint64(10) << qint64(3);
        QTest::newRow("no digit") << "AB"
                                  << "AB3" << qint64(10) << qint64(-1);
        QTest::newRow("empty last") << "AB1"
                                    << "" << qint64(10) << qint64(-1);
        QTest::newRow("empty prefix overflow") << "999999"
                                               << "1000001" << qint64(10) << qint64(3);
        QTest::newRow("assignment cap") << "1A00000001"
                                        << "1A00010001" << qint64(10001) << qint64(10001);
        QTest::newRow("assignment cap + 1") << "1A00000001"
                                            << "1A00010002" << qint64(10001) << qint64(10002);
        QTest::newRow("assignment past cap") << "1A00000001"
                                             << "1A00010003" << qint64(10001) << qint64(-1);
        QTest::newRow("largest cap, never met") << "AB12"
                                                << "AB11" << std::numeric_limits<qint64>::max() << qint64(-1);
    }
    void countTable()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(qint64, cap);
        QFETCH(qint64, expected);
        QCOMPARE(tagCountBetween(first, last, cap).value_or(-1), expected);
    }

    void expandTable_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last digits") << "ABC00123"
                                     << "45"
                                     << "ABC00145";
        QTest::newRow("trimmed, upper-cased") << "abc00123"
                                              << " 9 "
                                              << "ABC00129";
        QTest::newRow("as long as the run") << "ABC00123"
                                            << "00456"
                                            << "ABC00456";
        QTest::newRow("longer than the run") << "ABC00123"
                                             << "1234567"
                                             << "1234567";
        QTest::newRow("full tag") << "ABC00123"
                                  << "abc00200"
                                  << "ABC00200";
        QTest::newRow("not only digits") << "ABC00123"
                                         << "4A"
                                         << "4A";
        QTest::newRow("start without digits") << "ABC"
                                              << "45"
                                              << "45";
        QTest::newRow("empty start") << ""
                                     << "45"
                                     << "45";
        QTest::newRow("blank end") << "ABC00123"
                                   << " \t\u00A0\n"
                                   << kNothing;
        QTest::newRow("before the first") << "ABC00150"
                                          << "20"
                                          << "ABC00120";
        QTest::newRow("other script digits are not digits")
            << "ABC00123" << QStringLiteral("4\u0665") << QStringLiteral("4\u0665");
        QTest::newRow("digits-only start") << "00123"
                                           << "9"
                                           << "00129";
    }
    void expandTable()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, expected);
        QCOMPARE(shown(expandEndTag(start, end)), expected);
    }

    void normalizedTagTable_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case") << " ab100\n"
                                    << "AB100";
        QTest::newRow("full case mapping") << QStringLiteral("stra\u00DFe1") << "STRASSE1";
        QTest::newRow("ideographic space") << QStringLiteral("\u3000ab1\u3000") << "AB1";
    }
    void normalizedTagTable()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(normalizedTag(typed), expected);
    }

    void lotStages()
    {
        QCOMPARE(batchTagStages(), (QSet<QString>{"seed", "clone", "immature"}));
        QCOMPARE(lotTagsNeeded(0), 0);
        QCOMPARE(lotTagsNeeded(1), 1);
        QCOMPARE(lotTagsNeeded(100), 1);
        QCOMPARE(lotTagsNeeded(101), 2);
        QCOMPARE(lotTagsNeeded(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max() / 100 + 1);
    }

    void concurrentUse()
    {
        // Several threads use the stage set and the walk at once.
        QList<QThread *> threads;
        std::atomic<int> failures{0};
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&failures] {
                for (int n = 0; n < 50; ++n) {
                    if (!batchTagStages().contains(QStringLiteral("clone")) ||
                        tagCountBetween(QStringLiteral("AB1"), QStringLiteral("AB200"), 1000) != 200)
                        ++failures;
                }
            }));
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(failures.load(), 0);
    }
};

TL_TEST_GUILESS_MAIN(TestTagArithmetic)
#include "tst_tagarithmetic.moc"
