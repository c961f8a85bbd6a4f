// Certificates as people use them: two certificates added one after the other
// (each with a document chosen in the file dialog), a renewal with its new
// document, and the screen's fit at a narrow and a wide window.
#include "Database.h"
#include "HttpClient.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QDate>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kLongBuilding =
    QStringLiteral("Greenhouse 1 with the north propagation annex and the long drying corridor");
} // namespace

class TestCertificatesUse : public QObject
{
    Q_OBJECT
    UseSession use;
    QTemporaryDir m_files;

    QString pdf(const QString &name)
    {
        const QString path = m_files.filePath(name);
        // A one-page scan: a PDF that opens, as a person's would.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(QRect(0, 0, writer.width(), writer.height() / 10), name);
        return path;
    }
    qint64 certificates(const QString &title)
    {
        Database db(use.backend().databaseUrl());
        return db.scalar(QStringLiteral("SELECT count(*) FROM certificates WHERE title = $1"), {title}).toInteger();
    }

    // Waits until the sheet of that type has finished opening (a click during its
    // entrance would land where the button was a moment before).
    bool opened(const char *type)
    {
        return use.waitFor(
            [&] {
                for (QObject *o : use.window()->findChildren<QObject *>())
                    if (QString::fromLatin1(o->metaObject()->className()).startsWith(QLatin1String(type)) &&
                        o->property("opened").toBool())
                        return true;
                return false;
            },
            QString::fromLatin1(type));
    }

    // Waits until no sheet of that type shows (its exit ends before the next click).
    bool closed(const char *type)
    {
        return use.waitFor(
            [&] {
                for (QObject *o : use.window()->findChildren<QObject *>())
                    if (QString::fromLatin1(o->metaObject()->className()).startsWith(QLatin1String(type)) &&
                        o->property("visible").toBool())
                        return false;
                return true;
            },
            QString::fromLatin1(type) + QStringLiteral(" closed"));
    }

    // Fills the add sheet: a document, then the title typed over the one taken from the file.
    bool addCertificate(const QString &title, const QString &file)
    {
        if (!use.click(QStringLiteral("Add certificate")) || !opened("AddCertificateSheet"))
            return false;
        // A fresh form: nothing of the certificate added before.
        QQuickItem *field = use.find(QStringLiteral("Title"));
        if (!field || !field->property("text").toString().isEmpty()) {
            use.fail(QStringLiteral("The add sheet opened with the last certificate's title"));
            return false;
        }
        if (!use.click(QStringLiteral("Attach document")) || !use.chooseFile(pdf(file)))
            return false;
        if (!use.waitForText(file) || !use.type(QStringLiteral("Title"), title))
            return false;
        return use.click(QStringLiteral("Save")) && closed("AddCertificateSheet") && use.waitForText(title);
    }

    // The certificate's document opened from its sheet: the preview shows its
    // page drawn, and closes with its sheet.
    bool viewDocument(const QString &title)
    {
        if (!use.click(title) || !opened("CertificateDetailSheet") || !use.click(QStringLiteral("View document")) ||
            !opened("DocumentPreviewSheet"))
            return false;
        if (!use.waitFor(
                [&] {
                    QQuickItem *page = use.findType(QStringLiteral("PdfPageItem"));
                    return page && page->property("rendered").toBool() && page->height() > page->width();
                },
                QStringLiteral("the document's page drawn")))
            return false;
        if (!use.click(QStringLiteral("Done")) || !closed("DocumentPreviewSheet"))
            return false;
        return use.click(QStringLiteral("Done")) && closed("CertificateDetailSheet");
    }

    // The menu of "Add reminder" is open while its "Custom…" entry shows.
    bool menuClosed() { return use.waitForGone(QStringLiteral("Custom…")); }

