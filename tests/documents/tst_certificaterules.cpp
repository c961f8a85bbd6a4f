#include "Certificates/CertificateDetailModel.h"
#include "Documents/DocumentDetailModel.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "documents/CertificateReplies.h"
#include "documents/CertificateRules.h"
#include "documents/StoredFiles.h"
#include "shell/Formatting.h"

#include <QTemporaryDir>
#include <QtTest>

// The certificate screens' rules without a backend: urgency, sections and
// tints, the gauge, reminder labels and custom values, the renewal date, the
// prefill from extracted fields, and the names files are stored and saved under.
class TestCertificateRules : public QObject
{
    Q_OBJECT

private slots:
    void urgencySectionsAndTints_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("daysLeft"); // 9999: no expiration date
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<double>("gauge"); // -1: no gauge
        QTest::newRow("expired status, date ahead") << "expired" << 40 << "Expired"
                                                    << "red"
                                                    << "Expired" << -1.0;
        QTest::newRow("past") << "active" << -2 << "Expired"
                              << "red"
                              << "Expired 2 days ago" << -1.0;
        QTest::newRow("one day past") << "active" << -1 << "Expired"
                                      << "red"
                                      << "Expired 1 day ago" << -1.0;
        QTest::newRow("today") << "active" << 0 << "Expiring this week"
                               << "red"
                               << "Expires today" << 0.0;
        QTest::newRow("7 days") << "active" << 7 << "Expiring this week"
                                << "red"
                                << "7 days left" << 7 / 90.0;
        QTest::newRow("8 days") << "active" << 8 << "Within 30 days"
                                << "amber"
                                << "8 days left" << 8 / 90.0;
        QTest::newRow("30 days") << "active" << 30 << "Within 30 days"
                                 << "amber"
                                 << "30 days left" << 30 / 90.0;
        QTest::newRow("31 days") << "active" << 31 << "Within 90 days"
                                 << "mora"
                                 << "31 days left" << 31 / 90.0;
        QTest::newRow("90 days") << "active" << 90 << "Within 90 days"
                                 << "mora"
                                 << "90 days left" << 1.0;
        QTest::newRow("120 days") << "active" << 120 << "Active"
                                  << "mora"
                                  << "120 days left" << 1.0;
        QTest::newRow("archived is listed by date") << "archived" << 1 << "Expiring this week"
                                                    << "red"
                                                    << "1 day left" << 1 / 90.0;
        QTest::newRow("no date") << "active" << 9999 << "Active"
                                 << "mora"
                                 << "No expiration date" << -1.0;
    }
    void urgencySectionsAndTints()
    {
        QFETCH(QString, status);
        QFETCH(int, daysLeft);
        QFETCH(QString, section);
        QFETCH(QString, tint);
        QFETCH(QString, countdown);
        QFETCH(double, gauge);
        const QDate today(2026, 12, 14);
        Certificate c;
        c.id = QStringLiteral("c");
        c.status = status;
        if (daysLeft != 9999)
            c.expiration_date = today.addDays(daysLeft);
        QCOMPARE(CertificateRules::sectionTitle(c.urgency(today)), section);
        QCOMPARE(CertificateRules::tintName(c.urgency(today)), tint);
        QCOMPARE(c.countdownLabel(today), countdown);
        QCOMPARE(CertificateRules::gaugeFraction(c, today).value_or(-1.0), gauge);
    }

    void reminderLabels_data()
    {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << qint64(1) << "1 day before";
        QTest::newRow("3") << qint64(3) << "3 days before";
        QTest::newRow("7") << qint64(7) << "1 week before";
        QTest::newRow("14") << qint64(14) << "2 weeks before";
        QTest::newRow("30") << qint64(30) << "30 days before";
        QTest::newRow("180") << qint64(180) << "6 months before";
        QTest::newRow("365") << qint64(365) << "1 year before";
        QTest::newRow("400") << qint64(400) << "400 days before";
    }
    void reminderLabels()
    {
        QFETCH(qint64, days);
        QFETCH(QString, label);
        QCOMPARE(CertificateRules::reminderLabel(days), label);
    }

    void customReminders_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("added"); // 0: refused
        QTest::newRow("spaces around") << " \t45 " << qint64(45);
        QTest::newRow("plus sign") << "+8" << qint64(8);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("negative") << "-5" << qint64(0);
        QTest::newRow("letters") << "ten" << qint64(0);
        QTest::newRow("fraction") << "12.5" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0);
        QTest::newRow("already listed") << "30" << qint64(0);
        QTest::newRow("line break kept") << "45\n" << qint64(0);
        QTest::newRow("no upper limit here") << "400" << qint64(400);
    }
    void customReminders()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, added);
        QCOMPARE(CertificateRules::customReminder(typed, {90, 30}).value_or(0), added);
    }

    void remindersShowLargestFirst()
    {
        QCOMPARE(CertificateRules::displayOrder({7, 90, 30}), (QList<qint64>{90, 30, 7}));
    }

    void renewalProposesAYearLater_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("proposed");
        QTest::newRow("leap day") << QDate(2028, 2, 29) << QDate(2029, 2, 28);
        QTest::newRow("any other day") << QDate(2026, 12, 14) << QDate(2027, 12, 14);
    }
    void renewalProposesAYearLater()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, proposed);
        QCOMPARE(CertificateRules::renewalDefault(today), proposed);
    }

    void prefillRules_data()
    {
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<QString>("typedNumber");
        QTest::addColumn<QStringList>("fields"); // key=value; key= for a null value
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("issue");  // empty: no issue date
        QTest::addColumn<QString>("expiry"); // the date in force
        QTest::newRow("exact type") << "permit"
                                    << "" << QStringList{} << "permit"
                                    << ""
                                    << ""
                                    << ""
                                    << "2027-01-01";
        QTest::newRow("type with capital") << "Permit"
                                           << "" << QStringList{} << "license"
                                           << ""
                                           << ""
                                           << ""
                                           << "2027-01-01";
        QTest::newRow("unknown type") << "lease"
                                      << "" << QStringList{} << "license"
                                      << ""
                                      << ""
                                      << ""
                                      << "2027-01-01";
        QTest::newRow("both dates") << ""
                                    << "" << QStringList{"expiry_date=2027-05-31T00:00:00Z", "issue_date=2024-06-01"}
                                    << "license"
                                    << ""
                                    << ""
                                    << "2024-06-01"
                                    << "2027-05-31";
        QTest::newRow("unparsable date dropped") << ""
                                                 << "" << QStringList{"expiration_date=31/05/2027"} << "license"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "2027-01-01";
        QTest::newRow("first number wins")
            << ""
            << "" << QStringList{"license_number=A1", "registration_number=B2"} << "license"
            << "A1"
            << ""
            << ""
            << "2027-01-01";
        QTest::newRow("typed number kept") << ""
                                           << "MINE" << QStringList{"license_number=A1"} << "license"
                                           << "MINE"
                                           << ""
                                           << ""
                                           << "2027-01-01";
        QTest::newRow("license id") << ""
                                    << "" << QStringList{"LICENSE_ID= L-9 "} << "license"
                                    << "L-9"
                                    << ""
                                    << ""
                                    << "2027-01-01";
        QTest::newRow("issuer by authority")
            << ""
            << "" << QStringList{"issuing_authority=County", "agency=Other"} << "license"
            << ""
            << "County"
            << ""
            << "2027-01-01";
        QTest::newRow("raw value when not normalized")
            << ""
            << "" << QStringList{"valid_until=", "valid_until|raw=2028-02-02"} << "license"
            << ""
            << ""
            << ""
            << "2028-02-02";
        QTest::newRow("number key with number filled tries issuer")
            << ""
            << "X" << QStringList{"issuer_number=Board"} << "license"
            << "X"
            << "Board"
            << ""
            << "2027-01-01";
    }
    void prefillRules()
    {
        QFETCH(QString, documentType);
        QFETCH(QString, typedNumber);
        QFETCH(QStringList, fields);
        QFETCH(QString, kind);
        QFETCH(QString, number);
        QFETCH(QString, issuer);
        QFETCH(QString, issue);
        QFETCH(QString, expiry);
        CertificateRules::PrefillForm form{QStringLiteral("license"), typedNumber, {}, false, QDate(2026, 1, 1), true,
                                           QDate(2027, 1, 1)};
        CertificateRules::applyDocumentType(form, documentType);
        QList<CertificateRules::ExtractedField> extracted;
        for (const QString &f : fields) {
            const QString key = f.section(u'=', 0, 0);
            const QString value = f.section(u'=', 1);
            if (key.endsWith(QLatin1String("|raw")))
                extracted.append({key.chopped(4), std::nullopt, value});
            else
                extracted.append({key, value.isEmpty() ? std::nullopt : std::optional<QString>(value), std::nullopt});
        }
        CertificateRules::applyFields(form, extracted);
        QCOMPARE(form.kind, kind);
        QCOMPARE(form.number, number);
        QCOMPARE(form.issuer, issuer);
        QCOMPARE(form.hasIssue, !issue.isEmpty());
        if (!issue.isEmpty())
            QCOMPARE(form.issueDate.toString(Qt::ISODate), issue);
        QCOMPARE(form.expirationDate.toString(Qt::ISODate), expiry);
    }

    void titleFromFileName()
    {
        QCOMPARE(CertificateRules::titleFromFileName(QStringLiteral("permit scan.pdf")), QStringLiteral("permit scan"));
        QCOMPARE(CertificateRules::titleFromFileName(QStringLiteral("licence")), QStringLiteral("licence"));
        QCOMPARE(CertificateRules::titleFromFileName(QStringLiteral("a.b.jpg")), QStringLiteral("a.b"));
    }

    void storedNamesAreCleanedPerCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("blanks and brackets") << "Licence 2024 (final).pdf"
                                             << "Licence_2024__final_.pdf";
        QTest::newRow("precomposed accent") << QString::fromUtf8("Pr\u00fcfbericht.pdf") << "Pr_fbericht.pdf";
        QTest::newRow("combining accent") << QString::fromUtf8("Pru\u0308fbericht.pdf") << "Pr_fbericht.pdf";
        QTest::newRow("emoji and blank") << QString::fromUtf8("\U0001F4C4 scan.jpg") << "__scan.jpg";
        QTest::newRow("crlf is one character") << "a\r\nb"
                                               << "a_b";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("path characters") << "../x/y.pdf"
                                         << ".._x_y.pdf";
    }
    void storedNamesAreCleanedPerCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(StoredFiles::cleanedName(name), cleaned);
    }

    void savedNamesStayOneSafeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "plan.pdf"
                               << "plan.pdf";
        QTest::newRow("dot") << "."
                             << "_";
        QTest::newRow("dot dot") << ".."
                                 << "_";
        QTest::newRow("slashes") << "../../etc/passwd"
                                 << ".._.._etc_passwd";
        QTest::newRow("control characters") << "a\tb\nc\x01.pdf"
                                            << "a_b_c_.pdf";
        QTest::newRow("empty") << ""
                               << "document";
    }
    void savedNamesStayOneSafeName()
    {
        QFETCH(QString, name);
        QFETCH(QString, local);
        QCOMPARE(StoredFiles::localName(name), local);
    }

    void savedNamesStayUnder255Bytes()
    {
        const QString longName = QString(200, QChar(0x00e9)) + QStringLiteral(".pdf"); // 2 bytes each
        const QString local = StoredFiles::localName(longName);
        QVERIFY(local.toUtf8().size() <= 255);
        QVERIFY(local.endsWith(QStringLiteral(".pdf")));
        QVERIFY(local.startsWith(QChar(0x00e9)));
    }

    void contentTypes()
    {
        QCOMPARE(StoredFiles::contentTypeOf(QStringLiteral("a.pdf")), QStringLiteral("application/pdf"));
        QCOMPARE(StoredFiles::contentTypeOf(QStringLiteral("noextension")), QStringLiteral("application/octet-stream"));
        QCOMPARE(StoredFiles::contentTypeOf(QStringLiteral("x.zzqq")), QStringLiteral("application/octet-stream"));
    }

    void onlyTheOrganizationsDocumentPathsAreDeleted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("deletable");
        QTest::newRow("own document") << "org/O1/documents/A-x.pdf" << true;
        QTest::newRow("certificate folder") << "org/O1/certificates/A-x.pdf" << false;
        QTest::newRow("other organization") << "org/O2/documents/A-x.pdf" << false;
        QTest::newRow("climbing out") << "org/O1/documents/../../O2/documents/x" << false;
        QTest::newRow("the folder itself") << "org/O1/documents/" << false;
    }
    void onlyTheOrganizationsDocumentPathsAreDeleted()
    {
        QFETCH(QString, path);
        QFETCH(bool, deletable);
        QCOMPARE(StoredFiles::isDocumentPath(QStringLiteral("O1"), path), deletable);
    }
    // The certificate page writes its dates as every other screen does.
    void detailDatesReadAsEverywhere()
    {
        CertificateDetailModel detail;
        detail.setCertificate({{QStringLiteral("id"), QStringLiteral("c1")},
                               {QStringLiteral("kind"), QStringLiteral("license")},
                               {QStringLiteral("title"), QStringLiteral("Cultivation")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("reminder_intervals_days"), QVariantList{30}},
                               {QStringLiteral("issue_date"), QStringLiteral("2026-03-07")},
                               {QStringLiteral("expiration_date"), QStringLiteral("2026-12-14")}});
        QMap<QString, QString> shown;
        QStringList order;
        for (const QVariant &row : detail.leadRows() + detail.rows())
            order.append(row.toMap().value(QStringLiteral("label")).toString());
        // The building row sits between these two lists, right under the farm.
        QCOMPARE(order.mid(0, 2), (QStringList{QStringLiteral("Type"), QStringLiteral("Farm")}));
        for (const QVariant &row : detail.rows())
            shown.insert(row.toMap().value(QStringLiteral("label")).toString(),
                         row.toMap().value(QStringLiteral("shown")).toString());
        QCOMPARE(shown.value(QStringLiteral("Issued")), DateText::longDay(QDate(2026, 3, 7)));
        QCOMPARE(shown.value(QStringLiteral("Expiration")), DateText::longDay(QDate(2026, 12, 14)));
    }

    // "Move" is offered only for a choice that differs from the document's filing;
    // another farm resets the space, and returning to the first farm keeps "Whole farm".
    void documentMoveKnowsAnUnchangedChoice()
    {
        DocumentDetailModel mover;
        mover.setDocument({{QStringLiteral("id"), QStringLiteral("d1")}});
        QVERIFY(mover.moveUnchanged());
        mover.setMoveFarmId(QStringLiteral("f1"));
        QVERIFY(!mover.moveUnchanged());
        mover.setMoveFarmId(QString());
        QVERIFY(mover.moveUnchanged());

        mover.setDocument({{QStringLiteral("id"), QStringLiteral("d1")},
                           {QStringLiteral("premises_id"), QStringLiteral("f1")},
                           {QStringLiteral("location_id"), QStringLiteral("s1")}});
        mover.setMoveFarmId(QStringLiteral("f1"));
        mover.setMoveSpaceId(QStringLiteral("s1"));
        QVERIFY(mover.moveUnchanged());
        mover.setMoveFarmId(QStringLiteral("f2"));
        QCOMPARE(mover.moveSpaceId(), QString());
        mover.setMoveFarmId(QStringLiteral("f1"));
        QCOMPARE(mover.moveSpaceId(), QString());
        QVERIFY(!mover.moveUnchanged()); // would unpin it from its space
        mover.setMoveFarmId(QString());
        mover.setMoveSpaceId(QStringLiteral("s1"));
        QCOMPARE(mover.moveSpaceId(), QString()); // no space without a farm
    }

    // The reader's answer, its fields and the document row are decoded strictly:
    // a wrong type or a missing required key fails the whole reply.
    void repliesDecodeStrictly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("first"); // extraction_id, field_key or storage_path; "-" for absent
        QTest::newRow("empty answer") << QByteArray("{}") << "resp" << true << "-";
        QTest::newRow("numeric extraction id") << QByteArray(R"({"extraction_id":7})") << "resp" << false << "";
        QTest::newRow("null extraction id") << QByteArray(R"({"extraction_id":null})") << "resp" << true << "-";
        QTest::newRow("further keys") << QByteArray(R"({"extraction_id":"e1","document_type":"license","x":1})")
                                      << "resp" << true << "e1";
        QTest::newRow("answer not an object") << QByteArray(R"(["e1"])") << "resp" << false << "";
        QTest::newRow("field without key")
            << QByteArray(R"([{"field_key":"number","raw_value":"7"},{"raw_value":"x"}])") << "fields" << false << "";
        QTest::newRow("field with null key") << QByteArray(R"([{"field_key":null}])") << "fields" << false << "";
        QTest::newRow("field with both values null")
            << QByteArray(R"([{"field_key":"issuer","normalized_value":null,"raw_value":null}])") << "fields" << true
            << "issuer";
        QTest::newRow("field value a number")
            << QByteArray(R"([{"field_key":"n","raw_value":5}])") << "fields" << false << "";
        QTest::newRow("row without name")
            << QByteArray(R"([{"storage_path":"org/a.pdf"}])") << "rows" << true << "org/a.pdf";
        QTest::newRow("row without path") << QByteArray(R"([{"file_name":"a.pdf"}])") << "rows" << false << "";
    }
    void repliesDecodeStrictly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, record);
        QFETCH(bool, decodes);
        QFETCH(QString, first);
        using namespace CertificateReplies;
        try {
            QString got;
            if (record == QLatin1String("resp")) {
                got = ExtractResponse::fromBytes(body).extraction_id.value_or(QStringLiteral("-"));
            } else if (record == QLatin1String("fields")) {
                got = Decode::rows<ExtractionField>(body).value(0).field_key;
            } else {
                got = Decode::rows<DocumentFileRow>(body).value(0).storage_path;
            }
            QVERIFY2(decodes, "decoded a reply that must fail");
            QCOMPARE(got, first);
        } catch (const DecodingError &e) {
            QVERIFY2(!decodes, qPrintable(e.description()));
        }
    }

    // "Save a copy" succeeds only when the whole file is at the chosen place;
    // every other outcome is a failure the screen shows, and nothing is replaced
    // or left half-written.
    void saveCopyReportsWhatItCannotWrite_data()
    {
        QTest::addColumn<QString>("target"); // relative to a fresh folder
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("saved");
        QTest::newRow("new file") << "copy.pdf"
                                  << "" << true;
        QTest::newRow("over a writable file") << "old.pdf"
                                              << "file" << true;
        QTest::newRow("onto a folder") << "folder"
                                       << "folder" << false;
        QTest::newRow("into a missing folder") << "missing/copy.pdf"
                                               << "" << false;
        QTest::newRow("over a read-only file") << "locked.pdf"
                                               << "readonly" << false;
        QTest::newRow("into a read-only folder") << "shut/copy.pdf"
                                                 << "readonlyfolder" << false;
        QTest::newRow("no source") << "copy.pdf"
                                   << "nosource" << false;
    }
    void saveCopyReportsWhatItCannotWrite()
    {
        QFETCH(QString, target);
        QFETCH(QString, setup);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("source.pdf"));
        const QByteArray bytes(70000, 'x');
        if (setup != QLatin1String("nosource")) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString to = dir.filePath(target);
        if (setup == QLatin1String("file") || setup == QLatin1String("readonly")) {
            QFile f(to);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(target));
        if (setup == QLatin1String("readonly"))
            QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        if (setup == QLatin1String("readonlyfolder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shut")));
            QFile::setPermissions(dir.filePath(QStringLiteral("shut")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        if ((setup == QLatin1String("readonly") && QFileInfo(to).isWritable()) ||
            (setup == QLatin1String("readonlyfolder") && QFileInfo(dir.filePath(QStringLiteral("shut"))).isWritable()))
            QSKIP("permissions do not bind this user (root)");
        QCOMPARE(StoredFiles::saveCopy(source, to), saved);
        QFile written(to);
        if (saved) {
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), bytes);
        } else if (setup == QLatin1String("readonly")) {
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), QByteArray("old"));
        }
        // No half-written copy is left beside it.
        const QFileInfo shown(to);
        QCOMPARE(QDir(shown.absolutePath())
                     .entryList({shown.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)
                     .size(),
                 0);
        QFile::setPermissions(dir.filePath(QStringLiteral("shut")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

TL_TEST_GUILESS_MAIN(TestCertificateRules)
#include "tst_certificaterules.moc"
