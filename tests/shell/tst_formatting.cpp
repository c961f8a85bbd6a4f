#include "Components/FileChooser.h"
#include "Components/Format.h"
#include "TestMain.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using OptDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptDouble)

class TestFormatting : public QObject
{
    Q_OBJECT

private slots:
    // The file dialogs' filters take every mix of cases, compared as a desktop
    // dialog compares names: case-sensitively, as globs.
    void fileNameFilters_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
        QTest::newRow("lower") << images << QStringLiteral("photo.jpg") << true;
        QTest::newRow("capitals") << images << QStringLiteral("CAMERA.JPG") << true;
        QTest::newRow("capitalised") << images << QStringLiteral("Mixed.Jpg") << true;
        QTest::newRow("capitalised, long form") << images << QStringLiteral("Photo.Jpeg") << true;
        QTest::newRow("odd mix") << images << QStringLiteral("scan.pNg") << true;
        QTest::newRow("dotted name") << QStringList{QStringLiteral("PDF")} << QStringLiteral("Site.Plan.Pdf") << true;
        QTest::newRow("other kind") << images << QStringLiteral("notes.txt") << false;
        QTest::newRow("extension inside the name") << images << QStringLiteral("photo.jpg.txt") << false;
        QTest::newRow("digits kept") << QStringList{QStringLiteral("mp4")} << QStringLiteral("clip.MP4") << true;
    }
    void fileNameFilters()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QString, name);
        QFETCH(bool, listed);
        const QStringList filters = Format::nameFilters(QStringLiteral("Images"), extensions);
        QCOMPARE(filters.size(), 1);
        QVERIFY(filters.first().startsWith(QStringLiteral("Images (")));
        const QString globs = filters.first().section(u'(', 1).chopped(1);
        bool matched = false;
        for (const QString &glob : globs.split(u' ', Qt::SkipEmptyParts))
            matched = matched || QRegularExpression::fromWildcard(glob, Qt::CaseSensitive).match(name).hasMatch();
        QCOMPARE(matched, listed);
    }
    // A file dialog opens in the person's folder for the kind of file, the
    // next one the desktop has when that one is missing, never the app's own.
    void fileDialogsStartInThePersonsFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("startFolder");
        QTest::addColumn<QString>("expected");
        const int pictures = FileChooser::Pictures;
        const int documents = FileChooser::Documents;
        QTest::newRow("photos") << QStringList{"Pictures", "Documents"} << pictures << "Pictures";
        QTest::newRow("photos, no picture folder") << QStringList{"Documents"} << pictures << "Documents";
        QTest::newRow("documents") << QStringList{"Pictures", "Documents"} << documents << "Documents";
        QTest::newRow("neither folder") << QStringList{} << documents << "";
    }
    void fileDialogsStartInThePersonsFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(int, startFolder);
        QFETCH(QString, expected);
        QTemporaryDir home;
        for (const QString &folder : folders)
            QVERIFY(QDir(home.path()).mkdir(folder));
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        QCOMPARE(QDir(FileChooser::startPath(FileChooser::StartFolder(startFolder))), QDir(home.filePath(expected)));
    }

    void noExtensionsMeansAnyFile() { QVERIFY(Format::nameFilters(QStringLiteral("Images"), {}).isEmpty()); }

    void decimalInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<OptDouble>("expected");

        QTest::newRow("empty") << ""
                               << "en_US" << OptDouble();
        QTest::newRow("spaces only") << " \t "
                                     << "en_US" << OptDouble();
        QTest::newRow("decimal comma, spaces around") << " 2,5 "
                                                      << "en_US" << OptDouble(2.5);
        QTest::newRow("decimal comma, Spanish") << "2,5"
                                                << "es_ES" << OptDouble(2.5);
        QTest::newRow("plain point") << "12.75"
                                     << "de_DE" << OptDouble(12.75);
        // Where "." is the decimal separator, thousands groups are thousands.
        QTest::newRow("1,500 English") << "1,500"
                                       << "en_US" << OptDouble(1500);
        QTest::newRow("1,234.5 English") << "1,234.5"
                                         << "en_US" << OptDouble(1234.5);
        QTest::newRow("1,234,567 English") << "1,234,567"
                                           << "en_US" << OptDouble(1234567);
        QTest::newRow("1,50 English is a decimal") << "1,50"
                                                   << "en_US" << OptDouble(1.5);
        // Where "," is the decimal separator the comma stays a decimal one.
        QTest::newRow("1,500 German") << "1,500"
                                      << "de_DE" << OptDouble(1.5);
        QTest::newRow("1,234 Spanish") << "1,234"
                                       << "es_ES" << OptDouble(1.234);
        QTest::newRow("1.234,5 German") << "1.234,5"
                                        << "de_DE" << OptDouble(1234.5);
        QTest::newRow("exponent") << "1e3"
                                  << "en_US" << OptDouble(1000);
        QTest::newRow("unit") << "12 kg"
                              << "en_US" << OptDouble();
        QTest::newRow("inf") << "inf"
                             << "en_US" << OptDouble();
        QTest::newRow("nan") << "nan"
                             << "en_US" << OptDouble();
        QTest::newRow("-infinity") << "-infinity"
                                   << "de_DE" << OptDouble();
        QTest::newRow("overflow") << "1e999"
                                  << "en_US" << OptDouble();
        QTest::newRow("line break") << "5\n"
                                    << "en_US" << OptDouble();
    }

    void decimalInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(OptDouble, expected);
        const OptDouble value = DecimalInput::parse(text, QLocale(locale));
        QCOMPARE(value.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*value, *expected);
    }

    void email_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@b.co" << true;
        QTest::newRow("trailing space") << "ann@farm.com " << true;
        QTest::newRow("space inside") << "ann @farm.com" << false;
        QTest::newRow("trailing line break") << "ann@farm.com\n" << false;
        QTest::newRow("no at") << "ann.farm.com" << false;
        QTest::newRow("at first") << "@farm.com" << false;
        QTest::newRow("two at") << "a@b@farm.com" << false;
        QTest::newRow("domain without dot") << "ann@farm" << false;
        QTest::newRow("domain starts with dot") << "ann@.farm.com" << false;
        QTest::newRow("domain ends with dot") << "ann@farm.com." << false;
    }

    void email()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(EmailValidation::isValid(text), valid);
    }

    void weights_data()
    {
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("999.4 g") << 999.4 << "g"
                                 << "999 g";
        QTest::newRow("999.5 g rounds up") << 999.5 << "g"
                                           << "1000 g";
        QTest::newRow("1000 g") << 1000.0 << "g"
                                << "1.00 kg";
        QTest::newRow("1234.5 g") << 1234.5 << "g"
                                  << "1.23 kg";
        QTest::newRow("1500 kg") << 1500.0 << "kg"
                                 << "1.5 kg";
        QTest::newRow("1500 g") << 1500.0 << "g"
                                << "1.50 kg";
        QTest::newRow("1000 lb") << 1000.0 << "lb"
                                 << "2.2 lb";
        QTest::newRow("0 oz") << 0.0 << "oz"
                              << "0 oz";
        QTest::newRow("not finite") << std::nan("") << "g"
                                    << "— g";
        QTest::newRow("beyond 64 bits") << -1e30 << "g"
                                        << "-1000000000000000019884624838656 g";
    }

    void weights()
    {
        QFETCH(double, grams);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(WeightFormat::display(grams, unit), text);
    }

    // Where dates read in Spanish, so do weights: with the decimal comma, never grouped.
    void weightsInSpanish()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        const QString kg = WeightFormat::display(1250, QStringLiteral("kg"));
        const QString fromGrams = WeightFormat::display(1234.5, QStringLiteral("g"));
        const QString small = WeightFormat::display(250, QStringLiteral("g"));
        QLocale::setDefault(before);
        QCOMPARE(kg, QStringLiteral("1,25 kg"));
        QCOMPARE(fromGrams, QStringLiteral("1,23 kg"));
        QCOMPARE(small, QStringLiteral("250 g"));
        QCOMPARE(WeightFormat::display(1250, QStringLiteral("kg")), QStringLiteral("1.25 kg"));
    }

    // Counts and amounts take the grouping and decimal signs of the language
    // shown: a "," between thousands reads as a decimal comma in Spanish.
    void numbersFollowTheLanguage_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals"); // -1: a whole number
        QTest::addColumn<QString>("text");
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QLocale spanish(QLocale::Spanish, QLocale::Spain);
        QTest::newRow("en thousands") << english << 1234.0 << -1 << "1,234";
        QTest::newRow("en millions") << english << 1234567.0 << -1 << "1,234,567";
        QTest::newRow("en negative") << english << -12345.0 << -1 << "-12,345";
        QTest::newRow("en small") << english << 999.0 << -1 << "999";
        QTest::newRow("C locale reads as English") << QLocale::c() << 1234.0 << -1 << "1,234";
        QTest::newRow("es four digits ungrouped") << spanish << 1234.0 << -1 << "1234";
        QTest::newRow("es five digits") << spanish << 12345.0 << -1 << "12.345";
        QTest::newRow("es millions") << spanish << 1234567.0 << -1 << "1.234.567";
        QTest::newRow("en fraction") << english << 1234.5 << 2 << "1,234.50";
        QTest::newRow("es fraction") << spanish << 412.5 << 2 << "412,50";
        QTest::newRow("es grouped fraction") << spanish << 12345.5 << 2 << "12.345,50";
        QTest::newRow("negative zero") << spanish << -0.001 << 2 << "0,00";
    }
    void numbersFollowTheLanguage()
    {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(decimals < 0 ? NumberFormat::whole(qint64(value), locale)
                              : NumberFormat::fixed(value, decimals, locale),
                 text);
    }

    void convertField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("result");
        QTest::newRow("1,5 kg to g") << "1,5"
                                     << "kg"
                                     << "g"
                                     << "1500";
        QTest::newRow("1 lb to kg") << "1"
                                    << "lb"
                                    << "kg"
                                    << "0.4536";
        QTest::newRow("not a number") << "abc"
                                      << "kg"
                                      << "g"
                                      << "abc";
    }

    void convertField()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, result);
        QCOMPARE(WeightFormat::convertFieldText(text, from, to, QLocale(QLocale::English)), result);
    }

    void dueLabels_data()
    {
        QTest::addColumn<qint64>("secondsAhead");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        const int overdue = int(DueFormat::Tone::Overdue), soon = int(DueFormat::Tone::Soon),
                  later = int(DueFormat::Tone::Later);
        QTest::newRow("now") << qint64(0) << "Due now" << soon;
        QTest::newRow("24 h") << qint64(86400) << "Due tomorrow" << soon;
        QTest::newRow("24 h and 1 s") << qint64(86401) << "Due tomorrow" << later;
        QTest::newRow("3 days") << qint64(3 * 86400) << "Due in 3 days" << later;
        QTest::newRow("2 hours ago") << qint64(-7200) << "Overdue — was due 2 hours ago" << overdue;
    }

    void dueLabels()
    {
        QFETCH(qint64, secondsAhead);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const QDateTime now(QDate(2026, 5, 1), QTime(9, 0));
        const auto label = DueFormat::label(
            now.addSecs(secondsAhead), now, [](const QString &s) { return s; }, QLocale::English);
        QCOMPARE(label.text, text);
        QCOMPARE(int(label.tone), tone);
    }

    void spanishPhrase()
    {
        const QDateTime now(QDate(2026, 5, 1), QTime(9, 0));
        QCOMPARE(DueFormat::relativePhrase(now.addDays(3), now, QLocale(QLocale::Spanish)),
                 QStringLiteral("dentro de 3 días"));
        QCOMPARE(DueFormat::relativePhrase(now.addDays(-1), now, QLocale(QLocale::Spanish)), QStringLiteral("ayer"));
    }

    void longDays_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "March 7, 2026";
        QTest::newRow("Spanish") << QLocale(QLocale::Spanish, QLocale::Spain) << "7 de marzo de 2026";
        QTest::newRow("German, no weekday") << QLocale(QLocale::German, QLocale::Germany) << "7. März 2026";
    }

    void longDays()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QCOMPARE(DateText::longDay(QDate(2026, 3, 7), locale), text);
    }

    // Hours and minutes, never seconds, whatever the locale's short form holds.
    void shortTimes_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Spanish") << QLocale(QLocale::Spanish, QLocale::Spain);
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    }
    void shortTimes()
    {
        QFETCH(QLocale, locale);
        const QString text = DateText::shortTime(QTime(21, 41, 37), locale);
        QVERIFY2(!text.contains(QStringLiteral("37")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("41")), qPrintable(text));
        const QString dated = DateText::abbreviatedDateTime(QDateTime(QDate(2026, 3, 7), QTime(21, 41, 37)), locale);
        QVERIFY2(!dated.contains(QStringLiteral(":37")), qPrintable(dated));
    }

    void chipLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("pending_review") << "pending_review"
                                        << "Pending Review";
        QTest::newRow("IN_PROGRESS") << "IN_PROGRESS"
                                     << "In Progress";
        QTest::newRow("with a space") << "Pending review_note"
                                      << "Pending review note";
        QTest::newRow("needs review") << "needs review"
                                      << "Needs review";
        QTest::newRow("empty") << ""
                               << "";
    }

    void chipLabels()
    {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(StatusChipText::label(text), label);
    }
};

TL_TEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
