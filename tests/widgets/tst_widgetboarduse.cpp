// The widget board drawn: every widget in every family it offers, from stored
// snapshots, from an empty store and from the gallery's samples, with no QML
// warning; each picture is kept beside the test for a look. And the road from
// the app to the board: a refresh against the backend stores the snapshots and
// the board reloads on its own.
#include "AppInstanceChannel.h"
#include "AwaitTask.h"
#include "LocalBackend.h"
#include "OperationsWidgets.h"
#include "RunningApp.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "WidgetBoard.h"
#include "WidgetSnapshotStore.h"
#include "WidgetTile.h"
#include "i18n/Translator.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {
// Stores every snapshot the widgets read, each from a widget's own sample, some
// made old enough for the stale badge.
void storeSamples()
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-50 * 3600);
    FarmOverviewEntry farm = FarmOverviewProvider::sampleEntry();
    PlantCensusSnapshot census = PlantCensusProvider::sample();
    census.updatedAt = old;
    WidgetSnapshotStore::save(census);
    WidgetSnapshotStore::save(WaterStorageSampleData::snapshot());
    WidgetSnapshotStore::save(DryingRoomProvider::sample());
    WidgetSnapshotStore::save(*farm.queue);
    WidgetSnapshotStore::save(TagInventoryProvider::sample());
    WidgetSnapshotStore::save(HarvestSeasonProvider::sample());
    TeamActivitySnapshot team = TeamActivityProvider::sample();
    team.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-13 * 3600);
    WidgetSnapshotStore::save(team);
}
} // namespace

// The placed widgets drawn under an item.
int framesUnder(QQuickItem *item)
{
    int count = item->property("tile").value<WidgetTile *>() ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        count += framesUnder(child);
    return count;
}

// The first placed widget drawn under an item, in tree order.
QQuickItem *firstFrame(QQuickItem *item)
{
    if (item->property("tile").value<WidgetTile *>())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = firstFrame(child))
            return found;
    return nullptr;
}

// What a drawn widget shows, in the order it is laid out: each visible text,
// each symbol by its name, "disc" for the ring's soft background and "bar N%"
// for a bar gauge filled to N percent of its track.
QStringList shownParts(QQuickItem *item)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (type.startsWith(QLatin1String("Symbol_QMLTYPE"))) {
        out.append(item->property("symbol").toString());
        return out;
    }
    if (item->objectName() == QLatin1String("accessoryBackground"))
        out.append(QStringLiteral("disc"));
    if (item->objectName() == QLatin1String("accessoryBar") && item->parentItem())
        out.append(QStringLiteral("bar %1%").arg(qRound(item->width() / item->parentItem()->width() * 100)));
    if (type == QLatin1String("QQuickText") && !item->property("text").toString().isEmpty())
        out.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        out.append(shownParts(child));
    return out;
}

// The texts under `item` cut short where it is drawn.
QStringList cutTexts(QQuickItem *item)
{
    QStringList out;
    if (!item->isVisible())
        return out;
    if (item->inherits("QQuickText") && item->property("truncated").toBool())
        out.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        out.append(cutTexts(child));
    return out;
}

// The first item under `item` (popups included, through the window's overlay)
// showing `text`, or null.
QQuickItem *findText(QQuickItem *item, const QString &text)
{
    if (!item)
        return nullptr;
    if (item->isVisible() && item->property("text").toString() == text)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findText(child, text))
            return found;
    return nullptr;
}

class TestWidgetBoard : public QObject
{
    Q_OBJECT

    QQmlEngine *m_engine = nullptr;