    // The license's own sheet, then its "Edit reminders & expiration" sheet over it.
    bool openEditSheet()
    {
        return use.click(QStringLiteral("Annual cultivation license")) && opened("CertificateDetailSheet") &&
               use.click(QStringLiteral("Edit reminders & expiration")) && opened("EditCertificateSheet");
    }
    bool choosePreset(const QString &label)
    {
        if (!use.click(QStringLiteral("Add reminder")) || !use.click(label) || !menuClosed())
            return false;
        return use.find(label) != nullptr;
    }
    // The reminder a "Remove reminder" button belongs to, as its row says it.
    static QString reminderOf(QQuickItem *removeButton)
    {
        for (QQuickItem *sibling : removeButton->parentItem()->childItems())
            if (sibling->inherits("QQuickText"))
                return sibling->property("text").toString();
        return {};
    }
    // On the open sheet's reminders: the first one removed, chosen back from
    // the menu, then a second preset when it is not listed yet, and the menu
    // left with Escape.
    bool editReminders()
    {
        QQuickItem *first = use.find(QStringLiteral("Remove reminder"));
        if (!first)
            return false;
        const QString removed = reminderOf(first);
        if (removed.isEmpty() || !use.click(first) || !use.waitForGone(removed))
            return false;
        if (!choosePreset(removed))
            return false;
        const QString another = QStringLiteral("1 year before");
        if (!use.findNow(another) && !choosePreset(another))
            return false;
        return use.click(QStringLiteral("Add reminder")) && use.find(QStringLiteral("Custom…")) &&
               use.press(Qt::Key_Escape) && menuClosed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(use.startScreen(DemoUser::Owner, QStringLiteral("CertificatesView")));
        // A permit kept in a building whose name is longer than a card is wide.
        Database db(use.backend().databaseUrl());
        db.exec(QStringLiteral("UPDATE locations SET name = $1 WHERE name = 'Greenhouse 1' AND premises_id = "
                               "(SELECT id FROM premises WHERE name = 'North Field Farm')"),
                {kLongBuilding});
        db.exec(QStringLiteral("UPDATE certificates SET location_id = (SELECT id FROM locations WHERE name = $1) "
                               "WHERE title = 'County cultivation permit'"),
                {kLongBuilding});
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.waitForLoads());
    }
    void cleanup() { use.cleanup(); }

    void addTwoInARow()
    {
        QVERIFY(addCertificate(QStringLiteral("County water permit"), QStringLiteral("water-permit.pdf")));
        QVERIFY(addCertificate(QStringLiteral("Fire inspection"), QStringLiteral("fire-inspection.pdf")));
        QCOMPARE(certificates(QStringLiteral("County water permit")), 1);
        QCOMPARE(certificates(QStringLiteral("Fire inspection")), 1);
    }

    // The renewal sends the document chosen for it, and its number field is
    // labelled. A stray press in the file dialog leaves the sheet open.
    void renewWithADocument()
    {
        QVERIFY(use.click(QStringLiteral("Fire inspection")));
        QVERIFY(opened("CertificateDetailSheet"));
        QVERIFY(use.click(QStringLiteral("Renew")));
        QVERIFY(opened("RenewCertificateSheet"));
        QVERIFY(use.find(QStringLiteral("Certificate number")));
        QVERIFY(use.click(QStringLiteral("Attach the renewed document")));
        QVERIFY(use.pressInFileDialog());
        QVERIFY(use.fileDialogOpen());
        QVERIFY(opened("RenewCertificateSheet"));
        QVERIFY(use.chooseFile(pdf(QStringLiteral("fire-inspection-2027.pdf"))));
        QVERIFY(use.waitForText(QStringLiteral("fire-inspection-2027.pdf")));
        QVERIFY(use.click(QStringLiteral("Renew")));
        QVERIFY(use.waitForGone(QStringLiteral("Renew certificate")));
        Database db(use.backend().databaseUrl());
        QCOMPARE(db.scalar(QStringLiteral("SELECT a.file_name FROM certificates c JOIN attachments a ON a.id = "
                                          "c.attachment_id WHERE c.title = 'Fire inspection' AND c.status = 'active'"))
                     .toString(),
                 QStringLiteral("fire-inspection-2027.pdf"));
    }

    // Renewed on another device while its renewal sheet is open here: the
    // renewal is refused in words, and the list behind, read again, no longer
    // shows the certificate expired.
    void aRenewalRefusedReadsTheListAgain()
    {
        Database db(use.backend().databaseUrl());
        const auto expired = db.queryOne(
            QStringLiteral("SELECT id::text AS id, title FROM certificates WHERE expiration_date < current_date AND "
                           "status <> 'renewed' ORDER BY title LIMIT 1"));
        QVERIFY(expired);
        const QString id = expired->value("id").toString();
        const QString title = expired->value("title").toString();
        QVERIFY(use.click(QStringLiteral("Refresh")));
        QVERIFY(use.waitForLoads());
        const int expiredBefore = use.count(QStringLiteral("Expired"));
        QVERIFY(expiredBefore > 0);
        QVERIFY(use.click(title));
        QVERIFY(opened("CertificateDetailSheet"));
        QVERIFY(use.click(QStringLiteral("Renew")));
        QVERIFY(opened("RenewCertificateSheet"));

        const std::unique_ptr<HttpClient> manager = use.otherPerson(DemoUser::Manager);
        QVERIFY(manager);
        const HttpReply renewed = manager->postJson(
            QStringLiteral("/rest/v1/rpc/mark_certificate_renewed"),
            QJsonObject{{QStringLiteral("p_certificate"), id},
                        {QStringLiteral("p_new_expiration"), QDate::currentDate().addYears(1).toString(Qt::ISODate)}});
        QVERIFY2(renewed.status < 300, renewed.body.constData());
        use.allowWarning(QRegularExpression(QStringLiteral("This certificate was already renewed")),
                         "the backend's refusal, logged by the client");
        QVERIFY(use.click(QStringLiteral("Renew")));
        QVERIFY(use.waitForText(QStringLiteral("This certificate was already renewed.")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(closed("RenewCertificateSheet"));
        QVERIFY(use.click(QStringLiteral("Done")));
        QVERIFY(closed("CertificateDetailSheet"));
        QVERIFY(use.waitFor([&] { return use.count(QStringLiteral("Expired")) < expiredBefore; },
                            QStringLiteral("the certificate no longer expired")));
    }

    // A sheet that closes while its file dialog is open (the device locks, the
    // session ends) takes the dialog along: nothing chosen afterwards uploads.
    void aSheetClosedTakesItsFileDialogAlong()
    {
        Database db(use.backend().databaseUrl());
        const auto attachments = [&] {
            return db.scalar(QStringLiteral("SELECT count(*) FROM attachments")).toInteger();
        };
        const qint64 before = attachments();
        QVERIFY(use.click(QStringLiteral("Add certificate")));
        QVERIFY(opened("AddCertificateSheet"));
        QVERIFY(use.click(QStringLiteral("Attach document")));
        QVERIFY(use.waitFor([&] { return use.fileDialogOpen(); }, QStringLiteral("the file dialog")));
        for (QObject *o : use.window()->findChildren<QObject *>())
            if (QString::fromLatin1(o->metaObject()->className()).startsWith(QLatin1String("AddCertificateSheet")) &&
                o->property("visible").toBool())
                QMetaObject::invokeMethod(o, "close");
        QVERIFY(closed("AddCertificateSheet"));
        QVERIFY(use.waitFor([&] { return !use.fileDialogOpen(); }, QStringLiteral("the file dialog closed")));
        use.settle();
        QCOMPARE(attachments(), before);
    }

    // Each certificate's document previewed, the first one twice, then again
    // after the farm scope went to one farm and back. Any warning fails.
    void documentsViewed()
    {
        QVERIFY(viewDocument(QStringLiteral("County water permit")));
        QVERIFY(viewDocument(QStringLiteral("Fire inspection")));
        QVERIFY(viewDocument(QStringLiteral("County water permit")));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.waitForLoads());
        QVERIFY(use.click(QStringLiteral("North Field Farm")));
        QVERIFY(use.click(QStringLiteral("All farms")));
        QVERIFY(use.waitForLoads());
        QVERIFY(viewDocument(QStringLiteral("Fire inspection")));
    }

    // A certificate's sheet opened, closed and opened again, another one's in
    // between: each time its rows in their places on the card, the farm's name
    // on one line and a long building name wrapped inside the card.
    void detailOpenedTwiceKeepsItsRows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480 px") << QSize(480, 900);
        QTest::newRow("1100 px") << QSize(1100, 900);
    }
    void detailOpenedTwiceKeepsItsRows()
    {
        QFETCH(QSize, size);
        QVERIFY(use.resize(size));
        const QStringList titles{QStringLiteral("Annual cultivation license"),
                                 QStringLiteral("County cultivation permit"),
                                 QStringLiteral("Annual cultivation license")};
        for (const QString &title : titles) {
            QVERIFY(use.click(title));
            QVERIFY(opened("CertificateDetailSheet"));
            QVERIFY(use.find(QStringLiteral("North Field Farm")));
            if (title == QLatin1String("County cultivation permit")) {
                QVERIFY(use.find(kLongBuilding));
                use.settle();
                // As laid out once settled: the sheet may make its lines anew meanwhile.
                QQuickItem *building = use.findNow(kLongBuilding);
                QVERIFY(building);
                const QQuickItem *sheet = building;
                while (sheet && !QString::fromLatin1(sheet->metaObject()->className()).contains(u"PopupItem"))
                    sheet = sheet->parentItem();
                QVERIFY(sheet);
                const QRectF card = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
                const QRectF drawn = building->mapRectToScene(
                    QRectF(0, 0, building->property("contentWidth").toReal(), building->height()));
                QVERIFY2(card.contains(drawn), qPrintable(use.grab(QStringLiteral("building"))));
            }
            use.settle();
            QQuickItem *farm = use.findNow(QStringLiteral("North Field Farm"));
            QVERIFY(farm);
            QCOMPARE(farm->property("lineCount").toInt(), 1);
            QVERIFY(use.fits());
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(closed("CertificateDetailSheet"));
        }
    }

    // The reminder list of the add sheet and of a certificate's edit sheet: a
    // reminder removed, presets chosen (each taken out of the menu as it is
    // chosen), the menu opened and left with Escape; each sheet opened twice.
    // Any warning fails.
    void remindersRemovedAndAdded()
    {
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(QStringLiteral("Add certificate")));
            QVERIFY(opened("AddCertificateSheet"));
            QVERIFY(editReminders());
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(closed("AddCertificateSheet"));
        }
        for (int round = 0; round < 2; ++round) {
            QVERIFY(openEditSheet());
            QVERIFY(editReminders());
            // Saved, the certificate's sheet closes with its edit sheet.
            QVERIFY(use.click(QStringLiteral("Save")));
            QVERIFY(closed("EditCertificateSheet"));
            QVERIFY(closed("CertificateDetailSheet"));
        }
    }

    // "Add reminder" double-clicked leaves its menu open; Escape then closes the
    // menu only, and the sheet stays with what was typed. Each sheet, twice.
    void escapeAfterADoubleClickClosesTheMenu()
    {
        const auto doubleClickThenEscape = [this] {
            // A preset to choose back: the menu lists it above "Custom…".
            return use.click(QStringLiteral("Remove reminder")) && use.doubleClick(QStringLiteral("Add reminder")) &&
                   use.find(QStringLiteral("Custom…")) && use.press(Qt::Key_Escape) && menuClosed();
        };
        for (int round = 0; round < 2; ++round) {
            QVERIFY(use.click(QStringLiteral("Add certificate")));
            QVERIFY(opened("AddCertificateSheet"));
            QVERIFY(use.type(QStringLiteral("Title"), QStringLiteral("Well permit")));
            QVERIFY(doubleClickThenEscape());
            QVERIFY(use.findNow(QStringLiteral("Well permit")));
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(closed("AddCertificateSheet"));
        }
        for (int round = 0; round < 2; ++round) {
            QVERIFY(openEditSheet());
            QVERIFY(doubleClickThenEscape());
            QVERIFY(opened("EditCertificateSheet"));
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(closed("EditCertificateSheet"));
            QVERIFY(use.click(QStringLiteral("Done")));
            QVERIFY(closed("CertificateDetailSheet"));
        }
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
        QVERIFY(use.waitForText(QStringLiteral("Certificates")));
        QVERIFY(use.fits());
    }
};

TL_TEST_MAIN(TestCertificatesUse)
#include "tst_certificatesuse.moc"
