// The tag field's debounced, cancellable suggestions, its two modes and
// emphasis, and the list and range entry built on it.
#include "Tags/BulkTagEntryModel.h"
#include "Tags/TagAutocompleteModel.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcorotimer.h>

namespace {
// Answers every query with `answer` after `delayMs`, counting the calls.
class FakeSource : public TagSource
{
public:
    QStringList answer;
    int delayMs = 0;
    QStringList queries;
    bool ranges = true;
    QStringList expanded;
    QList<std::pair<QString, std::optional<QString>>> rangeCalls;

    QCoro::Task<QStringList> suggest(QString query) override
    {
        queries.append(query);
        const QStringList out = answer; // as it stands when asked
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        co_return out;
    }
    bool expandsRanges() const override { return ranges; }
    QCoro::Task<QStringList> expandRange(QString first, std::optional<QString> last) override
    {
        rangeCalls.append({first, last});
        const QStringList out = expanded;
        co_return out;
    }
};
} // namespace

class TestTagEntry : public QObject
{
    Q_OBJECT

private slots:
    void oneLookupPerTypingPause()
    {
        FakeSource source;
        source.answer = {"1A000123", "1A000124"};
        TagAutocompleteModel field;
        field.setSource(&source);
        field.setValue("1");
        field.setValue(" 12");
        QTest::qWait(50);
        field.setValue(" 123 ");
        QVERIFY(source.queries.isEmpty());
        QTRY_COMPARE(source.queries, QStringList{"123"});
        QTRY_COMPARE(field.suggestions(), source.answer);
        QTest::qWait(250);
        QCOMPARE(source.queries.size(), 1);
    }

    void shortQueriesClearAndAskNothing()
    {
        FakeSource source;
        source.answer = {"AB1"};
        TagAutocompleteModel field;
        field.setSource(&source);
        field.setValue("AB");
        QTRY_COMPARE(field.suggestions().size(), 1);
        field.setValue(" A ");
        QCOMPARE(field.suggestions(), QStringList());
        QTest::qWait(300);
        QCOMPARE(source.queries, QStringList{"AB"});
    }

    void aNewerTextDropsTheRunningLookup()
    {
        FakeSource source;
        source.delayMs = 150;
        source.answer = {"OLD1"};
        TagAutocompleteModel field;
        field.setSource(&source);
        field.setValue("OL");
        QTRY_VERIFY(field.busy());
        source.answer = {"NEW1"};
        field.setValue("NE");
        // The first answer arrives while the second text waits: it is dropped.
        QTRY_COMPARE(source.queries.size(), 2);
        QTRY_VERIFY(!field.busy());
        QCOMPARE(field.suggestions(), QStringList{"NEW1"});
    }

    void aFieldGoneBeforeTheAnswerIsLeftAlone()
    {
        FakeSource source;
        source.delayMs = 100;
        source.answer = {"AB1"};
        auto *field = new TagAutocompleteModel;
        field->setSource(&source);
        field->setValue("AB");
        QTRY_COMPARE(source.queries.size(), 1);
        delete field;
        QTest::qWait(200);
    }

    void keptSuggestions()
    {
        FakeSource source;
        source.answer = {"ab12", "AB123", "AB124", "XY1", "AB125", "AB126", "AB127", "AB128", "AB129", "AB123"};
        TagAutocompleteModel field;
        field.setSource(&source);
        field.setExclude({"XY1"});
        field.setValue("Ab12");
        // The typed tag itself and excluded tags are never offered.
        QTRY_COMPARE(field.suggestions().size(), 8);
        QVERIFY(!field.suggestions().contains("ab12"));
        QVERIFY(!field.suggestions().contains("XY1"));
        QCOMPARE(field.rows().size(), 6);
    }

