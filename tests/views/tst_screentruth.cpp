#include "AwaitTask.h"
#include "Components/AppearanceSetting.h"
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
#include <QSettings>
#include <QtTest>

namespace {

// Lays the window's items out as a frame would, without showing it.
void screenTruthPolish(QQuickWindow *window)
{
    QCoreApplication::processEvents();
    window->grabWindow();
}

// The shown items of the window whose class name starts with `classPart`.
QList<QQuickItem *> screenTruthItems(QQuickWindow *window, const char *classPart)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> items{window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (!item->isVisible())
            continue;
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(classPart)))
            found.append(item);
        items += item->childItems();
    }
    return found;
}

// The shown text item that reads `text`, or nothing.
QQuickItem *screenTruthText(QQuickWindow *window, const QString &text)
{
    for (QQuickItem *item : screenTruthItems(window, "QQuickText"))
        if (item->property("text").toString() == text)
            return item;
    return nullptr;
}

} // namespace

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
        // Looked up on each opening: a sheet may make its form again as it opens.
        const auto rangeFields = [sheet] {
            QList<QObject *> fields;
            for (QObject *child : sheet->findChildren<QObject *>())
                if (QString::fromLatin1(child->metaObject()->className())
                        .startsWith(QLatin1String("TagAutocompleteField")))
                    fields.append(child);
            return fields;
        };
        QList<QObject *> fields = rangeFields();
        QCOMPARE(fields.size(), 2);
        fields.at(0)->setProperty("text", QStringLiteral("1A4000000000000000000277"));
        fields.at(1)->setProperty("text", QStringLiteral("281"));
        QVERIFY(sheet->property("valid").toBool());

        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        fields = rangeFields();
        QCOMPARE(fields.size(), 2);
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

    // Nothing of the harvest screens is cut off, narrow or wide: the rows of
    // "Drying now" lie on their card, and the harvest page shows its texts whole.
    void harvestScreensFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("480 px") << 480;
        QTest::newRow("1100 px") << 1100;
        QTest::newRow("1920 px") << 1920;
    }

    void harvestScreensFit()
    {
        QFETCH(int, width);
        // No view of ours may warn, while it shows or while it is torn down.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Tilmora/")));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        const QByteArray size = "width: " + QByteArray::number(width) + "; height: 900\n";

        QQmlComponent list(&engine);
        list.setData("import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
                     "ApplicationWindow { id: window; " +
                         size + "  HarvestsView { anchors.fill: parent } }\n",
                     QUrl(QStringLiteral("qrc:/harvests.qml")));
        std::unique_ptr<QObject> listWindow(list.create());
        QVERIFY2(listWindow, qPrintable(list.errorString()));
        auto *listQuick = qobject_cast<QQuickWindow *>(listWindow.get());
        QList<QQuickItem *> rows;
        QTRY_VERIFY_WITH_TIMEOUT(
            (screenTruthPolish(listQuick), rows = screenTruthItems(listQuick, "ListRow"), !rows.isEmpty()), 20000);
        for (QQuickItem *row : std::as_const(rows)) {
            // The card is the rectangle that holds the rows' column; the row's
            // content (its texts) must lie on it, not only the row's box.
            QQuickItem *card = row->parentItem() ? row->parentItem()->parentItem() : nullptr;
            auto *content = row->property("contentItem").value<QQuickItem *>();
            QVERIFY(card && content);
            for (QQuickItem *item : {row, content}) {
                // As tall as it needs to be: a squeezed box still draws its texts.
                const QRectF onCard = item->mapRectToItem(
                    card, QRectF(0, 0, item->width(), qMax(item->height(), item->implicitHeight())));
                QVERIFY2(
                    onCard.top() >= -0.5 && onCard.bottom() <= card->height() + 0.5 &&
                        onCard.right() <= card->width() + 0.5,
                    qPrintable(QStringLiteral("%1 at %2 on a %3 px card")
                                   .arg(QString::fromLatin1(item->metaObject()->className()), QDebug::toString(onCard))
                                   .arg(card->height())));
            }
        }

        const QString id = harvestId(QStringLiteral("GV-2026-014"));
        QVERIFY(!id.isEmpty());
        QQmlComponent page(&engine);
        page.setData("import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
                     "ApplicationWindow { id: window; " +
                         size +
                         "  required property string harvestId\n"
                         "  HarvestDetailView { anchors.fill: parent; harvestId: window.harvestId } }\n",
                     QUrl(QStringLiteral("qrc:/harvest.qml")));
        QVERIFY2(page.isReady(), qPrintable(page.errorString()));
        std::unique_ptr<QObject> pageWindow(page.createWithInitialProperties({{QStringLiteral("harvestId"), id}}));
        QVERIFY2(pageWindow, qPrintable(page.errorString()));
        auto *pageQuick = qobject_cast<QQuickWindow *>(pageWindow.get());
        // Loaded once the farm's row shows; then every shown text is whole.
        QTRY_VERIFY_WITH_TIMEOUT((screenTruthPolish(pageQuick), screenTruthText(pageQuick, "Drying in") != nullptr),
                                 20000);
        screenTruthPolish(pageQuick);
        for (QQuickItem *text : screenTruthItems(pageQuick, "QQuickText")) {
            if (text->property("truncated").toBool())
                QFAIL(qPrintable(QStringLiteral("\"%1\" is cut to %2 px")
                                     .arg(text->property("text").toString())
                                     .arg(text->width())));
        }
    }

    // At 480 px a screen keeps its title and its actions: the search field
    // takes a row of its own instead of pushing them out.
    void narrowBarsKeepTitlesAndActions_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<QString>("action");
        QTest::newRow("plants") << QByteArray("PlantsView {") << QStringLiteral("More");
        QTest::newRow("harvests") << QByteArray("HarvestsView {") << QStringLiteral("Refresh");
        QTest::newRow("farm") << QByteArray("FarmDetailView { farmId: window.farmId;") << QStringLiteral("Add space");
    }

    void narrowBarsKeepTitlesAndActions()
    {
        QFETCH(QByteArray, view);
        QFETCH(QString, action);
        const QJsonArray farms = awaitTask(SupabaseClient::shared().selectJson(
            QStringLiteral("premises"),
            {{QStringLiteral("select"), QStringLiteral("id")}, {QStringLiteral("limit"), QStringLiteral("1")}}));
        QVERIFY(!farms.isEmpty());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
            "ApplicationWindow { id: window; width: 480; height: 900; required property string farmId\n  " +
                view + " anchors.fill: parent } }\n",
            QUrl(QStringLiteral("qrc:/narrow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> window(component.createWithInitialProperties(
            {{QStringLiteral("farmId"), farms.first().toObject().value(QStringLiteral("id")).toString()}}));
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        const auto within = [quick](QQuickItem *item) {
            const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return at.left() >= -0.5 && at.right() <= quick->width() + 0.5 && at.width() > 0;
        };
        const auto button = [quick, &action]() -> QQuickItem * {
            for (QQuickItem *item : screenTruthItems(quick, "AppToolButton"))
                if (item->property("toolTip").toString() == action)
                    return item;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT((screenTruthPolish(quick), button() != nullptr), 20000);
        // Looked up at each look: the page lays its header out again as its read lands.
        const auto pageTitles = [quick] {
            QList<QQuickItem *> titles;
            for (QQuickItem *item : screenTruthItems(quick, "QQuickText"))
                if (item->objectName() == QLatin1String("pageTitle"))
                    titles.append(item);
            return titles;
        };
        QCOMPARE(pageTitles().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            (screenTruthPolish(quick),
             pageTitles().size() == 1 && !pageTitles().first()->property("text").toString().isEmpty()),
            20000);
        const QList<QQuickItem *> titles = pageTitles();
        QCOMPARE(titles.size(), 1);
        QVERIFY(!titles.first()->property("text").toString().isEmpty());
        QVERIFY2(within(titles.first()) && titles.first()->width() >= qMin(titles.first()->implicitWidth(), 40.0),
                 qPrintable(QStringLiteral("title %1 px wide").arg(titles.first()->width())));
        QVERIFY(within(button()));
        const QList<QQuickItem *> searches = screenTruthItems(quick, "SearchField");
        QCOMPARE(searches.size(), 1);
        QVERIFY(within(searches.first()));
    }

    // An error line at the foot of a long sheet scrolls into view when it
    // shows, and the sheet's last row is not cut off.
    void sheetErrorScrollsIntoView()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Tilmora\n"
                          "ApplicationWindow { width: 700; height: 420\n"
                          "  property alias sheet: s\n"
                          "  property alias error: e\n"
                          "  property alias body: b\n"
                          "  Sheet { id: s\n"
                          "    contentItem: ColumnLayout { spacing: 0\n"
                          "      SheetScrollView { id: b\n"
                          "        Repeater { model: 24; Text { text: \"Row \" + index } }\n"
                          "        ErrorLine { id: e; Layout.fillWidth: true } } } } }\n",
                          QUrl(QStringLiteral("qrc:/sheeterror.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        auto *sheet = window->property("sheet").value<QObject *>();
        auto *error = window->property("error").value<QQuickItem *>();
        auto *body = window->property("body").value<QQuickItem *>();
        QVERIFY(sheet && error && body);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        screenTruthPolish(quick);
        QVERIFY(body->height() < 420);

        error->setProperty("text", QStringLiteral("Tags 1A40 to 1A44 are already in use."));
        const auto shown = [&] {
            screenTruthPolish(quick);
            const QRectF at = error->mapRectToItem(body, QRectF(0, 0, error->width(), error->height()));
            return error->isVisible() && at.top() >= 0 && at.bottom() <= body->height();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    }

    // The farm map follows the appearance at once, both ways: the dark tiles
    // in dark; a tile source without a dark style is dimmed instead.
    void mapTilesFollowTheAppearance()
    {
        AppearanceSetting &appearance = AppearanceSetting::shared();
        const QString before = appearance.raw();
        appearance.setRaw(QStringLiteral("light"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\n"
                          "TileMapView { width: 300; height: 200; latitude: 39.41; longitude: -123.35; zoom: 12 }\n",
                          QUrl(QStringLiteral("qrc:/map.qml")));
        const QString light = m_backend.url() + QStringLiteral("/tiles/{z}/{x}/{y}.png");
        const QString dark = m_backend.url() + QStringLiteral("/tiles/dark/{z}/{x}/{y}.png");
        std::unique_ptr<QObject> map(component.createWithInitialProperties(
            {{QStringLiteral("tileUrlTemplate"), light}, {QStringLiteral("darkTileUrlTemplate"), dark}}));
        QVERIFY2(map, qPrintable(component.errorString()));
        const auto firstTile = [&map] {
            return map->property("tiles").toList().value(0).toMap().value(QStringLiteral("url")).toString();
        };
        auto *dimmer = map->findChild<QQuickItem *>(QStringLiteral("tileDimmer"));
        QVERIFY(dimmer);
        QVERIFY(firstTile().startsWith(m_backend.url() + QStringLiteral("/tiles/12/")));

        appearance.setRaw(QStringLiteral("dark"));
        QVERIFY(firstTile().startsWith(m_backend.url() + QStringLiteral("/tiles/dark/12/")));
        QVERIFY(!dimmer->isVisible());
        appearance.setRaw(QStringLiteral("light"));
        QVERIFY(firstTile().startsWith(m_backend.url() + QStringLiteral("/tiles/12/")));

        map->setProperty("darkTileUrlTemplate", QString());
        appearance.setRaw(QStringLiteral("dark"));
        QVERIFY(firstTile().startsWith(m_backend.url() + QStringLiteral("/tiles/12/")));
        QVERIFY(dimmer->isVisible());
        appearance.setRaw(QStringLiteral("light"));
        QVERIFY(!dimmer->isVisible());
        appearance.setRaw(before);
    }

    // Light and dark apply at once, both ways, without a restart.
    void appearanceAppliesAtOnce()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\n"
                          "Rectangle { color: Theme.canvas; property bool dark: Theme.dark\n"
                          "  property color text: Theme.text }\n",
                          QUrl(QStringLiteral("qrc:/appearance.qml")));
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        AppearanceSetting &appearance = AppearanceSetting::shared();
        const QString before = appearance.raw();

        appearance.setRaw(QStringLiteral("dark"));
        QVERIFY(item->property("dark").toBool());
        const QColor darkCanvas = item->property("color").value<QColor>();
        const QColor darkText = item->property("text").value<QColor>();
        QVERIFY(darkCanvas.lightness() < darkText.lightness());

        appearance.setRaw(QStringLiteral("light"));
        QVERIFY(!item->property("dark").toBool());
        QVERIFY(item->property("color").value<QColor>().lightness() >
                item->property("text").value<QColor>().lightness());

        appearance.setRaw(QStringLiteral("dark"));
        QCOMPARE(item->property("color").value<QColor>(), darkCanvas);
        QCOMPARE(QSettings().value(QStringLiteral("tl_appearance")).toString(), QStringLiteral("dark"));
        appearance.setRaw(before);
    }
};

TL_TEST_MAIN(TestScreenTruth)
#include "tst_screentruth.moc"
