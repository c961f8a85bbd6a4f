#include "AwaitTask.h"
#include "Certificates/CertificateDetailModel.h"
#include "Certificates/CertificateFormModel.h"
#include "Certificates/CertificatesViewModel.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/PrivateFiles.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QStringList kCertificateKeys{QStringLiteral("certificates.read"),   QStringLiteral("certificates.create"),
                                   QStringLiteral("certificates.update"), QStringLiteral("certificates.delete"),
                                   QStringLiteral("documents.read"),      QStringLiteral("documents.create")};

} // namespace

// The certificate screens against the backend: uploads and their rows, a
// refused row taking its file back out, Save waiting for an upload, adding,
// editing and renewing (the renewed row leaves the list), the document preview
// in the private folder, and a notification's certificate.
class TestCertificateScreens : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_a;
    OrgFixture::Member m_readOnly;
    QString m_farm;

    void signInAs(const OrgFixture::Member &m)
    {
        awaitTask(m_app->signInAsync(m.email, m.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    static bool waitIdle(CertificateFormModel &form)
    {
        return QTest::qWaitFor([&] { return !form.uploading() && !form.saving() && !form.extracting(); }, 20000);
    }

    QString scalar(const QString &sql, const QVariantList &params = {})
    {
        return m_db->scalar(sql, params).toVariant().toString();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_a = OrgFixture::addOrganization(*m_db, QStringLiteral("Alpha"), kCertificateKeys);
        // Stores files in the organization's folder, but may not register them.
        m_readOnly = OrgFixture::addMember(*m_db, m_a.orgId, QStringLiteral("Reader"),
                                           {QStringLiteral("certificates.read"), QStringLiteral("documents.read")},
                                           QStringLiteral("Reader"));
        m_farm = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("North"));
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        signInAs(m_a);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The file lands under the organization's certificate folder with its name
    // cleaned; the row keeps the name as given and fills an empty title.
    void uploadStoresFileAndRow()
    {
        CertificateFormModel form;
        awaitTask(form.storeAttachment("%PDF-1.4 test", QStringLiteral("Permit 2025 (final).pdf"),
                                       QStringLiteral("application/pdf")));
        QCOMPARE(form.errorText(), QString());
        QVERIFY(!form.attachmentId().isEmpty());
        const auto row = m_db->queryOne(
            QStringLiteral("SELECT storage_path, file_name, entity_type, uploaded_by::text AS by, size_bytes "
                           "FROM attachments WHERE id = $1"),
            {form.attachmentId()});
        QVERIFY(row);
        const QString path = row->value("storage_path").toString();
        QVERIFY2(path.startsWith(QStringLiteral("org/") + m_a.orgId + QStringLiteral("/certificates/")),
                 qPrintable(path));
        QVERIFY(path.endsWith(QStringLiteral("-Permit_2025__final_.pdf")));
        QCOMPARE(row->value("file_name").toString(), QStringLiteral("Permit 2025 (final).pdf"));
        QCOMPARE(row->value("entity_type").toString(), QStringLiteral("certificate"));
        QCOMPARE(row->value("by").toString(), m_a.userId);
        QCOMPARE(row->value("size_bytes").toInteger(), 13);
        QCOMPARE(form.property("title").toString(), QStringLiteral("Permit 2025 (final)"));
    }

    // A row the backend refuses takes its uploaded file back out of the bucket.
    void refusedRowRemovesItsFile()
    {
        signInAs(m_readOnly);
        CertificateFormModel form;
        awaitTask(form.storeAttachment("bytes", QStringLiteral("refused.pdf"), QStringLiteral("application/pdf")));
        signInAs(m_a);
        QVERIFY(!form.errorText().isEmpty());
        QVERIFY(form.attachmentId().isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM storage.objects WHERE name LIKE '%-refused.pdf'")),
                 QStringLiteral("0"));
    }

    // No certificate goes without its file: Save waits while the upload runs.
    void saveWaitsForTheUpload()
    {
        CertificateFormModel form;
        form.setProperty("title", QStringLiteral("Waiting licence"));
        form.setPremisesId(m_farm);
        QVERIFY(form.canSave());
        form.attachFile(QUrl::fromLocalFile(QFINDTESTDATA("tst_certificatescreens.cpp")));
        QVERIFY(form.uploading());
        QVERIFY(!form.canSave());
        form.saveNew();
        QVERIFY(!form.saving());
        QVERIFY(waitIdle(form));
        QVERIFY(form.canSave());
        QVERIFY(!form.attachmentId().isEmpty());
        QSignalSpy saved(&form, &CertificateFormModel::saved);
        form.saveNew();
        QVERIFY(saved.wait(20000));
        QCOMPARE(scalar(QStringLiteral("SELECT attachment_id::text FROM certificates WHERE title = 'Waiting licence'")),
                 form.attachmentId());
    }

    // An unreadable photo says so and uploads nothing.
    void unreadablePhotoIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a jpeg at all");
        f.close();
        CertificateFormModel form;
        form.attachFile(QUrl::fromLocalFile(path));
        QVERIFY(waitIdle(form));
        QCOMPARE(form.errorText(), QStringLiteral("Couldn't read that photo."));
        QVERIFY(form.attachmentId().isEmpty());
    }

    // Add, edit, renew: the row as sent, the reminders sorted and checked, and the
    // renewed row gone from the list while its successor is there.
    void addEditRenew()
    {
        CertificateFormModel add;
        add.setProperty("title", QStringLiteral("  Cultivation licence  "));
        add.setPremisesId(m_farm);
        add.setProperty("number", QStringLiteral(" C-1 "));
        QSignalSpy saved(&add, &CertificateFormModel::saved);
        add.saveNew();
        QVERIFY(saved.wait(20000));
        const QString id =
            scalar(QStringLiteral("SELECT id::text FROM certificates WHERE title = 'Cultivation licence'"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT certificate_number FROM certificates WHERE id = $1"), {id}),
                 QStringLiteral(" C-1 "));
        QCOMPARE(scalar(QStringLiteral("SELECT reminder_intervals_days::text FROM certificates WHERE id = $1"), {id}),
                 QStringLiteral("{90,60,30,14,7,1}"));

        CertificatesViewModel list;
        list.reload();
        QVERIFY(QTest::qWaitFor([&] { return !list.loading(); }, 20000));
        const QVariantMap stored = list.certificate(id);
        QVERIFY(!stored.isEmpty());

        CertificateFormModel edit;
        edit.startEditing(stored);
        edit.removeReminder(60);
        QVERIFY(edit.addCustomReminder(QStringLiteral(" 45 ")));
        edit.setProperty("hasExpiration", false);
        QSignalSpy edited(&edit, &CertificateFormModel::saved);
        edit.saveEdit();
        QVERIFY(edited.wait(20000));
        QCOMPARE(scalar(QStringLiteral("SELECT reminder_intervals_days::text || coalesce(expiration_date::text, '-') "
                                       "FROM certificates WHERE id = $1"),
                        {id}),
                 QStringLiteral("{90,45,30,14,7,1}-"));

        // A reminder day past what the backend takes is refused with its sentence.
        CertificateFormModel tooFar;
        tooFar.startEditing(stored);
        QVERIFY(tooFar.addCustomReminder(QStringLiteral("5000")));
        tooFar.saveEdit();
        QVERIFY(QTest::qWaitFor([&] { return !tooFar.errorText().isEmpty(); }, 20000));
        QVERIFY2(tooFar.errorText().contains(QStringLiteral("3,650")), qPrintable(tooFar.errorText()));

        // An edit of a certificate removed meanwhile changes no row: a failure, not a save.
        QVariantMap removed = stored;
        removed.insert(QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-00000000abcd"));
        CertificateFormModel gone;
        gone.startEditing(removed);
        QSignalSpy goneSaved(&gone, &CertificateFormModel::saved);
        gone.saveEdit();
        QVERIFY(QTest::qWaitFor([&] { return !gone.errorText().isEmpty(); }, 20000));
        QCOMPARE(gone.errorText(), QStringLiteral("This certificate could not be saved. Reload it and try again."));
        QCOMPARE(goneSaved.count(), 0);

        CertificateFormModel renew;
        renew.startRenewing(stored);
        QCOMPARE(renew.property("number").toString(), QStringLiteral(" C-1 "));
        QCOMPARE(renew.expirationDate(), QDate::currentDate().addYears(1).toString(Qt::ISODate));
        QSignalSpy renewed(&renew, &CertificateFormModel::saved);
        renew.renew();
        QVERIFY(renewed.wait(20000));
        list.reload();
        QVERIFY(QTest::qWaitFor([&] { return list.certificate(id).isEmpty(); }, 20000));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM certificates WHERE id = $1"), {id}),
                 QStringLiteral("renewed"));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM certificates WHERE renewed_from_id = $1 AND status = "
                                       "'active'"),
                        {id}),
                 QStringLiteral("1"));
    }

    // The sheets stay built between openings: each opening starts from an empty
    // form, so a second certificate is never the first one again, and a renewal
    // never sends the last renewal's document.
    void eachOpeningStartsAfresh()
    {
        CertificateFormModel form;
        form.startAdding();
        awaitTask(
            form.storeAttachment("%PDF-1.4 a", QStringLiteral("Permit A.pdf"), QStringLiteral("application/pdf")));
        form.setProperty("number", QStringLiteral("P-7"));
        form.setProperty("kind", QStringLiteral("permit"));
        QSignalSpy saved(&form, &CertificateFormModel::saved);
        form.saveNew();
        QVERIFY(saved.wait(20000));

        form.startAdding();
        QCOMPARE(form.property("title").toString(), QString());
        QCOMPARE(form.property("number").toString(), QString());
        QCOMPARE(form.property("kind").toString(), QStringLiteral("license"));
        QCOMPARE(form.attachmentId(), QString());
        QCOMPARE(form.fileName(), QString());
        QCOMPARE(form.premisesId(), m_farm);

        form.startRenewing({{QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000001")},
                            {QStringLiteral("certificate_number"), QStringLiteral("R-1")}});
        awaitTask(form.storeAttachment("%PDF-1.4 r", QStringLiteral("Renewal.pdf"), QStringLiteral("application/pdf")));
        QVERIFY(!form.attachmentId().isEmpty());
        form.startRenewing({{QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000002")},
                            {QStringLiteral("certificate_number"), QStringLiteral("R-2")}});
        QCOMPARE(form.attachmentId(), QString());
        QCOMPARE(form.property("number").toString(), QStringLiteral("R-2"));
    }

    // The empty list invites only who may add certificates; a reader is told where
    // they come from instead.
    void emptyListInvitesOnlyWhoMayAdd()
    {
        {
            CertificatesViewModel list;
            QVERIFY(list.canAdd());
            QCOMPARE(list.emptyDescription(), QStringLiteral("Add licenses, permits, insurance, and inspection "
                                                             "reports to track their renewals."));
        }
        signInAs(m_readOnly);
        {
            CertificatesViewModel list;
            QVERIFY(!list.canAdd());
            QCOMPARE(list.emptyDescription(), QStringLiteral("Licenses, permits, insurance, and inspection reports "
                                                             "show here once someone who manages certificates adds "
                                                             "them."));
        }
        signInAs(m_a);
    }

    // The title follows the chosen file until the person writes their own.
    void theTitleFollowsTheFile()
    {
        CertificateFormModel form;
        form.startAdding();
        awaitTask(
            form.storeAttachment("%PDF-1.4 1", QStringLiteral("Old scan.pdf"), QStringLiteral("application/pdf")));
        QCOMPARE(form.property("title").toString(), QStringLiteral("Old scan"));
        awaitTask(
            form.storeAttachment("%PDF-1.4 2", QStringLiteral("Water permit.pdf"), QStringLiteral("application/pdf")));
        QCOMPARE(form.property("title").toString(), QStringLiteral("Water permit"));
        QCOMPARE(form.fileName(), QStringLiteral("Water permit.pdf"));
        form.setProperty("title", QStringLiteral("County water permit"));
        awaitTask(form.storeAttachment("%PDF-1.4 3", QStringLiteral("scan 3.pdf"), QStringLiteral("application/pdf")));
        QCOMPARE(form.property("title").toString(), QStringLiteral("County water permit"));
    }

    // What is typed while the document is read stays; the prefill fills the rest.
    void prefillKeepsWhatWasTypedMeanwhile()
    {
        CertificateFormModel form;
        form.startAdding();
        awaitTask(form.storeAttachment("%PDF-1.4 nothing to read", QStringLiteral("blank.pdf"),
                                       QStringLiteral("application/pdf")));
        form.extract();
        QVERIFY(form.extracting());
        form.setProperty("number", QStringLiteral("TYPED-42"));
        form.setProperty("issuer", QStringLiteral("County clerk"));
        QVERIFY(waitIdle(form));
        QCOMPARE(form.property("number").toString(), QStringLiteral("TYPED-42"));
        QCOMPARE(form.property("issuer").toString(), QStringLiteral("County clerk"));
    }

    // Types show as words in their stored lower case ("inspection report"), never with the underscore.
    void typesShowAsWords()
    {
        const QString id = scalar(QStringLiteral("INSERT INTO certificates (organization_id, premises_id, kind, "
                                                 "title, created_by) VALUES ($1, $2, 'inspection_report', "
                                                 "'Fire inspection', $3) RETURNING id::text"),
                                  {m_a.orgId, m_farm, m_a.userId});
        CertificatesViewModel list;
        list.reload();
        QVERIFY(QTest::qWaitFor([&] { return !list.loading(); }, 20000));
        QString shown;
        for (const QVariant &section : list.sections())
            for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
                if (row.toMap().value(QStringLiteral("id")).toString() == id)
                    shown = row.toMap().value(QStringLiteral("kind")).toString();
        QCOMPARE(shown, QStringLiteral("inspection report"));

        CertificateDetailModel detail;
        detail.setCertificate(list.certificate(id));
        QCOMPARE(detail.leadRows().value(0).toMap().value(QStringLiteral("shown")).toString(),
                 QStringLiteral("inspection report"));
    }

    // A language chosen while the list shows writes its dates in that language at once.
    void datesFollowTheLanguage()
    {
        const QString id = scalar(QStringLiteral("INSERT INTO certificates (organization_id, premises_id, kind, "
                                                 "title, expiration_date, created_by) VALUES ($1, $2, 'license', "
                                                 "'Dated licence', '2031-12-12', $3) RETURNING id::text"),
                                  {m_a.orgId, m_farm, m_a.userId});
        const QString before = Translator::shared().locale();
        const auto restore = qScopeGuard([&] { Translator::shared().selectLocale(before); });
        Translator::shared().selectLocale(QStringLiteral("en"));
        CertificatesViewModel list;
        list.reload();
        QVERIFY(QTest::qWaitFor([&] { return !list.loading(); }, 20000));
        const auto detail = [&] {
            for (const QVariant &section : list.sections())
                for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
                    if (row.toMap().value(QStringLiteral("id")).toString() == id)
                        return row.toMap().value(QStringLiteral("detail")).toString();
            return QString();
        };
        QVERIFY2(detail().startsWith(QStringLiteral("Dec 12, 2031")), qPrintable(detail()));
        QSignalSpy changed(&list, &CertificatesViewModel::rowsChanged);
        Translator::shared().selectLocale(QStringLiteral("es"));
        QVERIFY(!changed.isEmpty());
        QVERIFY2(detail().startsWith(QStringLiteral("12 dic 2031")), qPrintable(detail()));
    }

    // The document is downloaded into the private folder, readable only by its owner.
    void documentPreviewIsPrivate()
    {
        CertificateFormModel add;
        awaitTask(add.storeAttachment("%PDF-1.4 body", QStringLiteral("../../evil\x01.pdf"),
                                      QStringLiteral("application/pdf")));
        add.setProperty("title", QStringLiteral("With document"));
        add.setPremisesId(m_farm);
        QSignalSpy saved(&add, &CertificateFormModel::saved);
        add.saveNew();
        QVERIFY(saved.wait(20000));

        CertificatesViewModel list;
        list.reload();
        QVERIFY(QTest::qWaitFor([&] { return list.count() > 0 && !list.busy(); }, 20000));
        const QString id = scalar(QStringLiteral("SELECT id::text FROM certificates WHERE title = 'With document'"));
        CertificateDetailModel detail;
        detail.setCertificate(list.certificate(id));
        QSignalSpy ready(&detail, &CertificateDetailModel::previewReady);
        detail.openDocument();
        QVERIFY(ready.wait(20000));
        const QString local = ready.first().at(0).toString();
        QVERIFY(local.startsWith(PrivateFiles::previewFolder()));
        QCOMPARE(QFileInfo(local).fileName(), QStringLiteral(".._.._evil_.pdf"));
        QCOMPARE(QFileInfo(local).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
        QFile f(local);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("%PDF-1.4 body"));
        PrivateFiles::clearAtSignOut();
        QVERIFY(!QFile::exists(local));
    }

    // A notification's certificate opens once the list is there; an unknown one
    // shows the notice; either way the pending id is consumed.
    void notificationDeepLink()
    {
        const QString id = scalar(QStringLiteral("SELECT id::text FROM certificates WHERE status = 'active' LIMIT 1"));
        CertificatesViewModel list;
        QSignalSpy opened(&list, &CertificatesViewModel::openCertificate);
        PushManager::shared().setPendingCertificateId(id);
        list.reload();
        QVERIFY(opened.wait(20000));
        QCOMPARE(opened.first().at(0).toMap().value("id").toString(), id);
        QCOMPARE(PushManager::shared().pendingCertificateId(), QString());

        PushManager::shared().setPendingCertificateId(Database::newId());
        QVERIFY(!list.missingDeepLinkId().isEmpty());
        QCOMPARE(PushManager::shared().pendingCertificateId(), QString());
        list.dismissMissingDeepLink();
        QCOMPARE(list.missingDeepLinkId(), QString());
    }
};

TL_TEST_MAIN(TestCertificateScreens)
#include "tst_certificatescreens.moc"