    // Draws one placed widget offscreen; the frame item, or null on failure.
    QQuickItem *place(QQuickWindow &window, const QString &kind, const QString &family, bool preview)
    {
        QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/TilmoraWidgets/WidgetFrame.qml")));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return nullptr;
        }
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("kind"), kind}, {QStringLiteral("family"), family}, {QStringLiteral("preview"), preview}});
        auto *item = qobject_cast<QQuickItem *>(made);
        if (!item) {
            qWarning() << component.errorString();
            delete made;
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        window.resize(int(item->width()), int(item->height()));
        return item;
    }

    void drawEverything(const QString &label, bool preview)
    {
        WarningLog log;
        const QString pictures = QDir::currentPath() + QStringLiteral("/widget-pictures");
        QDir().mkpath(pictures);
        for (const OperationsWidget &widget : OperationsWidgets::all()) {
            for (WidgetFamily family : widget.families) {
                const QString familyName = WidgetFamilies::name(family);
                QQuickWindow window;
                QQuickItem *item = place(window, widget.kind, familyName, preview);
                QVERIFY2(item, qPrintable(widget.kind));
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                auto *tile = item->property("tile").value<WidgetTile *>();
                QVERIFY(tile);
                QVERIFY(!tile->view().isEmpty());
                const QImage picture = window.grabWindow();
                QVERIFY(!picture.isNull());
                picture.save(pictures + u'/' + label + u'-' + widget.kind + u'-' + familyName + QStringLiteral(".png"));
                delete item;
            }
        }
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The medium water usage widget shown in `window`, drawn from a stored week of `days`; null on failure.
    QQuickItem *showWaterUsage(QQuickWindow &window, const QList<double> &days)
    {
        WaterSnapshot water = WaterStorageSampleData::snapshot();
        water.dailyUsageGallons = days;
        water.updatedAt = QDateTime::currentDateTimeUtc();
        WidgetSnapshotStore::save(water);
        QQuickItem *item = place(window, QStringLiteral("WaterUsageWidget"), QStringLiteral("medium"), false);
        if (!item)
            return nullptr;
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? item : nullptr;
    }

    // The board's own window, as the program opens it, with its nine widgets drawn; null on failure.
    std::unique_ptr<QQuickWindow> openBoard()
    {
        QQmlComponent main(m_engine, QUrl(QStringLiteral("qrc:/TilmoraWidgets/Main.qml")));
        std::unique_ptr<QObject> made(main.create());
        auto *window = qobject_cast<QQuickWindow *>(made.get());
        if (!window) {
            qWarning() << main.errorString();
            return nullptr;
        }
        made.release();
        std::unique_ptr<QQuickWindow> shown(window);
        if (!QTest::qWaitForWindowExposed(window) ||
            !QTest::qWaitFor([&] { return framesUnder(window->contentItem()) == 9; }))
            return nullptr;
        return shown;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_engine = new QQmlEngine(this);
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        WarningLog::messages().clear();
    }
    void init()
    {
        WidgetSnapshotStore::clearAll();
        WarningLog::messages().clear();
    }

    void drawsStoredSnapshots()
    {
        storeSamples();
        drawEverything(QStringLiteral("stored"), false);
    }

    void drawsTheEmptyStore() { drawEverything(QStringLiteral("empty"), false); }

    void drawsTheGallery() { drawEverything(QStringLiteral("gallery"), true); }

    // A family a widget does not offer is drawn, and sized, as its small layout;
    // one it offers as itself.
    void layoutFollowsTheOfferedFamilies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("drawn");
        QTest::addColumn<QString>("form");
        QTest::newRow("attention large") << "PlantAttentionWidget"
                                         << "large"
                                         << "small"
                                         << "flagged";
        QTest::newRow("attention rectangular") << "PlantAttentionWidget"
                                               << "accessoryRectangular"
                                               << "accessoryRectangular"
                                               << "accessoryRectangular";
        QTest::newRow("water usage circular") << "WaterUsageWidget"
                                              << "accessoryCircular"
                                              << "small"
                                              << "small";
        QTest::newRow("harvest rectangular") << "HarvestSeasonWidget"
                                             << "accessoryRectangular"
                                             << "small"
                                             << "small";
        QTest::newRow("harvest inline") << "HarvestSeasonWidget"
                                        << "accessoryInline"
                                        << "accessoryInline"
                                        << "accessoryInline";
        QTest::newRow("drying circular") << "DryingRoomWidget"
                                         << "accessoryCircular"
                                         << "small"
                                         << "card";
        QTest::newRow("census rectangular") << "PlantCensusWidget"
                                            << "accessoryRectangular"
                                            << "small"
                                            << "small";
        QTest::newRow("team inline") << "TeamActivityWidget"
                                     << "accessoryInline"
                                     << "small"
                                     << "small";
        QTest::newRow("unknown name") << "TagInventoryWidget"
                                      << "lockScreen"
                                      << "small"
                                      << "small";
    }
    void layoutFollowsTheOfferedFamilies()
    {
        QFETCH(QString, kind);
        QFETCH(QString, family);
        QFETCH(QString, drawn);
        QFETCH(QString, form);
        storeSamples();
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, kind, family, false);
        QVERIFY(item);
        auto *tile = item->property("tile").value<WidgetTile *>();
        QVERIFY(tile);
        QCOMPARE(tile->layoutFamily(), drawn);
        QCOMPARE(tile->view().value(QStringLiteral("form")).toString(), form);
        QCOMPARE(item->width(), drawn == QLatin1String("small")              ? 170.0
                                : family == QLatin1String("accessoryInline") ? 260.0
                                                                             : 172.0);
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // Every glanceable family of every widget that offers it, drawn from no
    // stored data, from data with nothing to show, and from the sample stored.
    void accessoryFamiliesDraw_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shows");
        const auto row = [](const char *kind, const char *family, const char *stored, const QString &shows) {
            QTest::addRow("%s %s %s", kind, family, stored)
                << QString::fromLatin1(kind) + QStringLiteral("Widget")
                << QStringLiteral("accessory") + QLatin1String(family) << QString::fromLatin1(stored) << shows;
        };
        row("DryingRoom", "Rectangular", "none", "Nothing drying");
        row("DryingRoom", "Rectangular", "empty", "Nothing drying");
        row("DryingRoom", "Rectangular", "sample", "Papaya Punch F3|Day 8 of 10|Dry Room A");
        row("DryingRoom", "Inline", "none", "wind|Open app to sync");
        row("DryingRoom", "Inline", "empty", "wind|Nothing drying");
        row("DryingRoom", "Inline", "sample", "wind|Papaya Punch F3 · Day 8 of 10");
        row("HarvestSeason", "Inline", "none", "leaf.fill|No harvest data");
        row("HarvestSeason", "Inline", "empty", "leaf.fill|0.0 lbs wet · 0 active");
        row("HarvestSeason", "Inline", "sample", "leaf.fill|1285 lbs wet · 4 active");
        row("PlantCensus", "Circular", "none", "disc|leaf");
        row("PlantCensus", "Circular", "empty", "disc|leaf.fill|0");
        row("PlantCensus", "Circular", "sample", "disc|leaf.fill|1.3K");
        row("PlantCensus", "Inline", "none", "leaf|Open app to sync");
        row("PlantCensus", "Inline", "empty", "leaf|No plants recorded");
        row("PlantCensus", "Inline", "sample", "leaf.fill|1,270 plants · 18 lots");
        row("PlantAttention", "Circular", "none", "disc|exclamationmark.triangle");
        row("PlantAttention", "Circular", "empty", "disc|checkmark.circle.fill");
        row("PlantAttention", "Circular", "sample", "disc|exclamationmark.triangle.fill|4");
        row("PlantAttention", "Rectangular", "none", "No plant data");
        row("PlantAttention", "Rectangular", "empty", "checkmark.circle.fill|Needs Attention|All clear");
        row("PlantAttention", "Rectangular", "sample",
            "exclamationmark.triangle.fill|Needs Attention|4 plants flagged");
        row("PlantAttention", "Inline", "none", "exclamationmark.triangle|No plant data");
        row("PlantAttention", "Inline", "empty", "checkmark.circle.fill|All plants clear");
        row("PlantAttention", "Inline", "sample", "exclamationmark.triangle.fill|4 plants need attention");
        row("TagInventory", "Circular", "none", "disc|tag");
        row("TagInventory", "Circular", "empty", "disc|tag.fill|0");
        row("TagInventory", "Circular", "sample", "disc|exclamationmark.triangle.fill|85");
        row("TagInventory", "Rectangular", "none", "No tag data");
        row("TagInventory", "Rectangular", "empty", "tag.fill|Plant Tags|0 available");
        row("TagInventory", "Rectangular", "sample",
            "exclamationmark.triangle.fill|Plant Tags|85 available|Low stock — reorder");
        row("TagInventory", "Inline", "none", "tag|No tag data");
        row("TagInventory", "Inline", "empty", "tag.fill|0 tags available");
        row("TagInventory", "Inline", "sample", "exclamationmark.triangle.fill|Tags low: 85 left");
        row("WaterStorage", "Circular", "none", "disc|drop");
        row("WaterStorage", "Circular", "empty", "disc|drop");
        row("WaterStorage", "Circular", "sample", "disc|55%|drop.fill");
        row("WaterStorage", "Rectangular", "none", "No tank data");
        row("WaterStorage", "Rectangular", "empty", "No tank data");
        row("WaterStorage", "Rectangular", "sample", "drop.fill|Rain Catchment|12% · 180 gal|bar 12%");
        row("WaterStorage", "Inline", "none", "drop|No water data");
        row("WaterStorage", "Inline", "empty", "drop|No water data");
        row("WaterStorage", "Inline", "sample", "drop.fill|Water 55% · 7,690 gal");
    }
    void accessoryFamiliesDraw()
    {
        QFETCH(QString, kind);
        QFETCH(QString, family);
        QFETCH(QString, stored);
        QFETCH(QString, shows);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (stored == QLatin1String("sample")) {
            if (kind == QLatin1String("PlantAttentionWidget"))
                WidgetSnapshotStore::save(PlantAttentionProvider::sample());
            else if (kind == QLatin1String("PlantCensusWidget"))
                WidgetSnapshotStore::save(PlantCensusProvider::sample());
            else
                storeSamples();
        } else if (stored == QLatin1String("empty")) {
            // Data that holds nothing to show: no batch hanging (one packaged), no
            // plants, nothing flagged, no tags left against no reorder level, no tanks.
            DryingSnapshot drying = DryingRoomProvider::sample();
            for (DryingPlacementSnapshot &p : drying.placements)
                p.status = QStringLiteral("PACKAGED");
            WidgetSnapshotStore::save(drying);
            WidgetSnapshotStore::save(HarvestSeasonSnapshot{0, 0, 0, std::nullopt, {}, now});
            WidgetSnapshotStore::save(PlantCensusSnapshot{{}, 0, 0, 0, now});
            WidgetSnapshotStore::save(TagInventorySnapshot{0, 0, 0, 0, -1, now, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt});
            WidgetSnapshotStore::save(WaterSnapshot{{}, {120, 80}, now});
        }
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, kind, family, false);
        QVERIFY(item);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(shownParts(item).join(u'|'), shows);
        // Drawn on no card of its own, in its family's size; a click opens the app at its screen.
        QCOMPARE(item->property("color").value<QColor>().alpha(), 0);
        QCOMPARE(item->property("tile").value<WidgetTile *>()->layoutFamily(), family);
        const QString pictures = QDir::currentPath() + QStringLiteral("/widget-pictures");
        QDir().mkpath(pictures);
        window.grabWindow().save(pictures + QStringLiteral("/accessory-") +
                                 QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                                 QStringLiteral(".png"));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // In Spanish the lock-screen sizes read whole: no title or line of a
    // rectangular or one-line widget is cut, with nothing stored and with the
    // samples' figures.
    void glanceableSizesFitInSpanish_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing stored") << "none";
        QTest::newRow("samples") << "samples";
        QTest::newRow("large figures") << "large";
    }
    void glanceableSizesFitInSpanish()
    {
        QFETCH(QString, stored);
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        const auto english = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        if (stored != QLatin1String("none")) {
            storeSamples();
            PlantCensusSnapshot plants = PlantAttentionProvider::sample();
            TagInventorySnapshot tags = TagInventoryProvider::sample();
            HarvestSeasonSnapshot harvests = HarvestSeasonProvider::sample();
            if (stored == QLatin1String("large")) {
                // A large farm's season.
                plants.totalPlants = 24680;
                plants.lotCount = 312;
                plants.attentionCount = 1240;
                tags.available = 12345;
                harvests.totalWetWeightLbs = 8765.4;
                harvests.activeBatches = 42;
            }
            WidgetSnapshotStore::save(plants);
            WidgetSnapshotStore::save(tags);
            WidgetSnapshotStore::save(harvests);
        }
        WarningLog log;
        QStringList cut;
        for (const OperationsWidget &widget : OperationsWidgets::all()) {
            for (WidgetFamily family : widget.families) {
                if (family != WidgetFamily::AccessoryRectangular && family != WidgetFamily::AccessoryInline)
                    continue;
                QQuickWindow window;
                QQuickItem *item = place(window, widget.kind, WidgetFamilies::name(family), false);
                QVERIFY(item);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QVERIFY(QTest::qWaitFor([&] { return !shownParts(item).isEmpty(); }));
                for (const QString &text : cutTexts(item))
                    cut.append(widget.kind + u' ' + WidgetFamilies::name(family) + QStringLiteral(": ") + text);
                delete item;
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The placed widgets are kept between starts; a family a widget does not
    // offer is refused; the whole board window opens without a QML warning.
    void boardKeepsItsLayout()
    {
        QSettings().clear();
        {
            WidgetBoard board;
            QCOMPARE(board.placements().size(), 9);
            board.place(QStringLiteral("TagInventoryWidget"), QStringLiteral("small"));
            board.place(QStringLiteral("TagInventoryWidget"), QStringLiteral("large"));
            board.place(QStringLiteral("NoSuchWidget"), QStringLiteral("small"));
            board.removeAt(0);
            board.removeAt(99);
            board.setCompact(true);
        }
        WidgetBoard again;
        QCOMPARE(again.placements().size(), 9);
        QCOMPARE(again.placements().last().toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("TagInventoryWidget"));
        QCOMPARE(again.placements().first().toMap().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("WaterStorageWidget"));
        QVERIFY(again.compact());

        WarningLog log;
        std::unique_ptr<QQuickWindow> window = openBoard();
        QVERIFY(window);
        QQuickWindow *quickWindow = window.get();
        QVERIFY(quickWindow->flags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(WarningLog::messages(), QStringList());
        QSettings().clear();
    }

    // The compact window holds the glanceable sizes at their full size beside
    // the others drawn smaller, and the gallery offers every size of each widget.
    void compactWindowHoldsGlanceableSizes()
    {
        QSettings().clear();
        QSettings().setValue(QStringLiteral("board/placements"),
                             QStringList{QStringLiteral("TagInventoryWidget:accessoryCircular"),
                                         QStringLiteral("DryingRoomWidget:accessoryInline"),
                                         QStringLiteral("TagInventoryWidget:small")});
        QSettings().setValue(QStringLiteral("board/compact"), true);
        WarningLog log;
        QQmlComponent main(m_engine, QUrl(QStringLiteral("qrc:/TilmoraWidgets/Main.qml")));
        std::unique_ptr<QObject> made(main.create());
        auto *window = qobject_cast<QQuickWindow *>(made.get());
        QVERIFY2(window, qPrintable(main.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
        QList<QQuickItem *> frames;
        QTRY_COMPARE((frames =
                          [&] {
                              QList<QQuickItem *> found;
                              QList<QQuickItem *> below{window->contentItem()};
                              while (!below.isEmpty()) {
                                  QQuickItem *next = below.takeFirst();
                                  if (next->property("tile").value<WidgetTile *>())
                                      found.append(next);
                                  else
                                      below.append(next->childItems());
                              }
                              return found;
                          }())
                         .size(),
                     3);
        for (QQuickItem *frame : std::as_const(frames)) {
            const bool glanceable = frame->property("accessory").toBool();
            QCOMPARE(frame->scale(), glanceable ? 1.0 : 0.75);
            QVERIFY(frame->mapRectToScene(frame->boundingRect()).right() <= window->width());
        }
        auto *board = window->property("board").value<WidgetBoard *>();
        QVERIFY(board);
        QStringList offered;
        for (const QVariant &entry : board->gallery()) {
            const QVariantMap m = entry.toMap();
            if (m.value(QStringLiteral("kind")).toString() == QLatin1String("WaterStorageWidget"))
                offered.append(m.value(QStringLiteral("label")).toString());
        }
        QCOMPARE(
            offered,
            (QStringList{QStringLiteral("Water Storage · Small"), QStringLiteral("Water Storage · Medium"),
                         QStringLiteral("Water Storage · Large"), QStringLiteral("Water Storage · Circular"),
                         QStringLiteral("Water Storage · Rectangular"), QStringLiteral("Water Storage · Inline")}));
        QCOMPARE(WarningLog::messages(), QStringList());
        QSettings().clear();
    }

    // A click on a placed widget brings the app running in this session
    // forward at that widget's screen, never a second app; with none running
    // the board starts one against the backend the app last ran with.
    void clickOpensTheRunningApp()
    {
        QSettings().clear();
        QTemporaryDir runtime;
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([runtimeBefore] { qputenv("XDG_RUNTIME_DIR", runtimeBefore); });
        QVERIFY(AppInstanceChannel::socketPath().startsWith(runtime.path()));

        WarningLog log;
        std::unique_ptr<QQuickWindow> window = openBoard();
        QVERIFY(window);
        QQuickWindow *quickWindow = window.get();
        QQuickItem *frame = firstFrame(quickWindow->contentItem());
        QVERIFY(frame);
        const QString kind = frame->property("kind").toString();
        QVERIFY(OperationsWidgets::find(kind));
        const QPoint middle = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint();

        {
            RunningApp app(AppInstanceChannel::socketPath());
            QVERIFY(app.listening());
            QTest::mouseClick(quickWindow, Qt::LeftButton, {}, middle);
            QTRY_COMPARE(app.requests, QStringList{kind});
        }

        // No app: one is started, with the stored backend settings and the widget.
        QTemporaryDir bin;
        const QString program = bin.filePath(QStringLiteral("app"));
        const QString out = bin.filePath(QStringLiteral("arguments"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" " + QFile::encodeName(out) + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto *board = window->property("board").value<WidgetBoard *>();
        QVERIFY(board);
        board->setAppProgram(program);
        AppInstanceChannel::saveLaunchSettings(QStringLiteral("http://127.0.0.1:54321"), QStringLiteral("pk-demo"),
                                               QString());
        QTest::mouseClick(quickWindow, Qt::LeftButton, {}, middle);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("--backend-url=http://127.0.0.1:54321"),
                              QStringLiteral("--publishable-key=pk-demo"), QStringLiteral("--open-widget=") + kind}));
        QCOMPARE(WarningLog::messages(), QStringList());
        QFile::remove(AppInstanceChannel::launchSettingsPath());
        QSettings().clear();
    }

    // The app signs in, refreshes against the backend and stores what it gets;
    // the board, watching the store, reloads without being asked; sign-out
    // empties the store and the board shows its empty forms again.
    // The gallery gives each widget its description and a small live preview
    // of it; a click places it on the board.
    void galleryShowsWhatEachWidgetIs()
    {
        QSettings().clear();
        WarningLog log;
        std::unique_ptr<QQuickWindow> window = openBoard();
        QVERIFY(window);
        QQuickItem *add = findText(window->contentItem(), QStringLiteral("Add widget"));
        QVERIFY(add);
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
        QObject *popup = window->findChild<QObject *>(QStringLiteral("widgetGallery"));
        QVERIFY(popup);
        QQuickItem *gallery = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            gallery = popup->property("contentItem").value<QQuickItem *>();
            return popup->property("opened").toBool() && gallery && framesUnder(gallery) >= 3;
        }));
        // The first widget's entry, at the gallery's top, says what it shows.
        QVERIFY(findText(gallery, OperationsWidgets::all().first().description));
        QQuickItem *preview = firstFrame(gallery);
        QVERIFY(preview);
        QVERIFY(preview->property("preview").toBool());
        QVERIFY(preview->mapRectToScene(preview->boundingRect()).width() <= 160);
        auto *board = window->property("board").value<WidgetBoard *>();
        QVERIFY(board);
        const qsizetype placed = board->placements().size();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, preview->mapToScene(QPointF(10, 10)).toPoint());
        QTRY_COMPARE(board->placements().size(), placed + 1);
        QCOMPARE(WarningLog::messages(), QStringList());
        QSettings().clear();
    }

    // A week without any water used is plotted as it is: seven bars of no
    // height on the zero line, and nothing laid over the chart.
    void aWeekOfZerosIsPlottedAsZeros_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("family");
        QTest::newRow("usage") << "WaterUsageWidget"
                               << "medium";
        QTest::newRow("storage") << "WaterStorageWidget"
                                 << "large";
    }
    void aWeekOfZerosIsPlottedAsZeros()
    {
        QFETCH(QString, kind);
        QFETCH(QString, family);
        WaterSnapshot water = WaterStorageSampleData::snapshot();
        water.dailyUsageGallons = {0, 0, 0, 0, 0, 0, 0};
        WidgetSnapshotStore::save(water);
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, kind, family, false);
        QVERIFY(item);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto bars = [item] {
            QList<QQuickItem *> found;
            QList<QQuickItem *> below{item};
            while (!below.isEmpty()) {
                QQuickItem *next = below.takeLast();
                if (next->objectName() == QLatin1String("chartBar"))
                    found.append(next);
                below.append(next->childItems());
            }
            return found;
        };
        QTRY_COMPARE(bars().size(), 7);
        for (QQuickItem *bar : bars())
            QCOMPARE(bar->height(), 0.0);
        const QStringList shown = shownParts(item);
        QVERIFY2(!shown.contains(QStringLiteral("No usage recorded")), qPrintable(shown.join(u'|')));
        QVERIFY2(shown.contains(QStringLiteral("0")), qPrintable(shown.join(u'|')));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The small tag widget's caption reads whole, low or not, and an old
    // snapshot's age sits apart from it.
    void tagCaptionReadsWhole_data()
    {
        QTest::addColumn<qint64>("available");
        QTest::addColumn<qint64>("ageHours");
        QTest::addColumn<QString>("caption");
        QTest::newRow("low, fresh") << qint64(85) << qint64(1) << "tags left — reorder";
        QTest::newRow("low, two days old") << qint64(85) << qint64(50) << "tags left — reorder";
        QTest::newRow("plenty, two days old") << qint64(1240) << qint64(50) << "tags available";
    }
    void tagCaptionReadsWhole()
    {
        QFETCH(qint64, available);
        QFETCH(qint64, ageHours);
        QFETCH(QString, caption);
        TagInventorySnapshot tags = TagInventoryProvider::sample();
        tags.available = available;
        tags.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-ageHours * 3600);
        WidgetSnapshotStore::save(tags);
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, QStringLiteral("TagInventoryWidget"), QStringLiteral("small"), false);
        QVERIFY(item);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *text = item->findChild<QQuickItem *>(QStringLiteral("tagCaption"));
        auto *badge = item->findChild<QQuickItem *>(QStringLiteral("tagStaleBadge"));
        QVERIFY(text && badge);
        QTRY_COMPARE(text->property("text").toString(), caption);
        QVERIFY(text->isVisible());
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY(text->property("lineCount").toInt() == 1);
        const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        QVERIFY(sceneRect(text).bottom() <= item->height());
        QCOMPARE(badge->isVisible(), ageHours > 12);
        if (badge->isVisible())
            QVERIFY(!sceneRect(badge).intersects(sceneRect(text)));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The small harvest widget's label keeps clear of an old snapshot's age
    // laid over the corner, and reads whole.
    void harvestLabelClearsTheAge_data()
    {
        QTest::addColumn<qint64>("ageHours");
        QTest::newRow("fresh") << qint64(1);
        QTest::newRow("fourteen hours old") << qint64(14);
        QTest::newRow("a month old") << qint64(24 * 31);
    }
    void harvestLabelClearsTheAge()
    {
        QFETCH(qint64, ageHours);
        HarvestSeasonSnapshot season = HarvestSeasonProvider::sample();
        season.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-ageHours * 3600);
        WidgetSnapshotStore::save(season);
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, QStringLiteral("HarvestSeasonWidget"), QStringLiteral("small"), false);
        QVERIFY(item);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *label = item->findChild<QQuickItem *>(QStringLiteral("harvestLabel"));
        auto *badge = item->findChild<QQuickItem *>(QStringLiteral("harvestStaleBadge"));
        QVERIFY(label && badge);
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("Wet weight"));
        QVERIFY(!label->property("truncated").toBool());
        QCOMPARE(badge->isVisible(), ageHours > 12);
        const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        if (badge->isVisible())
            QVERIFY2(!sceneRect(badge).intersects(sceneRect(label)),
                     qPrintable(QStringLiteral("%1 over %2").arg(badge->width()).arg(label->width())));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The average's label stays along the top of its rule without sitting over
    // a bar: where the first day used more than the average, where it used a
    // little less, and where every day used about the same.
    void theAverageLabelSitsOverNoBar_data()
    {
        QTest::addColumn<QList<double>>("days");
        QTest::newRow("first day above the average") << QList<double>{700, 500, 520, 540, 560, 580, 600};
        QTest::newRow("first day a little below") << QList<double>{620, 575, 700, 640, 690, 720, 655};
        QTest::newRow("days alike") << QList<double>{600, 610, 605, 600, 615, 600, 610};
        // Six days alike and nothing yet today: every day stands above the average.
        QTest::newRow("nothing yet today") << QList<double>{140, 140, 140, 140, 140, 140, 0};
    }
    void theAverageLabelSitsOverNoBar()
    {
        QFETCH(QList<double>, days);
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = showWaterUsage(window, days);
        QVERIFY(item);
        QQuickItem *label = item->findChild<QQuickItem *>(QStringLiteral("chartAverageLabel"));
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible() && label->width() > 0);
        const auto sceneRect = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF text = sceneRect(label);
        QList<QQuickItem *> bars;
        QList<QQuickItem *> below{item};
        while (!below.isEmpty()) {
            QQuickItem *next = below.takeLast();
            if (next->objectName() == QLatin1String("chartBar"))
                bars.append(next);
            below.append(next->childItems());
        }
        QCOMPARE(bars.size(), days.size());
        for (QQuickItem *bar : bars)
            QVERIFY2(!sceneRect(bar).intersects(text),
                     qPrintable(QStringLiteral("the label at %1,%2 over a bar at %3,%4")
                                    .arg(text.x())
                                    .arg(text.y())
                                    .arg(sceneRect(bar).x())
                                    .arg(sceneRect(bar).y())));
        // Along the top of its rule: its bottom a point above the rule's height.
        QQuickItem *rule = label->parentItem();
        QVERIFY(std::abs(text.bottom() - sceneRect(rule).top() + 1) < 0.5);
        window.grabWindow().save(QDir::currentPath() + QStringLiteral("/widget-pictures/average-") +
                                 QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                                 QStringLiteral(".png"));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // One event today is counted in the singular on the large team widget.
    void oneEventTodayIsSingular()
    {
        TeamActivitySnapshot team = TeamActivityProvider::sample();
        team.eventsToday = 1;
        team.updatedAt = QDateTime::currentDateTimeUtc();
        WidgetSnapshotStore::save(team);
        WarningLog log;
        QQuickWindow window;
        QQuickItem *item = place(window, QStringLiteral("TeamActivityWidget"), QStringLiteral("large"), false);
        QVERIFY(item);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto shows = [item](const QString &text) {
            const auto all = item->findChildren<QQuickItem *>();
            return std::any_of(all.begin(), all.end(),
                               [&](QQuickItem *i) { return i->isVisible() && i->property("text").toString() == text; });
        };
        QTRY_VERIFY(shows(QStringLiteral("1 event today")));
        QVERIFY(!shows(QStringLiteral("1 events today")));
        delete item;
        QCOMPARE(WarningLog::messages(), QStringList());
    }

    // The board draws dark while the app does, and light again after it.
    void followsTheAppsAppearance()
    {
        QSettings().clear();
        WidgetSnapshotService::shared().publishAppearance(true);
        std::unique_ptr<QQuickWindow> window = openBoard();
        QVERIFY(window);
        QTRY_VERIFY(window->color().lightness() < 60);
        WidgetSnapshotService::shared().publishAppearance(false);
        QTRY_VERIFY(window->color().lightness() > 150);
        QSettings().clear();
    }

    // The board speaks the language chosen in the app, not the system's: the
    // app's choice travels with its appearance and the board reads it.
    void followsTheAppsLanguage()
    {
        QSettings().clear();
        const auto restore = qScopeGuard([] {
            Translator::shared().selectLocale(QStringLiteral("en"));
            WidgetSnapshotService::shared().publishAppearance(false);
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
            QSettings().clear();
        });
        Translator::shared().selectLocale(QStringLiteral("es"));
        WidgetSnapshotService::shared().publishAppearance(false);
        // The board's own process runs on an English system.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        std::unique_ptr<QQuickWindow> window = openBoard();
        QVERIFY(window);
        QTRY_VERIFY(findText(window->contentItem(), QStringLiteral("Agregar widget")));
        QVERIFY(!findText(window->contentItem(), QStringLiteral("Add widget")));
    }

    void refreshThenReload()
    {
        LocalBackend backend;
        std::shared_ptr<MemorySecretStore> secrets;
        std::unique_ptr<AppModel> app;
        QVERIFY(startSignedIn(backend, secrets, app));
        awaitTask(app->refreshWidgetSnapshotsAsync());
        const QStringList keys = WidgetSnapshotStore::keys();
        for (const char *key : {"plant_census_snapshot", "water_snapshot", "drying_snapshot", "metrc_queue_snapshot",
                                "tag_inventory_snapshot", "harvest_season_snapshot", "team_activity_snapshot"})
            QVERIFY2(keys.contains(QLatin1String(key)), key);
        // Team activity as people say it, never a table's name.
        const auto team = WidgetSnapshotStore::load<TeamActivitySnapshot>();
        QVERIFY(team && !team->recentEvents.isEmpty());
        for (const AuditEventSummary &e : team->recentEvents)
            QVERIFY2(!QRegularExpression(QStringLiteral("_|\\b(operations|queue|premises|invites|Range)\\b"))
                          .match(e.summary)
                          .hasMatch(),
                     qPrintable(e.summary));
        const auto census = WidgetSnapshotStore::load<PlantCensusSnapshot>();
        QVERIFY(census);
        QVERIFY(census->totalPlants > 0);

        QQuickWindow window;
        QQmlComponent component(m_engine);
        component.setData(
            QByteArrayLiteral("import QtQuick\nimport TilmoraWidgets\n"
                              "Item { property WidgetBoard board: WidgetBoard { onReloadAll: frame.tile.reload() }\n"
                              "  WidgetFrame { id: frame; kind: \"PlantCensusWidget\"; family: \"small\" } }\n"),
            QUrl(QStringLiteral("qrc:/board-test.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *tile = root->findChild<WidgetTile *>();
        QVERIFY(tile);
        QCOMPARE(tile->view().value(QStringLiteral("form")).toString(), QStringLiteral("small"));
        const int before = tile->reloads();

        // Sign-out removes every snapshot: the watched store tells the board.
        WidgetSnapshotService::shared().clearAll();
        QTRY_VERIFY(tile->reloads() > before);
        QTRY_COMPARE(tile->view().value(QStringLiteral("message")).toString(), QStringLiteral("Open Tilmora to sync"));

        // A refresh fills it again, and the board follows.
        const int cleared = tile->reloads();
        awaitTask(app->refreshWidgetSnapshotsAsync());
        QTRY_VERIFY(tile->reloads() > cleared);
        QTRY_COMPARE(tile->view().value(QStringLiteral("form")).toString(), QStringLiteral("small"));
    }
};

TL_TEST_MAIN(TestWidgetBoard)
#include "tst_widgetboarduse.moc"
