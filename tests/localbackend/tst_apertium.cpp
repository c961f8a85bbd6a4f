#include "TestMain.h"
#include "handlers/Apertium.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace std::chrono_literals;

// The Apertium runner against stand-in scripts: a failed or slow probe is tried
// again, and a time-out ends the whole pipeline.
class TestApertium : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A stand-in `apertium` whose mode listing runs `listing` (with $COUNT the
    // number of earlier listings) and whose translation runs `translation`.
    QString script(const QString &name, const QByteArray &listing, const QByteArray &translation)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "if [ \"$1\" = -l ]; then\n"
                   "  COUNT=$(cat \"$0.count\" 2>/dev/null || echo 0)\n"
                   "  echo $((COUNT + 1)) > \"$0.count\"\n" +
                   listing +
                   "\n  exit 0\n"
                   "fi\n" +
                   translation + "\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    static bool alive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // A zombie has ended; only its parent has not collected it yet.
        const QByteArray text = stat.readAll();
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void probeIsRetriedAfterAFailure_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::newRow("first listing fails") << QByteArray("[ \"$COUNT\" = 0 ] && exit 3\necho eng-spa");
        QTest::newRow("first listing hangs") << QByteArray("[ \"$COUNT\" = 0 ] && exec sleep 30\necho eng-spa");
        QTest::newRow("first listing lacks the pair") << QByteArray("[ \"$COUNT\" = 0 ] && { echo eng-cat; exit 0; }\n"
                                                                    "echo en-es");
    }
    void probeIsRetriedAfterAFailure()
    {
        QFETCH(QByteArray, listing);
        const QString program =
            script(QStringLiteral("probe-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'), listing, "cat");
        // Long enough for a shell to start on a loaded machine; the hanging row waits it out once.
        Apertium::ModeProbe probe(program, 2s);
        QVERIFY(!probe.englishToSpanish());
        const QString found = probe.englishToSpanish().value_or(QString());
        QVERIFY(found == QStringLiteral("eng-spa") || found == QStringLiteral("en-es"));
        // Found once, never asked again.
        QFile::remove(program);
        QCOMPARE(probe.englishToSpanish().value_or(QString()), found);
    }

    void translatesEachParagraph()
    {
        const QString program = script(QStringLiteral("agua"), "echo eng-spa", "sed s/water/agua/");
        const auto out = Apertium::translate(program, QStringLiteral("eng-spa"), {"water", "a & <b>"}, 5s);
        QCOMPARE(out.value_or(QStringList()), QStringList({"agua", "a & <b>"}));
    }

    void timeOutEndsThePipeline()
    {
        const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
        const QString program =
            script(QStringLiteral("hang"), "echo eng-spa", "sleep 30 &\necho $! > \"$dir/child.pid\"\nwait");
        // Long enough for the script to start its child and note it on a loaded machine.
        QVERIFY(!Apertium::translate(program, QStringLiteral("eng-spa"), {"water"}, 2s));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 child = file.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(child), 3000);
    }
};

TL_TEST_GUILESS_MAIN(TestApertium)
#include "tst_apertium.moc"