    // A range typed by last digits sends the full tags the suggestions show.
    void resolvedTag_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("suggestions");
        QTest::addColumn<QString>("resolved");
        const QStringList run{"1A4000000277", "1A4000000278"};
        QTest::newRow("last digits of one tag") << "277" << run << "1A4000000277";
        QTest::newRow("lower case and blanks") << " 1a4000000278 " << run << "1A4000000278";
        QTest::newRow("a tag of its own")
            << "1A4000000277" << QStringList{"1A4000000277", "X1A4000000277"} << "1A4000000277";
        QTest::newRow("several tags end with it") << "7" << QStringList{"AB7", "AB17"} << "7";
        QTest::newRow("nothing suggested yet") << "281" << QStringList{} << "281";
        QTest::newRow("suggestion only contains it") << "27" << QStringList{"AB2771"} << "27";
        QTest::newRow("empty") << "" << run << "";
    }
    void resolvedTag()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, suggestions);
        QFETCH(QString, resolved);
        QCOMPARE(TagAutocompleteModel::resolvedTag(typed, suggestions), resolved);
    }

    void emphasis_data()
    {
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("last digits") << "1A4000000123"
                                     << "0123" << QStringList{"1A400000", "0123", ""};
        QTest::newRow("first occurrence") << "AB1212"
                                          << "12" << QStringList{"AB", "12", "12"};
        QTest::newRow("case ignored") << "ab100"
                                      << " B1 " << QStringList{"a", "b1", "00"};
        QTest::newRow("empty field") << "AB1"
                                     << "" << QStringList{"AB1", "", ""};
        QTest::newRow("no match") << "AB1"
                                  << "9" << QStringList{"AB1", "", ""};
        QTest::newRow("length changes") << QStringLiteral("\u00DF1") << "1"
                                        << QStringList{QStringLiteral("\u00DF1"), "", ""};
    }
    void emphasis()
    {
        QFETCH(QString, suggestion);
        QFETCH(QString, typed);
        QFETCH(QStringList, parts);
        QCOMPARE(TagAutocompleteModel::emphasis(suggestion, typed), parts);
    }

    void commitAndFillModes()
    {
        TagAutocompleteModel field;
        QSignalSpy committed(&field, &TagAutocompleteModel::committed);
        // Fill mode keeps the tag, upper-cased, and hands nothing on.
        field.commit(" ab100 ");
        QCOMPARE(field.value(), QStringLiteral("AB100"));
        QCOMPARE(committed.size(), 0);
        field.captured("cd1");
        QCOMPARE(field.value(), QStringLiteral("CD1"));

        field.setProperty("fillOnly", false);
        field.setValue(" ef7\n");
        QVERIFY(field.showAddButton());
        field.commitValue();
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed.at(0).at(0).toString(), QStringLiteral("EF7"));
        QCOMPARE(field.value(), QString());
        field.setValue("   ");
        QVERIFY(!field.showAddButton());
        field.commitValue();
        QCOMPARE(committed.size(), 1);
        field.pick("gh2");
        QCOMPARE(committed.at(1).at(0).toString(), QStringLiteral("GH2"));
    }

    void listEntryNeverAddsATagTwice()
    {
        BulkTagEntryModel entry;
        entry.addTag(" ab1 ");
        entry.addTag("AB1");
        entry.addTag("\t");
        entry.addMany({"ab2", "AB2", "ab1", " ab3"});
        QCOMPARE(entry.tags(), (QStringList{"AB1", "AB2", "AB3"}));
        QCOMPARE(entry.countText(), QStringLiteral("3 tags"));
        entry.removeTag("AB2");
        QCOMPARE(entry.tags(), (QStringList{"AB1", "AB3"}));
        entry.clear();
        QCOMPARE(entry.tags(), QStringList());
    }

    void rangeEntry()
    {
        FakeSource source;
        BulkTagEntryModel entry;
        entry.setSource(&source);
        entry.setProperty("mode", "range");
        QVERIFY(entry.rangeEntry());
        QVERIFY(!entry.canAddRange());
        QCOMPARE(entry.rangeHint(), QStringLiteral("Enter or scan a First tag to add a range."));

        // A last tag typed as its final digits is completed from the first tag.
        entry.setProperty("rangeFirst", " abc00123 ");
        entry.setProperty("rangeLast", "45");
        QCOMPARE(entry.rangeHint(), QStringLiteral("Adds every tag between the two (inclusive)."));
        entry.addRange();
        QTRY_VERIFY(!entry.rangeBusy());
        QCOMPARE(source.rangeCalls.last().first, QStringLiteral("ABC00123"));
        QCOMPARE(source.rangeCalls.last().second, std::optional<QString>("ABC00145"));
        QCOMPARE(entry.rangeError(), QStringLiteral("No tags between ABC00123 and ABC00145."));

        source.expanded = {"ABC00123", "abc00124"};
        entry.addRange();
        QTRY_VERIFY(!entry.rangeBusy());
        QCOMPARE(entry.tags(), (QStringList{"ABC00123", "ABC00124"}));
        QCOMPARE(entry.rangeError(), QString());
        QCOMPARE(entry.property("rangeFirst").toString(), QString());

        entry.setProperty("rangeFirst", "ABC00123");
        entry.addRange();
        QTRY_VERIFY(!entry.rangeBusy());
        QCOMPARE(source.rangeCalls.last().second, std::nullopt);
        QCOMPARE(entry.rangeError(), QStringLiteral("Those tags are already added."));
        QCOMPARE(entry.property("rangeFirst").toString(), QStringLiteral("ABC00123"));

        source.expanded = {};
        entry.addRange();
        QTRY_VERIFY(!entry.rangeBusy());
        QCOMPARE(entry.rangeError(), QStringLiteral("No tags at or after ABC00123 in this list."));

        // Without ranges from its source the entry is a list entry only.
        source.ranges = false;
        QVERIFY(!entry.rangeEntry());
    }
};

TL_TEST_MAIN(TestTagEntry)
#include "tst_tagentry.moc"
