#include "TestMain.h"
#include "backend/RuntimeConfig.h"
#include "shell/Appearance.h"
#include "shell/ExternalOpen.h"
#include "shell/MacAppInstall.h"
#include "shell/ReleaseNotes.h"
#include "shell/SettingsKeys.h"
#include "shell/Symbols.h"
#include "shell/UpdateCheck.h"

#include "AwaitTask.h"
#include "RecordingServer.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

// Release notes, the update check, the move to the programs folder, the
// appearance setting and the symbol table.
class TestAppShellParts : public QObject
{
    Q_OBJECT

    static QByteArray notes(const QByteArray &releases) { return "{\"releases\": [" + releases + "]}"; }

private slots:
    // Opening a file says whether a program took it: the opener's failure (no
    // program for the type), its absence, and its success.
    void openingSaysWhetherAProgramTookTheFile_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("opened");
        QTest::newRow("no program for the type") << QStringLiteral("exit 3") << false;
        QTest::newRow("no opener at all") << QString() << false;
        QTest::newRow("a program took it") << QStringLiteral("exit 0") << true;
    }
    void openingSaysWhetherAProgramTookTheFile()
    {
#ifndef Q_OS_LINUX
        QSKIP("the desktop's own opener answers at once elsewhere");
#endif
        QFETCH(QString, opener);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        if (!opener.isEmpty()) {
            QFile script(dir.filePath(QStringLiteral("xdg-open")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + opener.toUtf8() + "\n");
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8());
        QObject context;
        std::optional<bool> answer;
        ExternalOpen::open(QUrl::fromLocalFile(dir.filePath(QStringLiteral("worksheet.pdf"))), &context,
                           [&answer](bool ok) { answer = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 6000);
        qputenv("PATH", path);
        QCOMPARE(*answer, opened);
    }

    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void releaseNotesAreAllOrNothing()
    {
        const QByteArray good =
            "{\"version\": \"1.2\", \"date\": \"2025-01-05\", \"title\": \"T\", \"items\": [\"a\", \"b\"]}";
        const QByteArray twin = "{\"version\": \"1.2\", \"date\": \"soon\", \"title\": \"U\", \"items\": []}";
        const QByteArray untitled = "{\"version\": \"1.1\", \"date\": \"2024-12-01\", \"items\": []}";

        const auto all = ReleaseNotes::parse(notes(good + "," + twin));
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.first().items, QStringList({"a", "b"}));
        QCOMPARE(ReleaseNotes::currentRelease(all, "1.2")->title, QStringLiteral("T")); // the first of two
        QVERIFY(!ReleaseNotes::currentRelease(all, "1.3"));

        QVERIFY(ReleaseNotes::parse(notes(good + "," + untitled)).isEmpty());
        QVERIFY(ReleaseNotes::parse("not json").isEmpty());
        QVERIFY(ReleaseNotes::parse("{}").isEmpty());

        QCOMPARE(all.first().formattedDate(QLocale(QLocale::English, QLocale::UnitedStates)),
                 QStringLiteral("Jan 5, 2025"));
        // The locale's own order and month names, not the English pattern.
        QCOMPARE(all.first().formattedDate(QLocale(QLocale::Spanish, QLocale::Spain)), QStringLiteral("5 ene 2025"));
        QCOMPARE(all.last().formattedDate(), QStringLiteral("soon"));
    }

    void unseenRelease()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        const auto all = ReleaseNotes::parse(
            notes("{\"version\": \"2.0\", \"date\": \"2026-01-01\", \"title\": \"T\", \"items\": []}"));
        QVERIFY(ReleaseNotes::hasUnseenRelease(all, "2.0", settings));
        ReleaseNotes::markSeen("2.0", settings);
        QVERIFY(!ReleaseNotes::hasUnseenRelease(all, "2.0", settings));
        // No entry for the installed version: nothing to show.
        settings.setValue(SettingsKeys::kWhatsNewLastSeenVersion, "1.0");
        QVERIFY(!ReleaseNotes::hasUnseenRelease(all, "2.1", settings));
    }

    void shippedNotesDecode()
    {
        QFile file(QString::fromLatin1(ReleaseNotes::kResource));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!ReleaseNotes::parse(file.readAll()).isEmpty());
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("1.10 > 1.9") << "1.10"
                                    << "1.9" << 1;
        QTest::newRow("1.4 = 1.4") << "1.4"
                                   << "1.4" << 0;
        QTest::newRow("1.3 < 1.4") << "1.3"
                                   << "1.4" << -1;
        QTest::newRow("2.0.1 > 2.0") << "2.0.1"
                                     << "2.0" << 1;
        QTest::newRow("long runs") << "1.123456789012345678901"
                                   << "1.99" << 1;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateCheck::compareVersions(a, b), order);
        QCOMPARE(UpdateCheck::compareVersions(b, a), -order);
    }

    void lookupAnswers_data()
    {
        using Kind = UpdateCheck::Status::Kind;
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("newer, https") << QByteArray("{\"results\": [{\"version\": \"1.10\", \"trackViewUrl\": "
                                                    "\"https://store.example/app\", \"releaseNotes\": \"Fixes\"}]}")
                                      << int(Kind::Available) << "";
        QTest::newRow("same version")
            << QByteArray("{\"results\": [{\"version\": \"1.9\", \"trackViewUrl\": \"https://store.example/app\"}]}")
            << int(Kind::UpToDate) << "";
        QTest::newRow("older")
            << QByteArray("{\"results\": [{\"version\": \"1.3\", \"trackViewUrl\": \"https://s.example/a\"}]}")
            << int(Kind::UpToDate) << "";
        QTest::newRow("newer, plain http page is never offered")
            << QByteArray("{\"results\": [{\"version\": \"2.0\", \"trackViewUrl\": \"http://store.example/app\"}]}")
            << int(Kind::UpToDate) << "";
        QTest::newRow("newer, not a URL")
            << QByteArray("{\"results\": [{\"version\": \"2.0\", \"trackViewUrl\": \"::\"}]}") << int(Kind::UpToDate)
            << "";
        QTest::newRow("newer, a script page")
            << QByteArray("{\"results\": [{\"version\": \"2.0\", \"trackViewUrl\": \"javascript:alert(1)\"}]}")
            << int(Kind::UpToDate) << "";
        QTest::newRow("no records") << QByteArray("{\"results\": []}") << int(Kind::Unavailable)
                                    << UpdateCheck::kNotPublished;
        QTest::newRow("no page address") << QByteArray("{\"results\": [{\"version\": \"2.0\"}]}")
                                         << int(Kind::Unavailable) << UpdateCheck::kCheckConnection;
        QTest::newRow("error page") << QByteArray("<html>502</html>") << int(Kind::Unavailable)
                                    << UpdateCheck::kCheckConnection;
    }

    void lookupAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, message);
        const auto status = UpdateCheck::evaluate(body, QStringLiteral("1.9"));
        QCOMPARE(int(status.kind), kind);
        QCOMPARE(status.message, message);
        if (status.kind == UpdateCheck::Status::Kind::Available) {
            QCOMPARE(status.url.scheme(), QStringLiteral("https"));
            QCOMPARE(status.notes, QStringLiteral("Fixes"));
        }
    }

    void lookupAddress()
    {
        QCOMPARE(UpdateCheck::lookupUrl("https://lookup.example", "com.a b&c").toString(QUrl::FullyEncoded),
                 QStringLiteral("https://lookup.example/lookup?bundleId=com.a%20b%26c"));
        QCOMPARE(UpdateCheck::lookupUrl("https://lookup.example/store/", "com.x").toString(),
                 QStringLiteral("https://lookup.example/store/lookup?bundleId=com.x"));
        QCOMPARE(UpdateCheck::lookupUrl("http://127.0.0.1:54321", "x").toString(),
                 QStringLiteral("http://127.0.0.1:54321/lookup?bundleId=x"));
        QVERIFY(UpdateCheck::lookupUrl("http://lookup.example", "x").isEmpty());
        QVERIFY(UpdateCheck::lookupUrl("not a url", "x").isEmpty());
    }

    // A lookup server that takes the request and never answers: the time-out
    // aborts the reply, which keeps using itself after its finished() signal,
    // so the check must not delete it while that signal is still being sent.
    void silentLookupTimesOut()
    {
        RecordingServer server;
        server.setHandler([](const RecordingServer::Request &) {
            RecordingServer::Response held;
            held.hold = true;
            return held;
        });
        QNetworkAccessManager network;
        bool signalling = false;
        bool deletedWhileSignalling = false;
        QPointer<QNetworkReply> seen;
        connect(&network, &QNetworkAccessManager::finished, &network, [&](QNetworkReply *reply) {
            seen = reply;
            signalling = true;
            QTimer::singleShot(0, &network, [&] { signalling = false; });
            connect(reply, &QObject::destroyed, &network, [&] { deletedWhileSignalling = signalling; });
        });
        const auto status = awaitTask(UpdateCheck::check(&network, server.url().toString(), "com.x",
                                                         QStringLiteral("1.0"), std::chrono::milliseconds(200)));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(int(status.kind), int(UpdateCheck::Status::Kind::Unavailable));
        QCOMPARE(status.message, QString::fromUtf8(UpdateCheck::kCheckConnection));
        QTRY_VERIFY(!seen);
        QVERIFY(!deletedWhileSignalling);
    }

    void installOfferOncePerLocation()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        const QString target = dir.filePath("opt/Tilmora");
        QVERIFY(!MacAppInstall::shouldOfferInstall(target, target, settings));
        QVERIFY(MacAppInstall::shouldOfferInstall("/home/a/Downloads/Tilmora", target, settings));
        MacAppInstall::dismissForCurrentLocation("/home/a/Downloads/Tilmora", settings);
        QVERIFY(!MacAppInstall::shouldOfferInstall("/home/a/Downloads/Tilmora", target, settings));
        QVERIFY(MacAppInstall::shouldOfferInstall("/home/a/Desktop/Tilmora", target, settings));
        // Without an expected home (every platform but the Mac) nothing is offered.
        QVERIFY(!MacAppInstall::shouldOfferInstall("/home/a/Desktop/Tilmora", QString(), settings));
