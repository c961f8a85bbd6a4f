#include "AwaitTask.h"
#include "Harvests/HarvestListModel.h"
#include "Harvests/HarvestsViewModel.h"
#include "LocalBackend.h"
#include "Plants/PhotoGallerySectionModel.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

// What a screen shows is what is there: the demo harvest's photo on its page
// and in the list, and a sheet that starts from nothing each time it opens.
class TestScreenTruth : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

    QString harvestId(const QString &batchName)
    {
        const QJsonArray rows = awaitTask(SupabaseClient::shared().selectJson(
            QStringLiteral("harvest_batches"), {{QStringLiteral("select"), QStringLiteral("id")},
                                                {QStringLiteral("batch_name"), QStringLiteral("eq.") + batchName}}));
        return rows.isEmpty() ? QString() : rows.first().toObject().value(QStringLiteral("id")).toString();
    }

private slots:
    void initTestCase() { QVERIFY(startSignedIn(m_backend, m_secrets, m_app)); }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    void harvestPhotoShowsOnThePageAndInTheList()
    {
        const QString id = harvestId(QStringLiteral("GV-2026-014"));
        QVERIFY(!id.isEmpty());

        PhotoGallerySectionModel gallery;
        gallery.setEntityType(QStringLiteral("harvest"));
        gallery.setEntityId(id);
        gallery.setStorageFolder(QStringLiteral("harvests"));
        gallery.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!gallery.loading() && gallery.photos().size() == 1, 20000);
        QCOMPARE(gallery.loadError(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(
            !gallery.photoRows().first().toMap().value(QStringLiteral("thumbnail")).toUrl().isEmpty(), 20000);

        // The signed link serves the stored JPEG.
        const QUrl link = gallery.photoRows().first().toMap().value(QStringLiteral("thumbnail")).toUrl();
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(link)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll().startsWith("\xFF\xD8"));

        // The harvest list shows it as the row's thumbnail.
        HarvestsViewModel list;
        list.load();
        QTRY_VERIFY_WITH_TIMEOUT(!list.loading() && list.hasHarvests(), 20000);
        HarvestListModel *rows = list.rows();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int i = 0; i < rows->rowCount(); ++i) {
                    const QModelIndex index = rows->index(i);
                    if (rows->data(index, HarvestListModel::IdRole).toString() == id)
                        return !rows->data(index, HarvestListModel::ThumbnailRole).toUrl().isEmpty();
                }
                return false;
            }(),
            20000);
    }

    // The tag range sheet opens empty each time: the last range typed is gone.
    void tagRangeSheetOpensEmpty()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
                          "ApplicationWindow { width: 700; height: 600\n"
                          "  property alias sheet: range\n"
                          "  TagRangeSheet { id: range } }\n",
                          QUrl(QStringLiteral("qrc:/range.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *sheet = window->property("sheet").value<QObject *>();
        QVERIFY(sheet);

        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QList<QObject *> fields;
        for (QObject *child : sheet->findChildren<QObject *>())
            if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String("TagAutocompleteField")))
                fields.append(child);
        QCOMPARE(fields.size(), 2);
        fields.at(0)->setProperty("text", QStringLiteral("1A4000000000000000000277"));
        fields.at(1)->setProperty("text", QStringLiteral("281"));
        QVERIFY(sheet->property("valid").toBool());

        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(fields.at(0)->property("text").toString(), QString());
        QCOMPARE(fields.at(1)->property("text").toString(), QString());
        QVERIFY(!sheet->property("valid").toBool());
    }
};

TL_TEST_MAIN(TestScreenTruth)
#include "tst_screentruth.moc"
