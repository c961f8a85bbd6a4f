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
#include <QQuickWindow>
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

    // Switching tabs keeps each tab's pages: a farm opened on Spaces is still
    // there after a visit to Plants.
    void tabsKeepTheirPages()
    {
        const QJsonArray farms = awaitTask(SupabaseClient::shared().selectJson(
            QStringLiteral("premises"),
            {{QStringLiteral("select"), QStringLiteral("id")}, {QStringLiteral("limit"), QStringLiteral("1")}}));
        QVERIFY(!farms.isEmpty());
        const QString farmId = farms.first().toObject().value(QStringLiteral("id")).toString();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
                          "ApplicationWindow { width: 1100; height: 800\n"
                          "  RootView { anchors.fill: parent }\n"
                          "  function select(tab) { Router.selectTab(tab) }\n"
                          "  function open(view, props) { Router.push(view, props) }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/root.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        // The depth of the stack on screen.
        auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
        QVERIFY(quickWindow);
        const auto shownDepth = [quickWindow] {
            QList<QQuickItem *> items{quickWindow->contentItem()};
            while (!items.isEmpty()) {
                QQuickItem *item = items.takeFirst();
                if (!item->isVisible())
                    continue;
                if (item->inherits("QQuickStackView"))
                    return item->property("depth").toInt();
                items += item->childItems();
            }
            return -1;
        };
        QMetaObject::invokeMethod(window.get(), "select", Q_ARG(QVariant, QStringLiteral("spaces")));
        QTRY_COMPARE(shownDepth(), 1);
        const QVariantMap farmPage{{QStringLiteral("farmId"), farmId}};
        QMetaObject::invokeMethod(window.get(), "open", Q_ARG(QVariant, QStringLiteral("FarmDetailView")),
                                  Q_ARG(QVariant, farmPage));
        QTRY_COMPARE(shownDepth(), 2);
        QMetaObject::invokeMethod(window.get(), "select", Q_ARG(QVariant, QStringLiteral("plants")));
        QTRY_COMPARE(shownDepth(), 1);
        QMetaObject::invokeMethod(window.get(), "select", Q_ARG(QVariant, QStringLiteral("spaces")));
        QTRY_COMPARE(shownDepth(), 2);
        QMetaObject::invokeMethod(window.get(), "select", Q_ARG(QVariant, QStringLiteral("overview")));
        QTest::qWait(200);
    }
};

TL_TEST_MAIN(TestScreenTruth)
#include "tst_screentruth.moc"