#ifndef Q_OS_MACOS
        QVERIFY(MacAppInstall::applicationsTarget().isEmpty());
#endif
    }

    void installCopiesAndReplaces()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("Downloads/Tilmora");
        QVERIFY(QDir().mkpath(source + "/lib"));
        QFile program(source + "/Tilmora");
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        QFile lib(source + "/lib/libx.so");
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.write("x");
        lib.close();

        const QString target = dir.filePath("opt/Tilmora");
        QVERIFY(QDir().mkpath(target + "/stale"));
        const QString entries = dir.filePath("applications");

        MacAppInstall::install(source, target, "Tilmora", entries);
        QVERIFY(QFile::exists(target + "/Tilmora"));
        QVERIFY(QFileInfo(target + "/Tilmora").isExecutable());
        QVERIFY(QFile::exists(target + "/lib/libx.so"));
        QVERIFY(!QFile::exists(target + "/stale"));  // the old copy is replaced whole
        QVERIFY(QFile::exists(source + "/Tilmora")); // the running copy is untouched
        QFile entry(entries + "/tilmora.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("Exec=\"" + (target + "/Tilmora").toUtf8() + "\""));
    }

    void installNeverDeletesTheRunningCopy()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("opt/Tilmora");
        QVERIFY(QDir().mkpath(target + "/bin"));
        QVERIFY_THROWS_EXCEPTION(MacAppInstall::InstallError,
                                 MacAppInstall::install(target + "/bin", target, "Tilmora", {}));
        QVERIFY(QFileInfo::exists(target + "/bin"));
        QVERIFY_THROWS_EXCEPTION(MacAppInstall::InstallError, MacAppInstall::install(target, target + "/bin/x"));
        QVERIFY(QFileInfo::exists(target + "/bin"));
    }

    void installFailureLeavesNothing()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("src");
        QVERIFY(QDir().mkpath(source));
        QFile unreadable(source + "/secret");
        QVERIFY(unreadable.open(QIODevice::WriteOnly));
        unreadable.close();
        unreadable.setPermissions(QFileDevice::Permissions());
        if (QFile(source + "/secret").open(QIODevice::ReadOnly))
            QSKIP("running with permissions that read any file");
        const QString target = dir.filePath("opt/Tilmora");
        QVERIFY_THROWS_EXCEPTION(MacAppInstall::InstallError, MacAppInstall::install(source, target));
        QVERIFY(!QFileInfo::exists(target));
    }

    void appearance_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("effective");
        QTest::newRow("system") << "system" << int(AppearancePreference::System);
        QTest::newRow("light") << "light" << int(AppearancePreference::Light);
        QTest::newRow("dark") << "dark" << int(AppearancePreference::Dark);
        QTest::newRow("empty") << "" << int(AppearancePreference::System);
        QTest::newRow("capitalised") << "Dark" << int(AppearancePreference::System);
    }

    void appearance()
    {
        QFETCH(QString, stored);
        QFETCH(int, effective);
        QCOMPARE(int(Appearance::effective(stored)), effective);
    }

    void everySymbolHasAGlyph()
    {
        if (!QFile::exists(QLatin1String(Symbols::kFontFile)))
            QSKIP("icon font not installed");
        const QRawFont font(QLatin1String(Symbols::kFontFile), 16);
        QVERIFY(font.isValid());
        for (const QString &name : Symbols::names())
            QVERIFY2(font.supportsCharacter(*Symbols::codepoint(name)), qPrintable(name));
        QVERIFY(!Symbols::codepoint(QStringLiteral("no.such.symbol")));
    }

    // A symbol's outline form never looks like its filled form: a glyph of its
    // own, or the same glyph drawn as an outline.
    void outlineFormsDifferFromFilledForms_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const char *symbol : {"leaf", "drop", "tag", "exclamationmark.triangle"})
            QTest::newRow(symbol) << QString::fromLatin1(symbol);
    }
    void outlineFormsDifferFromFilledForms()
    {
        QFETCH(QString, symbol);
        const QString filled = symbol + QLatin1String(".fill");
        QVERIFY(Symbols::codepoint(symbol) && Symbols::codepoint(filled));
        QVERIFY(Symbols::codepoint(symbol) != Symbols::codepoint(filled) || Symbols::outlined(symbol));
        QVERIFY(!Symbols::outlined(filled));
    }

    void locationTypes()
    {
        QCOMPARE(LocationTypeStyle::symbol(QStringLiteral("water_tank")), QStringLiteral("drop"));
        QCOMPARE(LocationTypeStyle::tint(QStringLiteral("quarantine_area")), QStringLiteral("red"));
        QVERIFY(LocationTypeStyle::isGrowing(QStringLiteral("quarantine_area")));
        for (const QString &type : {QString(), QStringLiteral("other"), QStringLiteral("Greenhouse")}) {
            QCOMPARE(LocationTypeStyle::symbol(type), QStringLiteral("square.dashed"));
            QCOMPARE(LocationTypeStyle::tint(type), QStringLiteral("mora"));
        }
        for (const QString &type : {QStringLiteral("greenhouse"), QStringLiteral("drying_rack")})
            QVERIFY(Symbols::codepoint(LocationTypeStyle::symbol(type)));
    }

    // Build values, then the environment, then the command line; the lookup
    // follows a moved backend only when it lay under the build's backend.
    void runtimeBackend_data()
    {
        QTest::addColumn<QString>("environment"); // NAME=value;NAME=value
        QTest::addColumn<QString>("optionUrl");
        QTest::addColumn<QString>("optionLookup");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<bool>("refused");
        const QString b = QStringLiteral("http://127.0.0.1:54321");
        QTest::newRow("build") << ""
                               << ""
                               << "" << b << "build-key" << b << false;
        QTest::newRow("environment") << "TL_BACKEND_URL=http://127.0.0.1:9000/;TL_PUBLISHABLE_KEY=env-key"
                                     << ""
                                     << ""
                                     << "http://127.0.0.1:9000"
                                     << "env-key"
                                     << "http://127.0.0.1:9000" << false;
        QTest::newRow("option over environment") << "TL_BACKEND_URL=http://127.0.0.1:9000"
                                                 << "https://api.example.org"
                                                 << ""
                                                 << "https://api.example.org"
                                                 << "build-key"
                                                 << "https://api.example.org" << false;
        QTest::newRow("own lookup") << ""
                                    << "http://localhost:7000"
                                    << "https://updates.example.org/v"
                                    << "http://localhost:7000"
                                    << "build-key"
                                    << "https://updates.example.org/v" << false;
        QTest::newRow("plain http elsewhere") << ""
                                              << "http://api.example.org"
                                              << ""
                                              << ""
                                              << ""
                                              << "" << true;
        QTest::newRow("no host") << "TL_BACKEND_URL=not a url"
                                 << ""
                                 << ""
                                 << ""
                                 << ""
                                 << "" << true;
        QTest::newRow("plain http lookup") << "TL_UPDATE_LOOKUP_URL=http://10.0.0.1/v"
                                           << ""
                                           << ""
                                           << ""
                                           << ""
                                           << "" << true;
    }
    void runtimeBackend()
    {
        QFETCH(QString, environment);
        QFETCH(QString, optionUrl);
        QFETCH(QString, optionLookup);
        QFETCH(QString, backend);
        QFETCH(QString, key);
        QFETCH(QString, lookup);
        QFETCH(bool, refused);
        QProcessEnvironment env;
        for (const QString &pair : environment.split(u';', Qt::SkipEmptyParts))
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        const RuntimeConfig base{QUrl(QStringLiteral("http://127.0.0.1:54321")), QStringLiteral("build-key"),
                                 QUrl(QStringLiteral("http://127.0.0.1:54321"))};
        try {
            const RuntimeConfig config = RuntimeConfig::resolve(base, env, {optionUrl, QString(), optionLookup});
            QVERIFY(!refused);
            QCOMPARE(config.backendUrl.toString(), backend);
            QCOMPARE(config.publishableKey, key);
            QCOMPARE(config.updateLookupUrl.toString(), lookup);
        } catch (const std::invalid_argument &) {
            QVERIFY(refused);
        }
    }
};

TL_TEST_MAIN(TestAppShellParts)
#include "tst_appshellparts.moc"
