// Counts and the history's undo as people use them: a count with a mismatch,
// flagged as soon as it is typed, completed after its confirmation; and an
// entry of the history undone from its row. The finished count's summary is
// saved as text where the person chooses.
#include "Counts/CountSessionDetailViewModel.h"
#include "Database.h"
#include "History/HistoryViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "shell/DeviceSource.h"
#include "shell/Router.h"

#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QtTest>
#include <functional>

class TestCountsUse : public QObject
{
    Q_OBJECT
    UseSession use;

    // The model of the shown screen of that type (a view's own model is a child of its root item).
    template <typename T> T *shownModel()
    {
        T *found = nullptr;
        const std::function<T *(QQuickItem *)> search = [&search](QQuickItem *item) -> T * {
            if (!item || !item->isVisible())
                return nullptr;
            if (T *model = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
                return model;
            for (QQuickItem *child : item->childItems())
                if (T *model = search(child))
                    return model;
            return nullptr;
        };
        use.waitFor(
            [&] {
                found = use.window() ? search(use.window()->contentItem()) : nullptr;
                return found != nullptr;
            },
            QString::fromLatin1(T::staticMetaObject.className()));
        return found;
    }

    // The owner's open count, shown: its id, or empty.
    QString openInProgressCount(Database &db)
    {
        const QString id =
            db.scalar(QStringLiteral("SELECT s.id::text FROM physical_count_sessions s JOIN organization_memberships m "
                                     "ON m.organization_id = s.organization_id JOIN auth.users u ON u.id = m.user_id "
                                     "WHERE u.email = $1 AND s.status = 'in_progress' LIMIT 1"),
                      {use.email(DemoUser::Owner)})
                .toString();
        if (!id.isEmpty())
            Router::shared().push(QStringLiteral("CountSessionDetailView"), {{QStringLiteral("sessionId"), id}});
        return id;
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    // A count past 2^31 and past 2^53, typed as a person types it, reaches the column
    // to its last digit and shows as typed, without a raw range error.
    void aVeryLargeCountIsSavedAsTyped()
    {
        Database db(use.backend().databaseUrl());
        QVERIFY(!openInProgressCount(db).isEmpty());
        auto *vm = shownModel<CountSessionDetailViewModel>();
        QVERIFY(vm);
        QVERIFY(use.waitFor([vm] { return vm->entriesLoaded() && vm->entryCount() > 0; }, QStringLiteral("the count")));
        const QString entry = vm->entryIds().first();
        const QString field =
            vm->entryData(entry).value(QStringLiteral("name")).toString() + QStringLiteral(", Counted");
        QVERIFY(use.type(field, QStringLiteral("9007199254740993")));
        QVERIFY(use.press(Qt::Key_Return));
        QVERIFY(use.waitFor(
            [&] {
                return db.scalar(QStringLiteral("SELECT counted_count::text FROM physical_count_entries WHERE id = $1"),
                                 {entry})
                           .toString() == QLatin1String("9007199254740993");
            },
            QStringLiteral("the count in the column")));
        // The screen learns of the save when its answer arrives, after the column holds it.
        QVERIFY(use.waitFor(
            [vm, entry] {
                return vm->entryData(entry).value(QStringLiteral("countedText")).toString() ==
                       QLatin1String("9007199254740993");
            },
            QStringLiteral("the saved count on the screen")));
        QCOMPARE(vm->errorText(), QString());
        // Saved: the row's save button gives way to its badge.
        QVERIFY(use.waitForText(vm->entryData(entry).value(QStringLiteral("mismatch")).toString()));
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    // A count typed and left by Tab, or by a click on the next row's field, is saved
    // as a Return saves it: leaving the field never loses what was typed.
    void aCountLeftByTabOrClickIsSaved_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("Tab") << true;
        QTest::newRow("a click on the next field") << false;
    }
    void aCountLeftByTabOrClickIsSaved()
    {
        QFETCH(bool, byTab);
        Database db(use.backend().databaseUrl());
        QVERIFY(!openInProgressCount(db).isEmpty());
        auto *vm = shownModel<CountSessionDetailViewModel>();
        QVERIFY(vm);
        QVERIFY(use.waitFor([vm] { return vm->entriesLoaded() && vm->entryCount() > 1; }, QStringLiteral("the count")));
        const QString entry = vm->entryIds().at(byTab ? 0 : 1);
        const QString next = vm->entryIds().at(byTab ? 1 : 0);
        // A number the row does not hold yet, so leaving the field has something to save.
        const qint64 typed =
            vm->entryData(entry).value(QStringLiteral("countedText")).toString() == QLatin1String("35") ? 36 : 35;
        QVERIFY(use.type(vm->entryData(entry).value(QStringLiteral("name")).toString() + QStringLiteral(", Counted"),
                         QString::number(typed)));
        if (byTab)
            QVERIFY(use.press(Qt::Key_Tab));
        else
            QVERIFY(
                use.click(vm->entryData(next).value(QStringLiteral("name")).toString() + QStringLiteral(", Counted")));
        QVERIFY(use.waitFor(
            [&] {
                return db.scalar(QStringLiteral("SELECT counted_count::text FROM physical_count_entries WHERE id = $1"),
                                 {entry})
                           .toString() == QString::number(typed);
            },
            QStringLiteral("the count in the column")));
        QVERIFY(use.waitFor(
            [vm, entry, typed] {
                return vm->entryData(entry).value(QStringLiteral("countedText")).toString() == QString::number(typed);
            },
            QStringLiteral("the saved count on the screen")));
        QCOMPARE(vm->errorText(), QString());
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void countWithAMismatch()
    {
        Database db(use.backend().databaseUrl());
        const QString id = openInProgressCount(db);
        QVERIFY(!id.isEmpty());
        auto *vm = shownModel<CountSessionDetailViewModel>();
        QVERIFY(vm);
        QVERIFY(use.waitFor([vm] { return vm->entriesLoaded() && vm->entryCount() > 0; }, QStringLiteral("the count")));

        bool first = true;
        for (const QString &entry : vm->entryIds()) {
            const QVariantMap row = vm->entryData(entry);
            const qint64 expected = row.value(QStringLiteral("expected")).toLongLong();
            // The first space holds one plant more than expected.
            const qint64 counted = first ? expected + 1 : expected;
            const QString field = row.value(QStringLiteral("name")).toString() + QStringLiteral(", Counted");
            QVERIFY(use.type(field, QString::number(counted)));
            QVERIFY(use.press(Qt::Key_Return));
            QVERIFY(use.waitFor([vm, entry] { return vm->entryData(entry).value(QStringLiteral("counted")).isValid(); },
                                QStringLiteral("the saved count")));
            if (first)
                QVERIFY(use.waitForText(QStringLiteral("1 more than expected")));
            first = false;
        }
        QVERIFY(use.click(QStringLiteral("Complete count")));
        QVERIFY(use.waitForText(QStringLiteral("Complete count?")));
        QVERIFY(
            use.waitForText(QStringLiteral("1 counted space doesn't match what was expected. Completing records "
                                           "the count and its discrepancies. Counts can't be changed afterwards.")));
        QVERIFY(use.click(QStringLiteral("Complete count")));
        QVERIFY(use.waitFor([vm] { return vm->status() == QLatin1String("completed"); }, QStringLiteral("completion")));
        QCOMPARE(db.scalar(QStringLiteral("SELECT status FROM physical_count_sessions WHERE id = $1"), {id}).toString(),
                 QStringLiteral("completed"));

        // The finished count's summary, saved where the person chooses.
        QTemporaryDir folder;
        const QString summary = folder.filePath(QStringLiteral("count-summary.txt"));
        QVERIFY(use.click(QStringLiteral("Share summary")));
        QVERIFY(use.click(QStringLiteral("Save as text...")));
        QVERIFY(use.chooseFile(summary));
        QVERIFY(use.waitForText(QStringLiteral("Summary saved.")));
        QVERIFY(QFileInfo(summary).size() > 0);
        QFile written(summary);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray summaryBytes = written.readAll();

        // Saved again over a file that is there (from the menu, which has closed by
        // then): asked first; cancelled, the file keeps what it held; replaced, it
        // holds the summary.
        const QString kept = folder.filePath(QStringLiteral("kept.txt"));
        for (const bool replace : {false, true}) {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Keep this.\n");
            file.close();
            QVERIFY(use.click(QStringLiteral("Share summary")));
            QVERIFY(use.click(QStringLiteral("Save as text...")));
            QVERIFY(use.saveOver(kept, replace));
            if (replace)
                QVERIFY(use.waitFor(
                    [&] {
                        QFile again(kept);
                        return again.open(QIODevice::ReadOnly) && again.readAll() == summaryBytes;
                    },
                    QStringLiteral("the summary saved over the file")));
        }
        QVERIFY(use.click(QStringLiteral("Back")));
    }

    void undoFromTheHistory()
    {
        Router::shared().push(QStringLiteral("HistoryView"));
        auto *vm = shownModel<HistoryViewModel>();
        QVERIFY(vm);
        QVERIFY(use.click(QStringLiteral("Undo")));
        QVERIFY(use.waitFor([vm] { return vm->canConfirmUndo(); }, QStringLiteral("the undo preview")));
        QVERIFY(use.click(vm->undoConfirmLabel()));
        QVERIFY(use.waitFor([vm] { return !vm->flash().isEmpty(); }, QStringLiteral("the undo's sentence")));
        QVERIFY(use.waitForText(vm->flash()));
        Database db(use.backend().databaseUrl());
        QCOMPARE(db.scalar(QStringLiteral("SELECT source FROM history_operations WHERE type = 'history.undo' "
                                          "ORDER BY occurred_at DESC LIMIT 1"))
                     .toString(),
                 DeviceSource::name());
    }

    void fits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1920 px") << QSize(1920, 1080);
    }
    void fits()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestCountsUse)
#include "tst_countsuse.moc"
